#pragma once
// A guard around a call: when it closes while an exception propagates, a policy is set and the policy
// says terminate, it logs "Terminating due to uncaught exceptions." (fatal) and calls the exit hook with
// the policy's exit code, unless the policy contains the failure itself. In every other case it does
// nothing and the exception reaches the caller.
//
// The library never ends its host on its own: the exit hook is the one place that would, it defaults to
// std::exit and tests (or a host) replace it.

#include <exception>
#include <functional>

class TerminationPolicy;

class TerminationScope
{
public:
    using ExitHook = std::function<void(int exitCode)>;

    explicit TerminationScope(const TerminationPolicy* policy)
        : m_policy(policy), m_exceptions(std::uncaught_exceptions())
    {
    }
    ~TerminationScope();

    TerminationScope(const TerminationScope&) = delete;
    TerminationScope& operator=(const TerminationScope&) = delete;

    // Replaces the process-ending action; an empty hook restores std::exit. Returns the previous hook.
    static ExitHook SetExitHook(ExitHook hook);

private:
    const TerminationPolicy* m_policy;
    int m_exceptions;
};
