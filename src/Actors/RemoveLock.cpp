#include "Actors/RemoveLock.h"

#include "Actors/ResumableActor.h"
#include "Actors/WaitQueue.h"

RemoveLock::RemoveLock() : m_owner(ResumableActorHostBase::currentActor) {}

RemoveLock::RemoveLock(ResumableActor* owner) : m_owner(owner) {}

bool RemoveLock::Acquire()
{
    if (m_removed)
        return false;
    ++m_users;
    return true;
}

void RemoveLock::Release()
{
    --m_users;
    if (m_users == 0 && m_removed)
        AllowRemoval();
}

void RemoveLock::AwaitRemove()
{
    if (m_removed)
        return;
    m_removed = true;
    if (m_users > 0)
        AwaitOutstanding();
}

void RemoveLock::AwaitOutstanding()
{
    m_removal = std::make_unique<Promise<void>>(m_owner ? m_owner->GetSelfWeak() : std::weak_ptr<ActorRefBase>());
    std::shared_ptr<FutureMessage> future = m_removal->GetFuture();
    try
    {
        ActorsDetail::AwaitWaiter(future);
    }
    catch (...)
    {
        if (m_removal && m_removal->GetFuture() == future)
            m_removal.reset();
        throw;
    }
}

void RemoveLock::AllowRemoval()
{
    if (!m_removal)
        return;
    ActorsDetail::WakeWaiter(m_owner, std::move(m_removal));
}
