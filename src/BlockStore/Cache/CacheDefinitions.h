#pragma once
// The constants of the disk data cache: format versions, the smallest page count, the exit code of a
// failed running cache.

#include <cstdint>

namespace BlockStore
{

// Format version of the cache file and of its bookkeeping.
//   1  oldest: the header's page count is trusted as it is
//   2  the header's page count is checked against the file length at open
//   3  no pinned-page records yet
//   4  current
//   5+ newer than this program: refused
using CacheVersion = uint32_t;

constexpr CacheVersion CURRENT_CACHE_VERSION = 4;

// A cache file never has fewer pages than this.
constexpr uint64_t MIN_CACHE_PAGES = 4;

// The outcome of a resize, which tells the data cache actor whether to try again later.
enum class CacheResizeStatus
{
    Ok = 0,
    Shrinking = 1,   // a shrink runs
    RetryShrink = 2, // pinned data or an unreachable object store stopped a shrink: retry later
    Compact = 3,     // the pools have their size; pages at the end of the file are still in use
    NoSpace = 4,     // too little disk space (or a failed growth): retry later
};

// What a prune left: the pages it took from the file, the file's page count, the page size.
struct PruneResult
{
    uint64_t pagesReclaimed = 0;
    uint64_t newTotalPages = 0;
    uint64_t pageSize = 0;
    bool operator==(const PruneResult&) const = default;
};

// The exit code a failed running cache reports.
constexpr int CACHE_EXIT_CODE = 129;

} // namespace BlockStore
