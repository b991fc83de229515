#include "DevSupport/DebugInit.h"

#include "Common/Logger/Logging.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugRest.h"
#include "DevSupport/ProfileRest.h"

#include <mutex>

void InitDebugPoints()
{
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (DebugPointManager::enabled)
        return;
    DebugPointManager::enabled = true;
    Singleton<DebugPointManager>::Instance();
    const auto& root = Singleton<Logging>::Instance().GetRootLogger();
    LOG_WARNING(root, "Debug manager is enabled!");
}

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
