#pragma once
// BlockStore::PageRegistry: per-page state of the engine's running work (pages in use by a request, pages
// being written back), page id -> value. A page without an entry has the default state. The change
// callback is told each page whose entry is removed.
//
// A coroutine may wait until a page is back in the default state (AwaitReset): every removal of the
// page's entry (Remove, ResetState, a guard letting the page go) wakes the page's waiters, and a waiter
// that finds a new entry set meanwhile waits again. A registry destroyed with waiters fails them with
// CacheStoppedException "Cache stopping.".
//
// BlockStore::PagesInUseGuard marks pages in use for its lifetime, so that eviction passes them by.
// Data cache actor only; no locks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "BlockStore/Cache/PageDescriptor.h"

class NotificationEvent;

namespace BlockStore
{

// The waiters of a registry, one event per page someone waits for.
class PageWaiters
{
public:
    PageWaiters();
    ~PageWaiters();
    PageWaiters(const PageWaiters&) = delete;
    PageWaiters& operator=(const PageWaiters&) = delete;

    // Suspends the calling coroutine until the next Wake of the page.
    void Await(uint64_t pageId);
    void Wake(uint64_t pageId);
    bool HasWaiters(uint64_t pageId) const { return m_events.count(pageId) > 0; }

private:
    std::map<uint64_t, std::unique_ptr<NotificationEvent>> m_events;
};

template <class T> class PageRegistry
{
public:
    using ChangeCallback = std::function<void(uint64_t pageId)>;

    void SetChangeCallback(ChangeCallback callback) { m_onRemoved = std::move(callback); }
    void Set(uint64_t pageId, T value) { m_entries[pageId] = std::move(value); }
    void Remove(uint64_t pageId)
    {
        if (!m_entries.erase(pageId))
            return;
        if (m_onRemoved)
            m_onRemoved(pageId);
        m_waiters.Wake(pageId);
    }
    T Get(uint64_t pageId) const
    {
        auto it = m_entries.find(pageId);
        return it == m_entries.end() ? T{} : it->second;
    }
    // Back to the default state: the callback hears each listed page that had an entry, and its waiters
    // wake.
    template <class Pages> void ResetState(const Pages& pageIds)
    {
        for (uint64_t pageId : pageIds)
            Remove(pageId);
    }
    bool Contains(uint64_t pageId) const { return m_entries.count(pageId) > 0; }
    size_t Size() const { return m_entries.size(); }
    // Returns once the page has no entry; suspends the calling coroutine meanwhile.
    void AwaitReset(uint64_t pageId)
    {
        while (Contains(pageId))
            m_waiters.Await(pageId);
    }

private:
    std::map<uint64_t, T> m_entries;
    ChangeCallback m_onRemoved;
    PageWaiters m_waiters;
};

class PagesInUseGuard
{
public:
    explicit PagesInUseGuard(PageRegistry<bool>& registry) : m_registry(registry) {}
    ~PagesInUseGuard()
    {
        for (uint64_t pageId : m_pages)
            m_registry.Remove(pageId);
    }
    PagesInUseGuard(const PagesInUseGuard&) = delete;
    PagesInUseGuard& operator=(const PagesInUseGuard&) = delete;

    void Add(uint64_t pageId)
    {
        if (!m_registry.Contains(pageId))
        {
            m_registry.Set(pageId, true);
            m_pages.push_back(pageId);
        }
    }
    void AddPages(const std::vector<PageDescriptor>& pages)
    {
        for (const PageDescriptor& page : pages)
            Add(page.pageId);
    }
    // The page is no longer in use by this guard.
    void RemovePage(const PageDescriptor& page)
    {
        for (auto it = m_pages.begin(); it != m_pages.end(); ++it)
            if (*it == page.pageId)
            {
                m_pages.erase(it);
                m_registry.Remove(page.pageId);
                return;
            }
    }

private:
    PageRegistry<bool>& m_registry;
    std::vector<uint64_t> m_pages;
};

} // namespace BlockStore
