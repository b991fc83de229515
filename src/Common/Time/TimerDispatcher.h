#pragma once
// Timers driven by whoever calls Advance (an actor's periodic tick), not by a thread of their own.
//
// A timer is a callback and a period function (milliseconds). Registration takes the first period as the
// initial delay. Advance charges every timer with the time elapsed since its last accounting and fires it
// once per period that has run out, so a timer late by several periods fires several times in one pass.
// The period function is asked again before every firing: a changing period takes effect at once.
//
// A period of zero or less cannot run out: such a timer fires at most once per Advance (a constant period
// of zero or less is refused at registration).
//
// Callbacks may register, reset and remove timers (their own included) during a pass; a callback that
// deactivates the dispatcher ends the pass at once. An exception from a callback or period function leaves
// Advance immediately; the timer keeps the remaining time it had reached.
//
// Not thread-safe: a dispatcher belongs to one actor or thread, which also drives Advance.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/BasicTypes/HandleProvider.h"
#include "Common/Logger/Logger.h"
#include "Common/Time/TimeProvider.h"

class TimerDispatcher
{
public:
    using Callback = std::function<void()>;
    using PeriodFunction = std::function<std::chrono::milliseconds()>;

    struct TimerData
    {
        Callback callback;
        PeriodFunction periodFunction;
        int64_t remaining; // milliseconds
        std::chrono::steady_clock::time_point reference;
    };

    TimerDispatcher(const std::string& name, std::unique_ptr<TimeProvider> timeProvider);
    ~TimerDispatcher();
    TimerDispatcher(const TimerDispatcher&) = delete;
    TimerDispatcher& operator=(const TimerDispatcher&) = delete;

    Handle RegisterTimer(Callback callback, PeriodFunction periodFunction);
    // InvalidArgumentException when `period` is zero or negative.
    Handle RegisterTimer(Callback callback, std::chrono::milliseconds period);
    // False (with a warning) for an unknown handle.
    bool RemoveTimer(Handle handle);
    // Restarts the timer's accounting now with a fresh period. False (with a warning) for an unknown handle.
    bool ResetTimer(Handle handle);

    // Fires what is due. InvalidStateException "TimerDispatcher was already shut down." when inactive.
    void Advance();

    void Deactivate() { m_active = false; }
    void Activate() { m_active = true; }

private:
    bool IsRegistered(Handle handle) const { return handle < m_timers.size() && m_timers[handle] != nullptr; }

    Logger m_logger;
    // Shared so that a record stays alive while its own callback removes it.
    std::vector<std::shared_ptr<TimerData>> m_timers;
    std::unique_ptr<TimeProvider> m_timeProvider;
    HandleProvider m_handles;
    bool m_active = true;
};
