#pragma once
// A counting semaphore for the coroutines of one resumable actor. Waiters are served first in, first
// out, without overtaking: a later waiter is never granted while an earlier one cannot be. The
// depletion hook runs (on the caller's thread, inside the call) whenever a grant leaves exactly 0 free
// units. Used only by the owner's coroutines; nothing is locked.

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

#include "Actors/PromiseMessage.h"
#include "Common/Exception/Exception.h"

class ResumableActor;

class Semaphore
{
public:
    // The mode of TryAcquire: a set flag allows a partial grant, a clear one is all or nothing.
    struct Acquire
    {
        bool partial = false;
    };

    // Owner: the actor running on the calling thread.
    explicit Semaphore(unsigned long long initial, const std::function<void()>& hook = {});
    Semaphore(ResumableActor* owner, unsigned long long initial, const std::function<void()>& hook = {});
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Takes `units`, suspending while they cannot be granted; rethrows the RejectWaiting error.
    void AwaitAcquire(unsigned long long units);
    // The units granted now (0 when nothing was granted).
    unsigned long long TryAcquire(unsigned long long units, const Acquire& mode);
    // Returns units and grants waiters in order.
    void Release(unsigned long long units);
    // Fails every waiter with `error`; returns how many there were. The free units do not change.
    unsigned long long RejectWaiting(std::exception_ptr error);

    template <class T> unsigned long long RejectWaiting(T exception)
    {
        return RejectWaiting(std::make_exception_ptr(
            MakeExceptionWrapper(exception, __PRETTY_FUNCTION__, "Actors/Semaphore", __LINE__)));
    }

    unsigned long long GetFreeUnits() const { return m_free; }
    size_t GetWaiterCount() const { return m_waiters.size(); }

private:
    void Deduct(unsigned long long units);

    ResumableActor* m_owner;
    unsigned long long m_free;
    std::function<void()> m_hook;
    std::deque<std::pair<unsigned long long, std::unique_ptr<PromiseMessage>>> m_waiters;
};
