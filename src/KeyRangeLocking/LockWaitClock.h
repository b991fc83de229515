#pragma once
// LockWaitClock: where the key-range locking proxy reads the time of a lock request's wait and how it
// pauses between two attempts.
//
// The default reads the steady clock, so that a change of the wall clock neither ends a wait early nor
// stretches it, and pauses with ResumableActor::AwaitFor on the proxy's coroutine: only that call is
// suspended, the proxy goes on serving answers, heartbeat changes, other calls and its stop. Tests put a
// clock of their own in its place that keeps a time of its own and decides when a pause ends, so that the
// retry schedule is checked on events rather than on wall time.
//
// Used from the proxy's coroutines only; Pause must run on `actor`'s own coroutine. A clock may be shared
// by several proxies (its operations are const).

#include <chrono>
#include <memory>

class ResumableActor;

namespace KeyRangeLocking
{
class LockWaitClock
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~LockWaitClock() = default;
    virtual TimePoint Now() const;
    // Suspends the calling coroutine of `actor` for `pause`.
    virtual void Pause(const ResumableActor& actor, std::chrono::milliseconds pause) const;

    // The steady clock and AwaitFor.
    static std::shared_ptr<const LockWaitClock> Default();
};
} // namespace KeyRangeLocking
