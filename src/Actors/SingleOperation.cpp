#include "Actors/SingleOperation.h"

#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

SingleOperation::SingleOperation() : SingleOperation(ResumableActorHostBase::currentActor) {}

SingleOperation::SingleOperation(ResumableActor* owner)
    : m_slot(std::make_unique<Semaphore>(owner, 1)), m_stopCondition(std::make_unique<ConditionVariable>())
{
}

void SingleOperation::AwaitBegin()
{
    if (m_stopRequested)
        throw MakeExceptionWrapper(InvalidStateException("Operation stopping."), "void SingleOperation::AwaitBegin()",
                                   "Actors/SingleOperation", __LINE__);
    m_slot->AwaitAcquire(1);
}

void SingleOperation::End()
{
    m_slot->Release(1);
    if (m_stopRequested)
        m_stopCondition->NotifyAll();
}

void SingleOperation::AwaitStop()
{
    if (!Started())
        return;
    m_stopRequested = true;
    m_slot->RejectWaiting(InvalidStateException("Operation stopping."));
    // Nothing runs any more (only starters were waiting): there is no End to wait for.
    if (m_slot->GetFreeUnits() != 0)
    {
        m_stopRequested = false;
        return;
    }
    try
    {
        m_stopCondition->Await();
    }
    catch (...)
    {
        m_stopRequested = false;
        throw;
    }
    m_stopRequested = false;
}

bool SingleOperation::Started() const
{
    return m_slot->GetWaiterCount() != 0 || m_slot->GetFreeUnits() == 0;
}
