// The actions a debug point can be armed with. Each runs on the thread that hit the point.
// The manager registers the ones below; RaiseAction.h has the raising actions each area registers.
//
// Actions that end the process ("Crash", "Segfault", "StackOverflow") go through
// DebugAction::ProcessEndHook, which tests replace; by default it does what the action names.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

class DebugPoint;

class DebugActionBase
{
public:
    virtual ~DebugActionBase() = default;
    virtual void Fire(const DebugPoint& point) = 0;
};

class DebugAction : public DebugActionBase
{
public:
    // How a process-ending action ends the process: receives the action's name. The default sends
    // SIGKILL for "Crash", raises SIGSEGV for "Segfault" and overflows the stack for "StackOverflow".
    using ProcessEndHook = std::function<void(const std::string& action)>;
    static void SetProcessEndHook(ProcessEndHook hook);
    static void EndProcess(const std::string& action);

    explicit DebugAction(std::string name) : m_name(std::move(name)) {}

    // Logs "Fire(<name>) at <file>:<line> in <function>" at fatal through the root logger, then DoFire.
    void Fire(const DebugPoint& point) override;
    virtual void DoFire() = 0;

    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
};

class CrashAction : public DebugAction
{
public:
    CrashAction() : DebugAction("Crash") {}
    void DoFire() override;
};

class SuspendAction : public DebugAction
{
public:
    SuspendAction() : DebugAction("Suspend") {}
    // Blocks the thread for good.
    void DoFire() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
};

template <unsigned Seconds> class WaitAction : public DebugAction
{
public:
    WaitAction() : DebugAction("Wait" + std::to_string(Seconds)) {}
    void DoFire() override;
};

class SegfaultAction : public DebugAction
{
public:
    SegfaultAction() : DebugAction("Segfault") {}
    void DoFire() override;
};

class StackOverflowAction : public DebugAction
{
public:
    StackOverflowAction() : DebugAction("StackOverflow") {}
    void DoFire() override;
};
