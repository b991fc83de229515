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

    bool operator==(const CacheInfo&) const = default;
};

} // namespace BlockStore
