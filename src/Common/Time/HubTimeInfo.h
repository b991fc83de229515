#pragma once
// One reading of the hub's clock, as the time sync actor hands it to its observers.
// Observers take hubTime + roundTrip / 2 as the hub's time at the moment the answer arrived.

#include <cstdint>

struct HubTimeInfo
{
    // The hub's clock in microseconds, as its answer reported it.
    int64_t hubTime = 0;
    // Microseconds from just before sending the request to just after the answer, on the monotonic clock.
    int64_t roundTrip = 0;
};
