#include "Actors/Semaphore.h"

#include <algorithm>

#include "Actors/ResumableActor.h"
#include "Actors/WaitQueue.h"

Semaphore::Semaphore(unsigned long long initial, const std::function<void()>& hook)
    : Semaphore(ResumableActorHostBase::currentActor, initial, hook)
{
}

Semaphore::Semaphore(ResumableActor* owner, unsigned long long initial, const std::function<void()>& hook)
    : m_owner(owner), m_free(initial), m_hook(hook)
{
}

void Semaphore::Deduct(unsigned long long units)
{
    m_free -= units;
    if (m_free == 0 && m_hook)
        m_hook();
}

void Semaphore::AwaitAcquire(unsigned long long units)
{
    if (m_free >= units && m_waiters.empty())
    {
        Deduct(units);
        return;
    }
    std::unique_ptr<PromiseMessage> promise = ActorsDetail::MakeWaiterPromise(m_owner);
    std::shared_ptr<FutureMessage> future = promise->GetFuture();
    m_waiters.emplace_back(units, std::move(promise));
    try
    {
        ActorsDetail::AwaitWaiter(future);
    }
    catch (...)
    {
        if (!future->IsReady())
        {
            // Resumed without a grant (the actor stopped): leave the queue.
            m_waiters.erase(std::remove_if(m_waiters.begin(), m_waiters.end(),
                                           [&](const auto& waiter) { return waiter.second->GetFuture() == future; }),
                            m_waiters.end());
        }
        else if (!future->HasError())
        {
            // Granted, but the caller will not use the units: give them back.
            Release(units);
        }
        throw;
    }
}

unsigned long long Semaphore::TryAcquire(unsigned long long units, const Acquire& mode)
{
    const unsigned long long available = m_waiters.empty() ? m_free : 0;
    unsigned long long grant = 0;
    if (available >= units)
        grant = units;
    else if (mode.partial && available > 0)
        grant = available;
    else
        return 0;
    Deduct(grant);
    return grant;
}

void Semaphore::Release(unsigned long long units)
{
    m_free += units;
    while (m_free != 0 && !m_waiters.empty())
    {
        auto& first = m_waiters.front();
        if (first.first > m_free)
            break;
        std::unique_ptr<PromiseMessage> promise = std::move(first.second);
        const unsigned long long requested = first.first;
        m_waiters.pop_front();
        Deduct(requested);
        ActorsDetail::WakeWaiter(m_owner, std::move(promise));
    }
}

unsigned long long Semaphore::RejectWaiting(std::exception_ptr error)
{
    const unsigned long long count = m_waiters.size();
    while (!m_waiters.empty())
    {
        std::unique_ptr<PromiseMessage> promise = std::move(m_waiters.front().second);
        m_waiters.pop_front();
        ActorsDetail::FailWaiter(m_owner, std::move(promise), error);
    }
    return count;
}
