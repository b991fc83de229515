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

// The exit code a failed running cache reports.
constexpr int CACHE_EXIT_CODE = 129;

} // namespace BlockStore
