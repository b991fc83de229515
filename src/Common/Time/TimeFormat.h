#pragma once
// The ISO-style time texts of logs, file names and traces, and the parser for UTC texts.
//
//   PrintTime(t, Utc)                 2024-03-05T13:07:09Z
//   PrintTime(t, Local)               2024-03-05T14:07:09+0100
//   PrintMicrosecTimestamp(us, Utc)   2024-03-05T13:07:09.000005Z   (six digits, before the zone)
//   ParseUtcIsoTime                   2024-03-05Z or 2024-03-05T14:07:09[.fraction]Z -> seconds
//
// Safe from any thread, apart from the platform's zone data that LocalTimeToUTC refreshes.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

enum TimeLocation : int
{
    Utc = 0,
    Local = 1,
};

// `t` is seconds since the epoch. Local: "%Y-%m-%dT%H:%M:%S%z"; any other location: "%Y-%m-%dT%H:%M:%SZ".
std::string PrintTime(const long& t, const TimeLocation& location);
std::string PrintCurrentTime(const TimeLocation& location);

// The broken-down UTC time of `t`.
std::tm GmTime(const long& t);

// The time of `us` (microseconds since the epoch) with six digits of fraction before the zone designator,
// so that it reads as ISO 8601 and ParseUtcIsoTime accepts it.
std::string PrintMicrosecTimestamp(uint64_t us, const TimeLocation& location);

// `t` is a wall-clock time of the local zone written as if it were UTC seconds; returns the instant
// (seconds since the epoch) of that local time.
long LocalTimeToUTC(long t);

// Seconds since the epoch of a UTC text ending in "Z": a date alone (10 characters) gives midnight, a date
// and a time separated by "T" give that instant with any fraction truncated. InvalidArgumentException
// "No UTC timezone designator" + text without the "Z", else with the parser's message.
int64_t ParseUtcIsoTime(std::string_view text);
