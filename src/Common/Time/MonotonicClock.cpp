#include "Common/Time/MonotonicClock.h"

#include "Common/Time/TimeUnits.h"

int64_t MonotonicClock::Now() const
{
    return Time::Micros::Monotonic();
}

std::unique_ptr<MonotonicClockBase> DefaultMonotonicClockBuilder(const std::string& /*name*/)
{
    return std::make_unique<MonotonicClock>();
}
