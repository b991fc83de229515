#pragma once
// Numbered tickets: a coroutine waits until every ticket issued before its wait has been released.
//
//   Acquire() -> 1, 2, 3 ...     Release(ticket)     Await(): returns when all earlier tickets are gone
//
// Waiters of the same last ticket share one event. Releasing a ticket that is not open is ignored.
// Used only by the owner's coroutines; nothing is locked.

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <vector>

#include "Actors/NotificationEvent.h"

class ResumableActor;

class Barrier
{
public:
    struct Waiter
    {
        unsigned long long ticket;
        std::shared_ptr<NotificationEvent> event;
    };

    explicit Barrier(ResumableActor* owner);

    unsigned long long Acquire();
    void Release(unsigned long long ticket);
    void Await();
    // Fails every waiter with `error` and drops all open tickets; numbering continues.
    void FailAll(std::exception_ptr error);

    size_t GetOpenTicketCount() const { return m_open.size(); }
    size_t GetWaiterCount() const { return m_waiters.size(); }

private:
    ResumableActor* m_owner;
    std::vector<unsigned long long> m_open;
    unsigned long long m_last = 0;
    std::deque<Waiter> m_waiters;
};
