#pragma once
// BlockStore::CacheSettings: the settings record the data cache actor owns and the engine copies at each
// open: the page size, the size in bytes and the cache id. The size never falls below MIN_CACHE_PAGES
// pages.

#include <algorithm>
#include <cstdint>
#include <string>

#include "BlockStore/Cache/CacheDefinitions.h"

namespace BlockStore
{

struct CacheSettings
{
    uint64_t pageSize = 0;
    uint64_t size = 0;
    std::string id;
    // The cache lives in memory only (the "Persistence" setting "memory").
    bool inMemory = false;

    void SetSize(uint64_t bytes) { size = std::max(bytes, MIN_CACHE_PAGES * pageSize); }
    uint64_t GetPageCount() const { return pageSize == 0 ? 0 : size / pageSize; }
};

} // namespace BlockStore
