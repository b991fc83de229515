#include "DevSupport/DebugInit.h"

#include "Common/Logger/Logging.h"
#include "DevSupport/DebugPointManager.h"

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
