#pragma once
// A least-recently-used map in which pinned entries never age out.
//
//   list:  [pinned ... pinned] | [most recent unpinned ... least recent unpinned]
//                              ^ boundary (first unpinned entry, or end())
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

    explicit PinnableLruMap(uint64_t capacity) : m_capacity(capacity), m_boundary(m_entries.end()) {}

    PinnableLruMap(const PinnableLruMap&) = delete;
    PinnableLruMap& operator=(const PinnableLruMap&) = delete;

    // Stores `value` under `key`, pinned when `pin`. Returns the entry's position, or end() when nothing
    // was stored (capacity 0 and not pinned).
    iterator Put(const K& key, V value, bool pin, const EvictCallback& onEvict = {})
    {
        auto found = m_index.find(key);
        if (found != m_index.end())
        {
            IndexEntry& entry = found->second;
            entry.position->second = std::move(value);
            if (!entry.pinned)
            {
                MoveToBoundary(entry.position);
                if (pin)
                    PinAtBoundary(entry);
            }
            return entry.position;
        }

        if (m_capacity == 0 && !pin)
            return m_entries.end();

        iterator position = m_entries.emplace(m_boundary, key, std::move(value));
        m_index.emplace(key, IndexEntry{position, pin});
        if (pin)
            ++m_pinnedCount;
        else
            m_boundary = position;

        if (m_index.size() - m_pinnedCount > m_capacity)
        {
            const bool evictsNew = std::prev(m_entries.end()) == position;
            EvictOne(onEvict);
            if (evictsNew)
                return m_entries.end();
        }
        return position;
    }

    // The value of `key`; an unpinned entry becomes the most recently used unpinned one.
    // InvalidKeyException "Invalid key." when absent.
    const V& Get(const K& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end())
            VELOR_THROW(InvalidKeyException("Invalid key."));
        if (!found->second.pinned)
            MoveToBoundary(found->second.position);
        return found->second.position->second;
    }

    // As Get, but nullptr instead of an exception when absent (one lookup for a hit test and a read).
    const V* TryGet(const K& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end())
            return nullptr;
        if (!found->second.pinned)
            MoveToBoundary(found->second.position);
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
        // The boundary is the first unpinned entry: put the entry just before it and move the boundary.
        m_entries.splice(m_boundary, m_entries, entry.position);
        m_boundary = entry.position;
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
        m_entries.clear();
        m_boundary = m_entries.end();
        m_pinnedCount = 0;
    }

    // Calls `onEvict` with the last entry of the list (the least recently used unpinned one), then
    // removes it. Does nothing when no unpinned entry is held.
    void EvictOne(const EvictCallback& onEvict)
    {
        if (m_boundary == m_entries.end())
            return;
        iterator last = std::prev(m_entries.end());
        if (onEvict)
            onEvict(*last);
        Remove(m_index.find(last->first));
    }

    uint64_t Size() const { return m_index.size(); }
    uint64_t PinnedCount() const { return m_pinnedCount; }
    uint64_t GetCapacity() const { return m_capacity; }

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }

private:
    struct IndexEntry
    {
        iterator position;
        bool pinned;
    };
    using Index = std::unordered_map<K, IndexEntry, Hash, Equal>;

    // Makes an unpinned entry the first unpinned one.
    void MoveToBoundary(iterator position)
    {
        if (position == m_boundary)
            return;
        m_entries.splice(m_boundary, m_entries, position);
        m_boundary = position;
    }

    // Pins the entry that stands at the boundary: the boundary moves past it.
    void PinAtBoundary(IndexEntry& entry)
    {
        entry.pinned = true;
        ++m_pinnedCount;
        m_boundary = std::next(entry.position);
    }

    void Remove(typename Index::iterator found)
    {
        iterator position = found->second.position;
        if (found->second.pinned)
            --m_pinnedCount;
        if (position == m_boundary)
            m_boundary = std::next(position);
        m_index.erase(found);
        m_entries.erase(position);
    }

    uint64_t m_capacity;
    List m_entries;
    Index m_index;
    iterator m_boundary;
    uint64_t m_pinnedCount = 0;
};
