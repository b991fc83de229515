#pragma once
// Range locks: keep two coroutines of one actor from working on overlapping blocks of one object.
//
//   RangeLockManager<T>:  ExtendedObjectId -> RangeLock<T>         (entry while an interval or a waiter)
//   RangeLock<T>:         locked intervals, never overlapping      [a, b) -> NotificationEvent
//   AwaitableRangeGuard:  holds one interval for a scope (an empty interval holds nothing)
//
// AwaitLockRange(r): find the first locked interval whose end is above r.begin; while it starts below
// r.end (overlap), wait on its event and search again (the map may have changed). Then insert r with a new
// event. UnlockRange(r): signal the overlapping interval's event and remove it. Waking is neither fair nor
// ordered: every waiter of the released interval searches again; a request overlapping two held intervals
// waits for them one after the other.
//
// Only the owner actor's coroutines use a lock: no thread synchronisation. Waiting suspends the coroutine
// (the actor serves other messages meanwhile); nothing else suspends, and no destructor does. The lock
// excludes coroutines of one actor from each other, not other actors. Unlocking an interval that was not
// locked is a programming error (AssertionFailedException).

#include <cstdint>
#include <map>
#include <memory>

#include "Actors/NotificationEvent.h"
#include "BlockStore/Common/ExtendedObjectId.h"
#include "Common/BasicTypes/Interval.h"
#include "Common/Exception/CommonExceptions.h"

class ResumableActor;

template <class T> class RangeLock
{
public:
    explicit RangeLock(ResumableActor* owner) : m_owner(owner) {}
    RangeLock(const RangeLock&) = delete;
    RangeLock& operator=(const RangeLock&) = delete;

    void AwaitLockRange(const Interval<T>& range)
    {
        for (;;)
        {
            auto found = FindOverlap(range);
            if (found == m_locked.end())
                break;
            std::shared_ptr<NotificationEvent> event = found->second;
            ++m_waiters;
            struct Leave
            {
                uint32_t& waiters;
                ~Leave() { --waiters; }
            } leave{m_waiters};
            event->Await();
        }
        m_locked.emplace(range, std::make_shared<NotificationEvent>(m_owner, false));
    }

    void UnlockRange(const Interval<T>& range)
    {
        auto found = FindOverlap(range);
        VELOR_ASSERT(found != m_locked.end());
        std::shared_ptr<NotificationEvent> event = std::move(found->second);
        m_locked.erase(found);
        event->Signal();
    }

    bool IsRangeLocked(const Interval<T>& range) const { return FindOverlap(range) != m_locked.end(); }
    bool IsUnused() const { return m_locked.empty() && m_waiters == 0; }
    size_t GetLockedCount() const { return m_locked.size(); }
    uint32_t GetWaiterCount() const { return m_waiters; }

private:
    // a < b when a ends at or before b's start; overlapping intervals compare equal.
    struct Less
    {
        bool operator()(const Interval<T>& a, const Interval<T>& b) const { return !(b.begin < a.end); }
    };
    using Map = std::map<Interval<T>, std::shared_ptr<NotificationEvent>, Less>;

    typename Map::const_iterator FindOverlap(const Interval<T>& range) const
    {
        // The first interval whose end is above range.begin.
        auto found = m_locked.lower_bound(Interval<T>(range.begin, range.begin));
        if (found != m_locked.end() && found->first.begin < range.end)
            return found;
        return m_locked.end();
    }
    typename Map::iterator FindOverlap(const Interval<T>& range)
    {
        auto found = m_locked.lower_bound(Interval<T>(range.begin, range.begin));
        if (found != m_locked.end() && found->first.begin < range.end)
            return found;
        return m_locked.end();
    }

    ResumableActor* m_owner;
    Map m_locked;
    uint32_t m_waiters = 0;
};

namespace BlockStore
{

template <class T> class RangeLockManager
{
public:
    explicit RangeLockManager(ResumableActor* owner) : m_owner(owner) {}
    RangeLockManager(const RangeLockManager&) = delete;
    RangeLockManager& operator=(const RangeLockManager&) = delete;

    // Finds or creates the id's lock and awaits the interval. When the wait ends by an exception (the
    // actor stops) an entry left unused is dropped.
    void AwaitLockRange(const ExtendedObjectId& id, const Interval<T>& range)
    {
        auto entry = m_locks.try_emplace(id, m_owner).first;
        try
        {
            entry->second.AwaitLockRange(range);
        }
        catch (...)
        {
            if (entry->second.IsUnused())
                m_locks.erase(entry);
            throw;
        }
    }

    void UnlockRange(const ExtendedObjectId& id, const Interval<T>& range)
    {
        auto entry = m_locks.find(id);
        VELOR_ASSERT(entry != m_locks.end());
        entry->second.UnlockRange(range);
        if (entry->second.IsUnused())
            m_locks.erase(entry);
    }

    bool IsRangeLocked(const ExtendedObjectId& id, const Interval<T>& range) const
    {
        auto entry = m_locks.find(id);
        return entry != m_locks.end() && entry->second.IsRangeLocked(range);
    }

    size_t GetEntryCount() const { return m_locks.size(); }
    ResumableActor* GetOwner() const { return m_owner; }

private:
    ResumableActor* m_owner;
    // Nodes keep their address while they exist: a waiter holds on to its id's lock.
    std::map<ExtendedObjectId, RangeLock<T>> m_locks;
};

template <class T> class AwaitableRangeGuard
{
public:
    AwaitableRangeGuard() = default;
    // Locks `range` of `id` (may suspend); an empty range locks nothing.
    AwaitableRangeGuard(RangeLockManager<T>* manager, const ExtendedObjectId& id, const Interval<T>& range)
        : m_id(id), m_range(range)
    {
        if (!range.IsEmpty())
            manager->AwaitLockRange(id, range);
        m_manager = manager;
    }
    AwaitableRangeGuard(AwaitableRangeGuard&& other) noexcept
        : m_manager(std::exchange(other.m_manager, nullptr)), m_id(other.m_id), m_range(other.m_range)
    {
    }
    AwaitableRangeGuard(const AwaitableRangeGuard&) = delete;
    AwaitableRangeGuard& operator=(const AwaitableRangeGuard&) = delete;
    AwaitableRangeGuard& operator=(AwaitableRangeGuard&&) = delete;
    ~AwaitableRangeGuard() { Release(); }

    // Unlocks now (the destructor then does nothing).
    void Release()
    {
        if (m_manager && !m_range.IsEmpty())
            m_manager->UnlockRange(m_id, m_range);
        m_manager = nullptr;
    }

    const ExtendedObjectId& GetId() const { return m_id; }
    const Interval<T>& GetRange() const { return m_range; }

private:
    RangeLockManager<T>* m_manager = nullptr;
    ExtendedObjectId m_id;
    Interval<T> m_range;
};

} // namespace BlockStore
