#pragma once
// A condition variable for coroutines of any resumable actors: Await suspends the calling coroutine
// until a later NotifyOne or NotifyAll picks it (notifications are not stored). It has no predicate and
// no associated lock. Each waiter's actor is recorded, so waiters of different actors may share one
// variable and any thread may notify it (a std::mutex guards the waiter queue).

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "Actors/PromiseMessage.h"

class ResumableActor;

class ConditionVariable
{
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void Await();
    void NotifyOne();
    void NotifyAll();
    size_t GetWaiterCount() const;

private:
    mutable std::mutex m_mutex;
    std::deque<std::pair<ResumableActor*, std::unique_ptr<PromiseMessage>>> m_waiters;
};
