#pragma once
// PeriodicCallHelper: runs a callback again and again, a fixed number of seconds apart, inside the resumable
// actor that owns it, without a thread of its own: each run ends by sending the owner a delayed
// PeriodicCallBase::PeriodicCall, which the owner hands back to the helper it holds then.
//
//   Start()                  the first run, at once; every run schedules the next one period after its end
//   PeriodicCall(sequence)   a tick of this helper's sequence runs; a tick of an earlier helper that the owner
//                            has replaced (another sequence) does nothing, so replacing a helper never leaves
//                            two sequences running
//
// A failing callback does not stop the sequence: its failure is logged at debug level ("*** " and the
// text; an InternalErrorException first at error level) and the next run is scheduled as usual. Destroying
// the helper cancels nothing: the tick already scheduled arrives and, finding no helper of its sequence,
// ends the sequence. Start and PeriodicCall must run in a message handler of the owning actor (otherwise
// InternalErrorException "Async/Await call outside the context of a resumable actor." after the callback).
// Used on the owning actor only; no locks.

#include <cstdint>
#include <functional>

#include "BlockStore/Cache/PeriodicCallBase.h"

class PeriodicCallHelper : public PeriodicCallBase
{
public:
    PeriodicCallHelper(int64_t periodSeconds, std::function<void()> callback);

    void Start();
    void PeriodicCall(uint64_t sequence) override;
    uint64_t GetSequence() const { return m_sequence; }
    int64_t GetPeriod() const { return m_period; }

private:
    void Run();

    int64_t m_period;
    std::function<void()> m_callback;
    // Process-wide unique, so that no later helper answers to an earlier one's ticks.
    uint64_t m_sequence;
};
