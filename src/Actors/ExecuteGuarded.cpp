#include "Actors/ExecuteGuarded.h"

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

namespace ActorsDetail
{
const Logger& RootLogger()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}

void LogInternalError(const InternalErrorException& e)
{
    LOG_ERROR(RootLogger(), "InternalErrorException: ", e.what());
}
} // namespace ActorsDetail
