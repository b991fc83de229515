#pragma once
// A coroutine mutex per key: an entry exists exactly while its key is held or awaited.
//
//   auto guard = m_locks.AwaitLock(fileId);   // released when the guard goes
//
// Used only by the owner's coroutines; nothing is locked.

#include <memory>
#include <unordered_map>
#include <utility>

#include "Actors/Mutex.h"
#include "Actors/MutexNotLockedException.h"
#include "Common/Exception/Exception.h"

class ResumableActor;

template <class K> class MutexMap;

template <class K> class MutexMapGuard
{
public:
    MutexMapGuard() = default;
    MutexMapGuard(K key, MutexMap<K>* map) : m_key(std::move(key)), m_map(map) {}
    MutexMapGuard(MutexMapGuard&& other) noexcept : m_key(std::move(other.m_key)), m_map(other.m_map)
    {
        other.m_map = nullptr;
    }
    MutexMapGuard& operator=(MutexMapGuard&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_key = std::move(other.m_key);
            m_map = other.m_map;
            other.m_map = nullptr;
        }
        return *this;
    }
    MutexMapGuard(const MutexMapGuard&) = delete;
    MutexMapGuard& operator=(const MutexMapGuard&) = delete;
    // Never lets an exception out.
    ~MutexMapGuard() { Release(); }

    void Release() noexcept
    {
        if (!m_map)
            return;
        MutexMap<K>* map = m_map;
        m_map = nullptr;
        try
        {
            map->ReleaseLock(m_key);
        }
        catch (...)
        {
        }
    }

private:
    K m_key{};
    MutexMap<K>* m_map = nullptr;
};

template <class K> class MutexMap
{
public:
    explicit MutexMap(ResumableActor* owner) : m_owner(owner) {}

    MutexMapGuard<K> AwaitLock(const K& key)
    {
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            it = m_entries.emplace(key, std::make_unique<Mutex>(m_owner)).first;
        Mutex* mutex = it->second.get();
        try
        {
            mutex->AwaitLock();
        }
        catch (...)
        {
            EraseIfFree(key);
            throw;
        }
        return MutexMapGuard<K>(key, this);
    }

    // Unlocks the key's mutex and removes the entry when nobody took it over. MutexNotLockedException
    // when the key has no entry.
    void ReleaseLock(const K& key)
    {
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            throw MakeExceptionWrapper(MutexNotLockedException(), __PRETTY_FUNCTION__, "Actors/MutexMap", __LINE__);
        it->second->Unlock();
        if (!it->second->IsLocked())
            m_entries.erase(it);
    }

    bool Contains(const K& key) const { return m_entries.count(key) != 0; }
    size_t Size() const { return m_entries.size(); }

private:
    void EraseIfFree(const K& key)
    {
        auto it = m_entries.find(key);
        if (it != m_entries.end() && !it->second->IsLocked() && it->second->GetWaiterCount() == 0)
            m_entries.erase(it);
    }

    std::unordered_map<K, std::unique_ptr<Mutex>> m_entries;
    ResumableActor* m_owner;
};
