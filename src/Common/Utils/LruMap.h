#pragma once
// A bounded map that forgets its least recently used entries.
//
//   list:  [most recent] e0 <-> e1 <-> ... <-> eN [least recent]      index: key -> list position
//
// Put and Get move an entry to the front; eviction takes from the back, and only inside Put, which evicts
// as many entries as needed to get back to the capacity. Every key in the index has exactly one entry in
// the list and every entry has its key in the index.
//
// A capacity of 0 keeps nothing: Put hands the new entry straight to the eviction callback and returns
// end(). The eviction callback is called with the entry before it is removed, so an exception it throws
// leaves that entry in the map. Delete, Clear and destruction never call it.
//
// The index is a hash map (LruMap) or an ordered map (OrderedLruMap, for DeleteRange over key order).
// Not thread-safe: each map is owned by one actor or guarded by its owner.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <unordered_map>
#include <utility>

#include "Common/Exception/CommonExceptions.h"

template <class K, class V, class Index> class LruMapBase
{
public:
    using Entry = std::pair<K, V>;
    using List = std::list<Entry>;
    using iterator = typename List::iterator;
    using const_iterator = typename List::const_iterator;
    using EvictCallback = std::function<void(const Entry&)>;

    explicit LruMapBase(uint64_t capacity) : m_capacity(capacity) {}

    iterator Put(const K& key, const V& value, const EvictCallback& onEvict = {})
    {
        m_entries.emplace_front(key, value);
        return FinalizePut(key, onEvict);
    }

    iterator Put(const K& key, V&& value, const EvictCallback& onEvict = {})
    {
        m_entries.emplace_front(key, std::move(value));
        return FinalizePut(key, onEvict);
    }

    // The value of `key`, made the most recently used. InvalidKeyException "Invalid key." when absent.
    const V& Get(const K& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end())
            VELOR_THROW(InvalidKeyException("Invalid key."));
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return found->second->second;
    }

    // The entry of `key` made the most recently used, or end() when absent (no exception).
    iterator Find(const K& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end())
            return m_entries.end();
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return found->second;
    }

    // The entry of `key` without touching the recency order, or end() when absent.
    iterator Peek(const K& key)
    {
        auto found = m_index.find(key);
        return found == m_index.end() ? m_entries.end() : found->second;
    }

    // Removes the entry of `key`, if any; returns the position after it (or end()).
    iterator Delete(const K& key)
    {
        auto found = m_index.find(key);
        if (found == m_index.end())
            return m_entries.end();
        iterator position = found->second;
        m_index.erase(found);
        return m_entries.erase(position);
    }

    iterator Delete(iterator position)
    {
        m_index.erase(position->first);
        return m_entries.erase(position);
    }

    // Removes every entry whose key k satisfies first <= k < last under the key order (the index's
    // comparator for an ordered index, operator< otherwise). Walks the list once.
    void DeleteRange(const K& first, const K& last)
    {
        const auto less = KeyLess();
        for (auto it = m_entries.begin(); it != m_entries.end();)
        {
            if (!less(it->first, first) && less(it->first, last))
                it = Delete(it);
            else
                ++it;
        }
    }

    void Clear()
    {
        m_index.clear();
        m_entries.clear();
    }

    uint64_t Size() const { return m_index.size(); }
    uint64_t GetCapacity() const { return m_capacity; }

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

protected:
    // The index, for derived maps that look entries up by key order (floor and ceiling of an ordered index).
    const Index& GetIndex() const { return m_index; }

    // Indexes the entry just created at the front under `key`, dropping an older entry of the same key
    // without calling `onEvict`, then evicts what exceeds the capacity.
    iterator FinalizePut(const K& key, const EvictCallback& onEvict)
    {
        auto found = m_index.find(key);
        if (found != m_index.end())
        {
            m_entries.erase(found->second);
            found->second = m_entries.begin();
        }
        else
        {
            m_index.emplace(key, m_entries.begin());
        }
        const iterator front = m_entries.begin();
        EvictExcessItems(onEvict);
        // Only a capacity of 0 evicts the entry just put.
        return m_index.empty() ? m_entries.end() : front;
    }

    void EvictExcessItems(const EvictCallback& onEvict)
    {
        while (m_index.size() > m_capacity)
        {
            iterator last = std::prev(m_entries.end());
            if (onEvict)
                onEvict(*last);
            m_index.erase(last->first);
            m_entries.erase(last);
        }
    }

private:
    auto KeyLess() const
    {
        if constexpr (requires { m_index.key_comp(); })
            return m_index.key_comp();
        else
            return std::less<K>();
    }

    uint64_t m_capacity;
    List m_entries;
    Index m_index;
};

template <class K, class V, class Hash = std::hash<K>, class Equal = std::equal_to<K>>
using LruMap = LruMapBase<K, V, std::unordered_map<K, typename std::list<std::pair<K, V>>::iterator, Hash, Equal>>;

template <class K, class V, class Compare = std::less<K>>
using OrderedLruMap = LruMapBase<K, V, std::map<K, typename std::list<std::pair<K, V>>::iterator, Compare>>;
