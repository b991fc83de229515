#pragma once
// Lets one operation run at a time, queues further starters, and supports a stop that rejects the
// queued starters ("Operation stopping.") and waits for the running one.

#include <memory>

#include "Actors/ConditionVariable.h"
#include "Actors/Semaphore.h"

class ResumableActor;

class SingleOperation
{
public:
    // The slot's owner: the actor running on the calling thread.
    SingleOperation();
    explicit SingleOperation(ResumableActor* owner);

    // Waits for the slot; InvalidStateException "Operation stopping." when a stop was requested.
    void AwaitBegin();
    void End();
    // Rejects waiting starters and waits for the running operation to end.
    void AwaitStop();
    // An operation runs or waits to run.
    bool Started() const;
    bool StopRequested() const { return m_stopRequested; }

private:
    std::unique_ptr<Semaphore> m_slot;
    std::unique_ptr<ConditionVariable> m_stopCondition;
    bool m_stopRequested = false;
};
