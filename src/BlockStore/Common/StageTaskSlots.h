#pragma once
// BlockStore::StageTaskSlots: the bounded set of thread-pool tasks of one transform stage (compressor,
// crypto store). Each slot is one unit of a coroutine semaphore of the stage's actor:
//
//   AwaitSlot() then Launch(f):  one unit -> ActorSystem::RunAsync(f) -> the future's completion gives
//                                the unit back
//   SetConcurrency(n): more units are released at once; fewer are acquired, which waits for that many
//                      running tasks to finish (first come, first served with waiting starters)
//   AwaitIdle(): acquires every unit, so no task runs any more (OnStop)
//
// n = 0 means the number of hardware threads, at least 1. Used only by the owner actor's coroutines.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "Actors/ActorSystem.h"
#include "Actors/ResumableActor.h"
#include "Actors/Semaphore.h"

namespace BlockStore
{

class StageTaskSlots
{
public:
    explicit StageTaskSlots(ResumableActor* owner) : m_owner(owner), m_semaphore(owner, 0) {}

    // The concurrency `n` stands for: itself, or the hardware threads (at least 1) for 0.
    static uint32_t Resolve(uint32_t n);
    // Returns false when the resolved value is the current one. May suspend (lowering).
    bool SetConcurrency(uint32_t n);
    uint32_t GetConcurrency() const { return m_concurrency; }

    // Waits for a free slot (suspends while none is).
    void AwaitSlot() { m_semaphore.AwaitAcquire(1); }
    // Gives a slot back (a finished task's completion does it).
    void ReleaseSlot() { m_semaphore.Release(1); }
    // Runs `task` on the worker pool in the slot taken by AwaitSlot; the future's completion frees it.
    template <class F> auto Launch(F&& task) -> std::shared_ptr<Future<std::invoke_result_t<F&>>>
    {
        auto future = m_owner->GetActorSystem()->RunAsync(std::forward<F>(task));
        future->Then([this](FutureMessage*) { ReleaseSlot(); });
        return future;
    }

    // Waits until no task runs; afterwards no unit is free.
    void AwaitIdle();
    // Runs `change` while no task runs (it waits for the running ones and holds off new ones), for
    // changing state that tasks read.
    template <class F> void RunExclusive(F&& change)
    {
        const uint32_t units = m_concurrency;
        if (units != 0)
            m_semaphore.AwaitAcquire(units);
        struct GiveBack
        {
            Semaphore& semaphore;
            uint32_t units;
            ~GiveBack()
            {
                if (units != 0)
                    semaphore.Release(units);
            }
        } giveBack{m_semaphore, units};
        change();
    }

private:
    ResumableActor* m_owner;
    Semaphore m_semaphore;
    uint32_t m_concurrency = 0;
};

} // namespace BlockStore
