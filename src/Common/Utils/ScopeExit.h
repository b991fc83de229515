#pragma once
// Runs an action when the scope that holds it ends, however it ends (return, exception):
//
//   m_running.store(true);
//   ScopeExit clearRunning([this] { m_running.store(false); });
//
// The action runs once, in the destructor. A destructor cannot pass an exception on (during unwinding
// that would end the process), so an exception the action throws is dropped: an action that can fail
// reports its failure itself (logs it). Neither copyable nor movable: the guard belongs to its scope.

#include <utility>

template <class Action> class ScopeExit
{
public:
    explicit ScopeExit(Action action) : m_action(std::move(action)) {}
    ~ScopeExit()
    {
        try
        {
            m_action();
        }
        catch (...)
        {
        }
    }

    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action m_action;
};
