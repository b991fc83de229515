#pragma once
// Builds a persisted cache engine in a location's cache folder: the file "store" and the bookkeeping
// database "meta" (LMDB, unsynced commits) beside it, the transactional store and its transaction, LRU
// eviction under the allocator, the mapper and the cache id record; the engine becomes the termination
// policy of the store and of the bookkeeping. When the database cannot be opened, the error callback hears
// "Failed to open cache data: " and the error, and the error is rethrown.

#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/CacheObserver.h"

namespace BlockStore
{

struct CacheFactoryParams
{
    boost::filesystem::path cacheFolder;
    uint64_t pageSize = 0;
    CacheObserver* observer = nullptr;
    BlockBufferAllocator* blockBufferAllocator = nullptr;
    std::function<void(const std::string&)> onError;
};

std::shared_ptr<Cache> MakePersistentCache(const CacheFactoryParams& params, CacheServices services = {});

// An in-memory cache: the bookkeeping in a memory key store, the pages in one memory image of
// `pageCount` pages; no termination policy.
std::shared_ptr<Cache> MakeMemoryCache(uint64_t pageSize, uint64_t pageCount, CacheObserver* observer,
                                       BlockBufferAllocator* blockBufferAllocator, CacheServices services = {});

} // namespace BlockStore
