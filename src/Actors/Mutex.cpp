#include "Actors/Mutex.h"

#include <algorithm>

#include "Actors/MutexNotLockedException.h"
#include "Actors/ResumableActor.h"
#include "Actors/WaitQueue.h"
#include "Common/Exception/Exception.h"

Mutex::Mutex(ResumableActor* owner) : m_owner(owner) {}

void Mutex::AwaitLock()
{
    if (!m_locked)
    {
        m_locked = true;
        return;
    }
    std::unique_ptr<PromiseMessage> promise = ActorsDetail::MakeWaiterPromise(m_owner);
    std::shared_ptr<FutureMessage> future = promise->GetFuture();
    m_waiters.push_back(std::move(promise));
    try
    {
        ActorsDetail::AwaitWaiter(future);
    }
    catch (...)
    {
        if (future->IsReady())
        {
            // The lock was handed to this waiter: pass it on.
            NotifyNextOrUnlock();
        }
        else
        {
            m_waiters.erase(std::remove_if(m_waiters.begin(), m_waiters.end(),
                                           [&](const auto& waiter) { return waiter->GetFuture() == future; }),
                            m_waiters.end());
        }
        throw;
    }
}

void Mutex::NotifyNextOrUnlock()
{
    if (m_waiters.empty())
    {
        m_locked = false;
        return;
    }
    std::unique_ptr<PromiseMessage> next = std::move(m_waiters.front());
    m_waiters.pop_front();
    ActorsDetail::WakeWaiter(m_owner, std::move(next));
}

void Mutex::Unlock()
{
    if (!m_locked)
        throw MakeExceptionWrapper(MutexNotLockedException(), "void Mutex::Unlock()", "Actors/Mutex", __LINE__);
    NotifyNextOrUnlock();
}
