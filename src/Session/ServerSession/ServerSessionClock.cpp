#include "Session/ServerSession/ServerSessionClock.h"

#include "Actors/Actor.h"
#include "Common/Time/TimeUnits.h"

uint64_t ServerSessionClock::MonotonicMicros() const
{
    return static_cast<uint64_t>(Time::Micros::Monotonic());
}

void ServerSessionClock::ScheduleAfter(const Actor& sender, int64_t milliseconds, std::shared_ptr<ActorRefBase> target,
                                       std::unique_ptr<Message> message) const
{
    sender.ScheduleMessageAfter(milliseconds, std::move(target), std::move(message));
}
