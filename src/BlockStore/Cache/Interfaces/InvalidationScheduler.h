#pragma once
// What the invalidation driver of the disk data cache asks of the data cache actor: deliver the processing
// of the recorded invalidations to the actor after a delay, unless a delivery is already pending. Called
// on the actor's own coroutine.

#include <chrono>

namespace BlockStore
{

class InvalidationScheduler
{
public:
    virtual ~InvalidationScheduler() = default;
    virtual void ScheduleInvalidationProcessing(const std::chrono::milliseconds& delay) = 0;
};

} // namespace BlockStore
