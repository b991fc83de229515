#pragma once
// ServerSessionClock: the session actor's source of monotonic time and the way it delivers its delayed
// messages to itself (connection checks, token renewals, the bound on the wait for observers at stop).
//
// The default reads Time::Micros::Monotonic and schedules through the actor runtime
// (Actor::ScheduleMessageAfter). Tests put a clock of their own in its place that keeps the scheduled
// messages and its own time, so that every timer of the session is driven and checked without wall time.
//
// Called only from the session actor's own coroutine; an implementation shared by several actors must be
// thread-safe.

#include <cstdint>
#include <memory>

class Actor;
class ActorRefBase;
class Message;

class ServerSessionClock
{
public:
    virtual ~ServerSessionClock() = default;
    // Steady-clock microseconds.
    virtual uint64_t MonotonicMicros() const;
    // Tells `message` to `target` after `milliseconds`, as `sender` schedules it.
    virtual void ScheduleAfter(const Actor& sender, int64_t milliseconds, std::shared_ptr<ActorRefBase> target,
                               std::unique_ptr<Message> message) const;
};
