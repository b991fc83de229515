#pragma once
// BlockStore::CacheSettings: the settings record the data cache actor owns and the engine copies at each
// open (the "DataCache" settings as they are in effect): the page size, where and whether the cache lives,
// the write-back delays, the page-index flush interval, the resize retry interval, the cache id and the
// size in bytes. The size never falls below MIN_CACHE_PAGES pages.

#include <algorithm>
#include <cstdint>
#include <string>

#include "BlockStore/Cache/CacheDefinitions.h"

namespace BlockStore
{

struct CacheSettings
{
    // The block size of the chain's allocator + its 1024 aux bytes.
    uint64_t pageSize = 0;
    // The cache lives in memory only (the "Persistence" setting "memory").
    bool inMemory = false;
    // Whether the actor's start enables the cache ("Enabled").
    bool enabled = true;
    // Milliseconds a dirty page stays before write-back takes it ("UploadDelay"), and between write-back
    // passes while dirty data is left ("ScheduleUploadInterval").
    uint64_t uploadDelay = 2000;
    uint64_t scheduleUploadInterval = 500;
    // Seconds between flushes of the bookkeeping to disk; 0: never ("PageIndexFlushInterval").
    uint64_t pageIndexFlushInterval = 5;
    // The folder users asked for, and the one in use ("Location", "LocationEffective"); empty: the default.
    std::string location;
    std::string effectiveLocation;
    // Milliseconds before a resize that could not finish is tried again ("RetryResizeInterval").
    uint64_t retryResizeInterval = 10000;
    std::string id;
    uint64_t size = 0;

    void SetSize(uint64_t bytes) { size = std::max(bytes, MIN_CACHE_PAGES * pageSize); }
    uint64_t GetPageCount() const { return pageSize == 0 ? 0 : size / pageSize; }
};

} // namespace BlockStore
