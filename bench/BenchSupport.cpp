#include "BenchSupport.h"

#include <mutex>
#include <utility>
#include <vector>

namespace Bench
{
namespace
{
bool g_smokeRun = false;

std::mutex& TeardownMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<std::function<void()>>& Teardowns()
{
    static std::vector<std::function<void()>> teardowns;
    return teardowns;
}
} // namespace

void SetSmokeRun(bool smoke)
{
    g_smokeRun = smoke;
}

bool IsSmokeRun()
{
    return g_smokeRun;
}

size_t Scaled(size_t full, size_t smoke)
{
    return g_smokeRun ? smoke : full;
}

void AtEnd(std::function<void()> teardown)
{
    std::lock_guard<std::mutex> lock(TeardownMutex());
    Teardowns().push_back(std::move(teardown));
}

void RunTeardowns()
{
    std::vector<std::function<void()>> teardowns;
    {
        std::lock_guard<std::mutex> lock(TeardownMutex());
        teardowns.swap(Teardowns());
    }
    for (auto it = teardowns.rbegin(); it != teardowns.rend(); ++it)
        (*it)();
}
} // namespace Bench
