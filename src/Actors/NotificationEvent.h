#pragma once
// A signal that coroutines of one resumable actor wait for, which can also carry a failure to all of
// them. Once signalled it stays signalled; a stored failure is thrown by every later Await.
//
// Wait-and-wake (shared by every coroutine primitive): a waiter's promise is kept here and its coroutine
// awaits the future; a wake settles the future and tells the promise to the waiter's actor, so the woken
// coroutine resumes later, in its own actor, never inside the waker. Waiters are woken first in, first
// out. Only the owner's coroutines use an event; nothing is locked.

#include <deque>
#include <exception>
#include <memory>
#include <utility>

#include "Actors/PromiseMessage.h"

class ResumableActor;

class NotificationEvent
{
public:
    // Owner: the actor running on the calling thread.
    explicit NotificationEvent(bool signalled = false);
    NotificationEvent(ResumableActor* owner, bool signalled);
    NotificationEvent(const NotificationEvent&) = delete;
    NotificationEvent& operator=(const NotificationEvent&) = delete;
    ~NotificationEvent();

    // A future that settles when the event happens (at once, through the owner's mailbox, when it has).
    std::shared_ptr<FutureMessage> Subscribe();
    // A future settled now with the event's state; it is delivered once the owner processes it.
    std::shared_ptr<FutureMessage> MakeCompletedFuture() const;
    // Returns when the event has happened; throws the stored failure.
    void Await();
    // Completes the futures of all current waiters.
    void NotifyAll();
    // Fails the futures of all current waiters with the stored failure.
    void FailAll();
    void Signal();
    void Fail(std::exception_ptr error);

    bool IsSignalled() const { return m_signalled; }
    const std::exception_ptr& GetFailure() const { return m_failure; }
    size_t GetWaiterCount() const { return m_waiters.size(); }
    ResumableActor* GetOwner() const { return m_owner; }

private:
    void Forget(const FutureMessage* future);

    ResumableActor* m_owner;
    bool m_signalled;
    std::exception_ptr m_failure;
    std::deque<std::pair<ResumableActor*, std::unique_ptr<PromiseMessage>>> m_waiters;
};
