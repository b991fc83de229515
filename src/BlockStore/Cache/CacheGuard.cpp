#include "BlockStore/Cache/CacheGuard.h"

#include "Actors/RemoveLock.h"
#include "Actors/SingleOperation.h"

namespace BlockStore
{

CacheGuard::CacheGuard(ResumableActor* actor)
    : m_actor(actor), m_removeLock(std::make_unique<RemoveLock>(actor)),
      m_transition(std::make_unique<SingleOperation>(actor))
{
}

CacheGuard::~CacheGuard() = default;

void CacheGuard::AwaitRemove()
{
    m_removed = true;
    m_removeLock->AwaitRemove();
    m_transition->AwaitStop();
}

void CacheGuard::Renew()
{
    if (!m_removed)
        m_removeLock = std::make_unique<RemoveLock>(m_actor);
}

CacheOperationGuard::CacheOperationGuard(CacheGuard& guard) : m_lock(guard.GetRemoveLock())
{
    if (!m_lock.Acquire())
        VELOR_THROW(CacheStoppedException("Cache stopping."),
                    "All IO calls will be rejected during cache enable/disable.");
}

CacheOperationGuard::~CacheOperationGuard()
{
    m_lock.Release();
}

CacheStateTransitionGuard::CacheStateTransitionGuard(CacheGuard& guard) : m_guard(guard)
{
    m_guard.GetTransition().AwaitBegin();
    try
    {
        m_guard.GetRemoveLock().AwaitRemove();
    }
    catch (...)
    {
        m_guard.GetTransition().End();
        throw;
    }
}

CacheStateTransitionGuard::~CacheStateTransitionGuard()
{
    m_guard.Renew();
    m_guard.GetTransition().End();
}

} // namespace BlockStore
