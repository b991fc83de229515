#include "BlockStore/Cache/PageRegistry.h"

#include "Actors/NotificationEvent.h"
#include "BlockStore/Cache/CacheGuard.h"
#include "Common/Exception/Exception.h"

namespace BlockStore
{

PageWaiters::PageWaiters() = default;

PageWaiters::~PageWaiters()
{
    for (auto& [pageId, event] : m_events)
        event->Fail(std::make_exception_ptr(
            MakeExceptionWrapper(CacheStoppedException("Cache stopping."), __PRETTY_FUNCTION__, __FILE__, __LINE__)));
}

void PageWaiters::Await(uint64_t pageId)
{
    std::unique_ptr<NotificationEvent>& event = m_events[pageId];
    if (!event)
        event = std::make_unique<NotificationEvent>();
    event->Await();
}

void PageWaiters::Wake(uint64_t pageId)
{
    auto it = m_events.find(pageId);
    if (it == m_events.end())
        return;
    // Woken waiters that wait again get a fresh event.
    std::unique_ptr<NotificationEvent> event = std::move(it->second);
    m_events.erase(it);
    event->NotifyAll();
}

} // namespace BlockStore
