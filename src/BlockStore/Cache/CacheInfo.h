#pragma once
// BlockStore::CacheInfo: the status record of the data cache. The engine fills it while open; closed, every
// field is false, 0 or empty.

#include <cstdint>
#include <string>

namespace BlockStore
{

struct CacheInfo
{
    bool enabled = false;
    bool backendWritesEnabled = false;
    uint64_t pageSize = 0;
    // 80 % of the configured size, computed in single precision as the record always was.
    uint64_t maxPinnableSize = 0;
    uint64_t maxConfiguredSize = 0;
    // Pool sizes in pages (sizes, not free counts).
    uint64_t readReserve = 0;
    uint64_t writeReserve = 0;
    uint64_t availablePages = 0;
    uint64_t totalPages = 0;
    std::string cacheId;
    bool backendWritesUnpaused = false;
    // Pages whose data failed its check: clean ones (dropped, their blocks read again from below) and dirty
    // ones (their local changes are lost; reads of their blocks fail); blocks whose only copy was a dirty
    // page the cache lost (a cache dropped for another id, a lost cache folder).
    uint64_t damagedPages = 0;
    uint64_t damagedDirtyPages = 0;
    uint64_t lostDirtyBlocks = 0;
    // Why the cache is smaller than configured; empty when it is not.
    std::string sizeNote;

    bool operator==(const CacheInfo&) const = default;
};

} // namespace BlockStore
