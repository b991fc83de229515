#include "Actors/Barrier.h"

#include <algorithm>
#include <limits>

Barrier::Barrier(ResumableActor* owner) : m_owner(owner) {}

unsigned long long Barrier::Acquire()
{
    m_open.push_back(++m_last);
    return m_last;
}

void Barrier::Release(unsigned long long ticket)
{
    auto position = std::lower_bound(m_open.begin(), m_open.end(), ticket);
    // A ticket that is not open is ignored: the position would belong to another ticket.
    if (position == m_open.end() || *position != ticket)
        return;
    if (position == m_open.begin())
    {
        const unsigned long long next =
            std::next(position) != m_open.end() ? *std::next(position) : std::numeric_limits<unsigned long long>::max();
        while (!m_waiters.empty() && m_waiters.front().ticket < next)
        {
            std::shared_ptr<NotificationEvent> event = std::move(m_waiters.front().event);
            m_waiters.pop_front();
            event->Signal();
        }
    }
    m_open.erase(position);
}

void Barrier::Await()
{
    if (m_open.empty())
        return;
    std::shared_ptr<NotificationEvent> event;
    if (!m_waiters.empty() && m_waiters.back().ticket == m_last)
    {
        event = m_waiters.back().event;
    }
    else
    {
        event = std::make_shared<NotificationEvent>(m_owner, false);
        m_waiters.push_back(Waiter{m_last, event});
    }
    event->Await();
}

void Barrier::FailAll(std::exception_ptr error)
{
    while (!m_waiters.empty())
    {
        std::shared_ptr<NotificationEvent> event = std::move(m_waiters.front().event);
        m_waiters.pop_front();
        event->Fail(error);
    }
    m_open.clear();
}
