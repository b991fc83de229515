#include "Common/Time/TimeUnits.h"

namespace
{

constexpr int64_t kSecondsPerDay = 86400;

int64_t SystemMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t SteadyNanos()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

namespace Time
{

int64_t Seconds::SystemNow()
{
    return SystemMicros() / 1000000;
}

int64_t Millis::SystemNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t Micros::SystemNow()
{
    return SystemMicros();
}

int64_t Micros::Monotonic()
{
    return SteadyNanos() / 1000;
}

int64_t Nanos::SystemNow()
{
    return SystemMicros() * 1000;
}

int64_t Nanos::Monotonic()
{
    return SteadyNanos();
}

} // namespace Time

int64_t ElapsedTime(std::chrono::steady_clock::time_point start)
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now() - start).count();
}

int64_t ElapsedTimeSteady(std::chrono::steady_clock::time_point start)
{
    return ElapsedTime(start);
}

int64_t StartOfDayInSeconds(int64_t secs)
{
    // The day count is kept in 64 bits: a 32-bit count would wrap for times beyond a few million years.
    int64_t days = secs / kSecondsPerDay;
    if (secs % kSecondsPerDay < 0)
        --days;
    return days * kSecondsPerDay;
}

int64_t NextDayInSeconds(int64_t secs, int32_t days)
{
    const int64_t result = secs + static_cast<int64_t>(days) * kSecondsPerDay;
    return result <= 0 ? 0 : result;
}

int64_t GetToday()
{
    return StartOfDayInSeconds(Time::Seconds::SystemNow());
}

int64_t NextDay(int64_t secs)
{
    return NextDayInSeconds(secs, 1);
}
