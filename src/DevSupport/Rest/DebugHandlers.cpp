#include "DevSupport/Rest/DebugHandlers.h"

#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/Rest/DebugRest.h"
#include "DevSupport/Rest/ProfileRest.h"

std::shared_ptr<HttpHandlerBase> GetDebugPointsHttpHandler()
{
    if (!DebugPointManager::enabled)
        return nullptr;
    return std::make_shared<DebugRest>(Singleton<DebugPointManager>::Instance().GetControl());
}

std::shared_ptr<HttpHandlerBase> GetProfilingHttpHandler()
{
    return std::make_shared<ProfileRest>();
}
