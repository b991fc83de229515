#pragma once
// A mutex for the coroutines of one resumable actor: AwaitLock suspends the coroutine (never the thread)
// while another coroutine holds the lock; Unlock hands the lock to the first waiter (first in, first
// out) or unlocks. Used only by the owner's coroutines, one at a time; nothing is locked.
//
// A waiter whose actor stops resumes into ActorStoppedException: when the lock had been handed to it,
// it passes the lock on; otherwise it just leaves the queue.

#include <deque>
#include <memory>

#include "Actors/PromiseMessage.h"

class ResumableActor;

class Mutex
{
public:
    explicit Mutex(ResumableActor* owner);
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void AwaitLock();
    // MutexNotLockedException when not locked.
    void Unlock();
    // Hands the lock to the first waiter, or unlocks when none waits.
    void NotifyNextOrUnlock();
    bool IsLocked() const { return m_locked; }
    size_t GetWaiterCount() const { return m_waiters.size(); }

private:
    ResumableActor* m_owner;
    bool m_locked = false;
    std::deque<std::unique_ptr<PromiseMessage>> m_waiters;
};

// Locks on construction (AwaitLock), unlocks on destruction.
class MutexGuard
{
public:
    explicit MutexGuard(Mutex& mutex) : m_mutex(&mutex) { m_mutex->AwaitLock(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;
    ~MutexGuard()
    {
        if (m_mutex && m_mutex->IsLocked())
            m_mutex->Unlock();
    }

private:
    Mutex* m_mutex;
};
