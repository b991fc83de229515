#pragma once
// A least-recently-used map in which pinned entries never age out.
//
//   list:  [pinned ... pinned] | [most recent unpinned ... least recent unpinned]
//                              ^ firstUnpinned (the first unpinned entry, or end())
//
// Pinned entries do not count against the capacity: the map holds the pinned entries plus at most
// `capacity` unpinned ones. Put evicts at most one entry (the last of the list, the least recently used
// unpinned one); a capacity of 0 stores no unpinned entry at all.
//
// Not thread-safe: owned by one actor or guarded by its owner.

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

#include "Common/Exception/CommonExceptions.h"

template <class K, class V, class Hash = std::hash<K>, class Equal = std::equal_to<K>> class PinnableLruMap
{
public:
    using Entry = std::pair<K, V>;
    using List = std::list<Entry>;
    using iterator = typename List::iterator;
    using EvictCallback = std::function<void(const Entry&)>;

    explicit PinnableLruMap(uint64_t capacity) : m_capacity(capacity), m_firstUnpinned(m_lruList.end()) {}

    PinnableLruMap(const PinnableLruMap&) = delete;
    PinnableLruMap& operator=(const PinnableLruMap&) = delete;

    // Stores `value` under `key`, pinned when `pin`. Returns the entry's position, or end() when nothing
    // was stored (capacity 0 and not pinned).
    iterator Put(const K& key, V value, bool pin, const EvictCallback& onEvict = {})
    {
        return DoPut(Entry(key, std::move(value)), pin, onEvict);
    }

    // Calls `onEvict` with the last entry of the list (the least recently used unpinned one), then
    // removes it. Does nothing when no unpinned entry is held.
    void EvictOne(const EvictCallback& onEvict)
    {
        if (m_firstUnpinned == m_lruList.end())
            return;
        iterator last = std::prev(m_lruList.end());
        if (onEvict)
            onEvict(*last);
        Remove(m_index.find(last->first));
    }

    // The value of `key`; an unpinned entry becomes the most recently used unpinned one.
    // InvalidKeyException "Invalid key." when absent.
    const V& Get(const K& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end())
            VELOR_THROW(InvalidKeyException("Invalid key."));
        if (!found->second.pinned)
            MoveToFirstUnpinned(found->second.position);
        return found->second.position->second;
    }

    // As Get, but nullptr instead of an exception when absent (one lookup for a hit test and a read).
    const V* TryGet(const K& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end())
            return nullptr;
        if (!found->second.pinned)
            MoveToFirstUnpinned(found->second.position);
        return &found->second.position->second;
    }

    bool Contains(const K& key) const { return m_index.find(key) != m_index.end(); }

    bool IsPinned(const K& key) const
    {
        auto found = m_index.find(key);
        return found != m_index.end() && found->second.pinned;
    }

    // Makes a pinned entry the most recently used unpinned one. False when `key` is absent or not pinned.
    // The map may then hold one unpinned entry more than its capacity until the next Put.
    bool Unpin(const K& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end() || !found->second.pinned)
            return false;
        IndexEntry& entry = found->second;
        // Put the entry just before the first unpinned one, which it then becomes.
        m_lruList.splice(m_firstUnpinned, m_lruList, entry.position);
        m_firstUnpinned = entry.position;
        entry.pinned = false;
        --m_pinnedCount;
        return true;
    }

    // Removes `key`, pinned or not, without calling any eviction callback. False when absent.
    bool Delete(const K& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end())
            return false;
        Remove(found);
        return true;
    }

    void Clear()
    {
        m_index.clear();
        m_lruList.clear();
        m_firstUnpinned = m_lruList.end();
        m_pinnedCount = 0;
    }

    uint64_t Size() const { return m_index.size(); }
    uint64_t PinnedCount() const { return m_pinnedCount; }
    uint64_t GetCapacity() const { return m_capacity; }

    iterator begin() { return m_lruList.begin(); }
    iterator end() { return m_lruList.end(); }

private:
    struct IndexEntry
    {
        iterator position;
        bool pinned;
    };
    using Index = std::unordered_map<K, IndexEntry, Hash, Equal>;

    // A known key: the value is overwritten in place; an unpinned entry is refreshed, then pinned when
    // asked. A pinned entry stays pinned where it is. Nothing is evicted: the map did not grow.
    iterator DoPut(Entry entry, bool pin, const EvictCallback& onEvict)
    {
        auto found = m_index.find(entry.first);
        if (found == m_index.end())
            return PutNew(std::move(entry), pin, onEvict);
        IndexEntry& known = found->second;
        known.position->second = std::move(entry.second);
        if (!known.pinned)
        {
            MoveToFirstUnpinned(known.position);
            if (pin)
                PinFirstUnpinned(known);
        }
        return known.position;
    }

    // A new key: linked in just before the first unpinned entry. A pinned one ends the pinned part; an
    // unpinned one becomes the first unpinned entry, and one entry is evicted when the unpinned entries
    // then exceed the capacity.
    iterator PutNew(Entry entry, bool pin, const EvictCallback& onEvict)
    {
        if (m_capacity == 0 && !pin)
            return m_lruList.end();
        iterator position = m_lruList.insert(m_firstUnpinned, std::move(entry));
        m_index.emplace(position->first, IndexEntry{position, pin});
        if (pin)
            ++m_pinnedCount;
        else
            m_firstUnpinned = position;

        if (m_index.size() - m_pinnedCount > m_capacity)
        {
            const bool evictsNew = std::prev(m_lruList.end()) == position;
            EvictOne(onEvict);
            if (evictsNew)
                return m_lruList.end();
        }
        return position;
    }

    // Makes an unpinned entry the first unpinned one.
    void MoveToFirstUnpinned(iterator position)
    {
        if (position == m_firstUnpinned)
            return;
        m_lruList.splice(m_firstUnpinned, m_lruList, position);
        m_firstUnpinned = position;
    }

    // Pins the entry that stands first among the unpinned ones: the first unpinned entry is the next.
    void PinFirstUnpinned(IndexEntry& entry)
    {
        entry.pinned = true;
        ++m_pinnedCount;
        m_firstUnpinned = std::next(entry.position);
    }

    void Remove(typename Index::iterator found)
    {
        iterator position = found->second.position;
        if (found->second.pinned)
            --m_pinnedCount;
        if (position == m_firstUnpinned)
            m_firstUnpinned = std::next(position);
        m_index.erase(found);
        m_lruList.erase(position);
    }

    uint64_t m_capacity;
    List m_lruList;
    Index m_index;
    iterator m_firstUnpinned;
    uint64_t m_pinnedCount = 0;
};
