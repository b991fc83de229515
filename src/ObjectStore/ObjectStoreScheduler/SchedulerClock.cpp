#include "ObjectStore/ObjectStoreScheduler/SchedulerClock.h"

#include "Actors/ResumableActor.h"

SchedulerClock::TimePoint SchedulerClock::Now() const
{
    return std::chrono::steady_clock::now();
}

void SchedulerClock::Wait(int64_t milliseconds) const
{
    CurrentActor()->AwaitFor(milliseconds);
}
