#pragma once
// Unit functions over the system clock and the steady (monotonic) clock, and day arithmetic.
//
// Wall-clock values are signed 64-bit counts since the Unix epoch; steady values are counts since the
// steady clock's own origin. Every function is safe from any thread.

#include <chrono>
#include <cstdint>

namespace Time
{

struct Minutes
{
    static constexpr int64_t ToSeconds(int64_t minutes) { return minutes * 60; }
};

struct Seconds
{
    // Whole seconds since the epoch (microseconds divided by 1 000 000, truncated).
    static int64_t SystemNow();
    static constexpr int64_t ToNanos(int64_t seconds) { return seconds * 1000000000; }
};

struct Millis
{
    static int64_t SystemNow();
};

struct Micros
{
    static int64_t SystemNow();
    // The steady clock in microseconds (nanoseconds divided by 1000, truncated).
    static int64_t Monotonic();
    static constexpr uint64_t ToSeconds(uint64_t micros) { return micros / 1000000; }
    static constexpr uint64_t FractionOfASecond(uint64_t micros) { return micros % 1000000; }
};

struct Nanos
{
    // System clock microseconds times 1000: microsecond resolution.
    static int64_t SystemNow();
    static int64_t Monotonic();
    static constexpr int64_t ToSeconds(int64_t nanos) { return nanos / 1000000000; }
};

} // namespace Time

// Microseconds from the steady-clock time point `start` to now, truncated toward zero.
int64_t ElapsedTime(std::chrono::steady_clock::time_point start);
int64_t ElapsedTimeSteady(std::chrono::steady_clock::time_point start);

// The start of the UTC day that contains `secs`: floor(secs / 86400) * 86400, rounding down for
// negative values.
int64_t StartOfDayInSeconds(int64_t secs);

// secs + days * 86400; a result of zero or less gives 0.
int64_t NextDayInSeconds(int64_t secs, int32_t days);

// StartOfDayInSeconds(Time::Seconds::SystemNow()).
int64_t GetToday();

// NextDayInSeconds(secs, 1).
int64_t NextDay(int64_t secs);
