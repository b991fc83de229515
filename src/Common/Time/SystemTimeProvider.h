#pragma once
// Time that follows the hub's clock and never goes back.
//
//   Now() = clock.Now() - clock.GetEpoch() + hubOffset, raised to lastAnswer + 1 when it would fall below
//           the last answer.
//
// Before any synchronisation (offset 0, epoch 0) Now is the steady clock in microseconds. SyncHubTime
// rebases the clock at the moment of the reading: from then on Now counts from the hub time plus half the
// round trip. Answers never decrease; equal consecutive answers are possible.
//
// Not thread-safe: a provider belongs to one actor or thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Common/Logger/Logger.h"
#include "Common/Time/HubTimeInfo.h"
#include "Common/Time/MonotonicClock.h"

class SystemTimeProvider
{
public:
    using ClockBuilder = std::function<std::unique_ptr<MonotonicClockBase>(const std::string&)>;

    // Calls `builder` once with `name`; an empty builder throws std::bad_function_call.
    SystemTimeProvider(const std::string& name, const ClockBuilder& builder);

    // Microseconds.
    int64_t Now();
    void SyncHubTime(const HubTimeInfo& info);

private:
    int64_t Raise(int64_t candidate);

    Logger m_logger;
    std::unique_ptr<MonotonicClockBase> m_clock;
    int64_t m_lastNow = 0;
    int64_t m_hubOffset = 0;
};
