#pragma once
// The page allocator's face to the engine: which page receives the next block. Every page id below the
// store's page count is in use (tracked by the eviction order, evictable or locked), free (on the
// persisted free list, below the initialised count) or never initialised (at or above it).
//
// Calling order: set the resize helper and the page count provider, Open or OpenForRecovery inside a
// bookkeeping transaction, page operations and Shrink while open, Close. Every call that writes runs
// inside a transaction the engine begins and commits or rolls back.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "BlockStore/Cache/CacheStoreBase.h"

namespace BlockStore
{

class CacheResizeHelper;
using PageDescriptors = std::vector<PageDescriptor>;

class CacheAllocatorBase
{
public:
    virtual ~CacheAllocatorBase() = default;
    virtual void RegisterEvictionHandler(std::function<bool(uint64_t pageId)> handler) = 0;
    // Returns the bookkeeping's stored version (the current one for a new bookkeeping).
    virtual CacheVersion Open(bool reset) = 0;
    virtual std::pair<CacheVersion, CacheStorePageCheckFunction> OpenForRecovery() = 0;
    virtual void Close() = 0;
    virtual void Shrink(uint64_t newPageCount) = 0;
    // Up to `count` pages: free ones first, then never initialised ones, then evicted ones.
    virtual PageDescriptors New(uint64_t count) = 0;
    virtual void Touch(const PageDescriptors& pages) = 0;
    // Frees the pages; returns how many of them were locked.
    virtual uint64_t Delete(const PageDescriptors& pages) = 0;
    // Returns how many pages went from evictable to locked.
    virtual uint64_t Lock(const PageDescriptors& pages) = 0;
    virtual void Unlock(const PageDescriptors& pages) = 0;
    virtual uint64_t GetFreePageCount() const = 0;
    virtual uint64_t GetLockedPageCount() const = 0;
    virtual uint64_t GetEvictablePageCount() const = 0;
    virtual uint64_t GetInitializedPageCount() const = 0;
    virtual void FinalizeUpgrade(uint32_t fromVersion) = 0;
    virtual uint64_t GetLastUsedPageId() const = 0;
    virtual void SetCacheResizeHelper(CacheResizeHelper* helper) = 0;
    virtual void SetCachePageCountProvider(CachePageCountProvider* provider) = 0;
};

} // namespace BlockStore
