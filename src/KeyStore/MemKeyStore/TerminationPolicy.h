#pragma once

// Decides whether a failure inside a guarded key store call should end the process, and with what code.
class TerminationPolicy
{
public:
    virtual ~TerminationPolicy() = default;
    virtual bool ShouldTerminate() const = 0;
    virtual int GetExitCode() const = 0;
};
