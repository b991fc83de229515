#include "Actors/NotificationEvent.h"

#include <algorithm>

#include "Actors/ResumableActor.h"
#include "Actors/WaitQueue.h"

NotificationEvent::NotificationEvent(bool signalled)
    : m_owner(ResumableActorHostBase::currentActor), m_signalled(signalled)
{
}

NotificationEvent::NotificationEvent(ResumableActor* owner, bool signalled) : m_owner(owner), m_signalled(signalled) {}

NotificationEvent::~NotificationEvent() = default;

std::shared_ptr<FutureMessage> NotificationEvent::Subscribe()
{
    if (m_signalled)
        return MakeCompletedFuture();
    std::unique_ptr<PromiseMessage> promise = ActorsDetail::MakeWaiterPromise(m_owner);
    std::shared_ptr<FutureMessage> future = promise->GetFuture();
    m_waiters.emplace_back(m_owner, std::move(promise));
    return future;
}

std::shared_ptr<FutureMessage> NotificationEvent::MakeCompletedFuture() const
{
    std::unique_ptr<PromiseMessage> promise = ActorsDetail::MakeWaiterPromise(m_owner);
    std::shared_ptr<FutureMessage> future = promise->GetFuture();
    if (m_failure)
        ActorsDetail::FailWaiter(m_owner, std::move(promise), m_failure);
    else
        ActorsDetail::WakeWaiter(m_owner, std::move(promise));
    return future;
}

void NotificationEvent::Await()
{
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (m_signalled)
        return;
    std::shared_ptr<FutureMessage> future = Subscribe();
    try
    {
        ActorsDetail::AwaitWaiter(future);
    }
    catch (...)
    {
        // Resumed without a wake (the actor stopped): the waiter leaves the queue.
        if (!future->IsReady())
            Forget(future.get());
        throw;
    }
}

void NotificationEvent::Forget(const FutureMessage* future)
{
    m_waiters.erase(std::remove_if(m_waiters.begin(), m_waiters.end(),
                                   [future](const auto& waiter) { return waiter.second->GetFuture().get() == future; }),
                    m_waiters.end());
}

void NotificationEvent::NotifyAll()
{
    while (!m_waiters.empty())
    {
        auto waiter = std::move(m_waiters.front());
        m_waiters.pop_front();
        ActorsDetail::WakeWaiter(waiter.first, std::move(waiter.second));
    }
}

void NotificationEvent::FailAll()
{
    while (!m_waiters.empty())
    {
        auto waiter = std::move(m_waiters.front());
        m_waiters.pop_front();
        ActorsDetail::FailWaiter(waiter.first, std::move(waiter.second), m_failure);
    }
}

void NotificationEvent::Signal()
{
    m_signalled = true;
    NotifyAll();
}

void NotificationEvent::Fail(std::exception_ptr error)
{
    m_signalled = true;
    m_failure = std::move(error);
    FailAll();
}
