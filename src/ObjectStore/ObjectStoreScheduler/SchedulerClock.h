#pragma once
// SchedulerClock: the scheduler's source of steady time and of back-off waits.
//
// The default reads the steady clock and waits with ResumableActor::AwaitFor on the calling coroutine
// (a timed wake-up message; a wait of 0 still passes once through the actor's mailbox). Tests put a
// clock of their own in its place, which records every wait and advances a time of its own, so that the
// retry schedule and the idle probe are checked without wall time.
//
// Used from the scheduler's coroutines only; Wait must run on a resumable actor's coroutine.

#include <chrono>
#include <cstdint>

class SchedulerClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~SchedulerClock() = default;
    virtual TimePoint Now() const;
    // Suspends the calling coroutine for `milliseconds`.
    virtual void Wait(int64_t milliseconds) const;
};
