#pragma once
// The source of "now" for timers: a steady-clock time point. Tests drive timers with their own provider.

#include <chrono>

class TimeProvider
{
public:
    virtual ~TimeProvider() = default;
    virtual std::chrono::steady_clock::time_point Now() const = 0;
};

class SteadyTimeProvider : public TimeProvider
{
public:
    std::chrono::steady_clock::time_point Now() const override { return std::chrono::steady_clock::now(); }
};
