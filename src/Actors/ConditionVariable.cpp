#include "Actors/ConditionVariable.h"

#include <algorithm>

#include "Actors/ResumableActor.h"
#include "Actors/WaitQueue.h"

void ConditionVariable::Await()
{
    ResumableActor* actor = CurrentActor();
    std::shared_ptr<FutureMessage> future;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::unique_ptr<PromiseMessage> promise = ActorsDetail::MakeWaiterPromise(actor);
        future = promise->GetFuture();
        m_waiters.emplace_back(actor, std::move(promise));
    }
    try
    {
        ActorsDetail::AwaitWaiter(future);
    }
    catch (...)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waiters.erase(std::remove_if(m_waiters.begin(), m_waiters.end(),
                                       [&](const auto& waiter) { return waiter.second->GetFuture() == future; }),
                        m_waiters.end());
        throw;
    }
}

void ConditionVariable::NotifyOne()
{
    std::pair<ResumableActor*, std::unique_ptr<PromiseMessage>> waiter;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_waiters.empty())
            return;
        waiter = std::move(m_waiters.front());
        m_waiters.pop_front();
    }
    ActorsDetail::WakeWaiter(waiter.first, std::move(waiter.second));
}

void ConditionVariable::NotifyAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_waiters.empty())
    {
        auto waiter = std::move(m_waiters.front());
        m_waiters.pop_front();
        ActorsDetail::WakeWaiter(waiter.first, std::move(waiter.second));
    }
}

size_t ConditionVariable::GetWaiterCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiters.size();
}
