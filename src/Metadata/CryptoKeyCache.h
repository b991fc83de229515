#pragma once
// CryptoKeyCache: the bounded cache of the keys a crypto chain derives, keyed by FileId, over
// PinnableLruMap. Pinned entries (the share roots) neither count against the capacity nor leave; the rest
// leave least recently used first. A hit refreshes an unpinned entry; no operation unpins.
//
// No locks: one thread at a time (the file system actor of the volmark).

#include <cstdint>
#include <utility>

#include "Common/FileId/FileId.h"
#include "Common/Utils/PinnableLruMap.h"

template <class T> class CryptoKeyCacheBase
{
public:
    virtual ~CryptoKeyCacheBase() = default;
    // Copies the value into `out` and refreshes it; false (and `out` untouched) when absent.
    virtual bool TryGetCryptoKey(const FileId& id, T* out) const = 0;
    virtual void PutCryptoKey(const FileId& id, const T& value, bool pin) = 0;
};

template <class T> class CryptoKeyCache : public CryptoKeyCacheBase<T>
{
public:
    explicit CryptoKeyCache(uint64_t capacity) : m_map(capacity) {}

    bool TryGetCryptoKey(const FileId& id, T* out) const override
    {
        const T* found = Find(id);
        if (found == nullptr)
            return false;
        *out = *found;
        return true;
    }
    // The cached value in place (refreshed as by TryGetCryptoKey), or nullptr; valid until the next put.
    const T* Find(const FileId& id) const { return m_map.TryGet(id); }
    void PutCryptoKey(const FileId& id, const T& value, bool pin) override { m_map.Put(id, value, pin); }
    // The same, taking the value over.
    void PutCryptoKey(const FileId& id, T&& value, bool pin) { m_map.Put(id, std::move(value), pin); }

    bool IsPinned(const FileId& id) const { return m_map.IsPinned(id); }
    bool Contains(const FileId& id) const { return m_map.Contains(id); }
    uint64_t Size() const { return m_map.Size(); }
    uint64_t GetCapacity() const { return m_map.GetCapacity(); }

private:
    // A hit refreshes the entry's place, which the const lookup of the chain may do.
    mutable PinnableLruMap<FileId, T> m_map;
};
