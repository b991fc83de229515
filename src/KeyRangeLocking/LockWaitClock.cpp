#include "KeyRangeLocking/LockWaitClock.h"

#include "Actors/ResumableActor.h"

namespace KeyRangeLocking
{
LockWaitClock::TimePoint LockWaitClock::Now() const
{
    return std::chrono::steady_clock::now();
}

void LockWaitClock::Pause(const ResumableActor& actor, std::chrono::milliseconds pause) const
{
    actor.AwaitFor(actor.GetCurrentPriority(), static_cast<int64_t>(pause.count()));
}

std::shared_ptr<const LockWaitClock> LockWaitClock::Default()
{
    static const std::shared_ptr<const LockWaitClock> clock = std::make_shared<LockWaitClock>();
    return clock;
}
} // namespace KeyRangeLocking
