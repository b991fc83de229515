#include "Platform/DefaultLogger.h"

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"

const Logger& PlatformDetail::DefaultLogger()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}
