#include "KeyStore/MemKeyStore/TerminationScope.h"

#include <cstdlib>
#include <mutex>

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"
#include "KeyStore/MemKeyStore/TerminationPolicy.h"

namespace
{
std::mutex& HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

TerminationScope::ExitHook& Hook()
{
    static TerminationScope::ExitHook hook;
    return hook;
}
} // namespace

TerminationScope::ExitHook TerminationScope::SetExitHook(ExitHook hook)
{
    std::lock_guard guard(HookMutex());
    ExitHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

TerminationScope::~TerminationScope()
{
    if (std::uncaught_exceptions() <= m_exceptions || !m_policy || !m_policy->ShouldTerminate())
        return;
    LOG_FATAL(Singleton<Logging>::Instance().GetRootLogger(), "Terminating due to uncaught exceptions.");
    if (m_policy->ContainFailure())
        return;
    ExitHook hook;
    {
        std::lock_guard guard(HookMutex());
        hook = Hook();
    }
    if (hook)
        hook(m_policy->GetExitCode());
    else
        std::exit(m_policy->GetExitCode());
}
