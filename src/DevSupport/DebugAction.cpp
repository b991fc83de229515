#include "DevSupport/DebugAction.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPoint.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <thread>

#include <unistd.h>

namespace
{
std::mutex g_hookMutex;
DebugAction::ProcessEndHook g_hook;

const Logger& Root()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}

// Recursion the compiler cannot fold away: each frame keeps a buffer alive across the call. The
// condition is never false in practice (the stack runs out long before), but keeps the recursion finite
// in the compiler's eyes.
volatile int g_recursionLimit = INT32_MAX;

[[gnu::noinline]] int Recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth >= g_recursionLimit)
        return frame[0];
    return Recurse(depth + 1) + frame[0];
}

void DefaultEnd(const std::string& action)
{
    if (action == "Crash")
    {
        ::kill(::getpid(), SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    else if (action == "Segfault")
    {
        std::raise(SIGSEGV);
    }
    else if (action == "StackOverflow")
    {
        Recurse(0);
    }
}
} // namespace

void DebugAction::SetProcessEndHook(ProcessEndHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hook = std::move(hook);
}

void DebugAction::EndProcess(const std::string& action)
{
    ProcessEndHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_hook;
    }
    if (hook)
        hook(action);
    else
        DefaultEnd(action);
}

void DebugAction::Fire(const DebugPoint& point)
{
    if (Logging::GetLevel() != LogLevel::Disabled)
        Root().LogUnconditional(LogLevel::Fatal, "Fire(", m_name, ") at ", point.GetFile(), ":", point.GetLine(),
                                " in ", point.GetFunction());
    DoFire();
}

void CrashAction::DoFire()
{
    EndProcess(GetName());
}

void SuspendAction::DoFire()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Nothing signals this condition: the thread stays here for good (spurious wake-ups wait again).
    m_condition.wait(lock, [] { return false; });
}

template <unsigned Seconds> void WaitAction<Seconds>::DoFire()
{
    std::this_thread::sleep_for(std::chrono::seconds(Seconds));
}

void SegfaultAction::DoFire()
{
    if (Logging::GetLevel() != LogLevel::Disabled)
        Root().LogUnconditional(LogLevel::Fatal, "Generating a segfault...");
    EndProcess(GetName());
}

void StackOverflowAction::DoFire()
{
    if (Root().IsEnabled(LogLevel::Fatal))
        Root().LogUnconditional(LogLevel::Fatal, "Generating a stack overflow...");
    EndProcess(GetName());
}

template class WaitAction<3>;
template class WaitAction<15>;
