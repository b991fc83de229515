#pragma once

// Decides whether a failure inside a guarded call should end the process, and with what code.
//
// An owner that can contain such a failure itself (it stops writing, fails its later calls with a clear
// error and leaves its stored state for the next start to recover) answers ContainFailure with true: the
// scope then logs the fatal record, leaves the exception to the caller and never reaches its exit hook.
class TerminationPolicy
{
public:
    virtual ~TerminationPolicy() = default;
    virtual bool ShouldTerminate() const = 0;
    virtual int GetExitCode() const = 0;
    // Called once per firing scope, after the fatal record; true when the owner contained the failure.
    virtual bool ContainFailure() const { return false; }
};
