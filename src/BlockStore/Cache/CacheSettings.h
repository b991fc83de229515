#pragma once
// BlockStore::CacheSettings: the settings record the data cache actor owns and the engine copies at each
// open: the page size, the size in bytes, the cache id and the write-back delays. The size never falls below
// MIN_CACHE_PAGES pages.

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
    // Milliseconds a dirty page stays before write-back takes it ("UploadDelay"), and between write-back
    // passes while dirty data is left ("ScheduleUploadInterval").
    uint64_t uploadDelay = 2000;
    uint64_t scheduleUploadInterval = 500;

    void SetSize(uint64_t bytes) { size = std::max(bytes, MIN_CACHE_PAGES * pageSize); }
    uint64_t GetPageCount() const { return pageSize == 0 ? 0 : size / pageSize; }
};

} // namespace BlockStore
