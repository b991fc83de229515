#pragma once
// The metadata cache's counters as far as the metadata store reports them (its statistics and GetInfo).

#include <cstdint>

struct MetaStoreCachePerf
{
    uint64_t fetches = 0;
    uint64_t failedFetches = 0;
    uint64_t prefetches = 0;
    uint64_t failedPrefetches = 0;
    uint64_t fetchedRanges = 0;
    uint64_t prefetchedRanges = 0;
    uint64_t fetchedRangesTime = 0;
    uint64_t prefetchedRangesTime = 0;
    uint64_t fetchedKeys = 0;
    uint64_t prefetchedKeys = 0;
    uint64_t hits = 0;
    uint64_t staleMetaEvictions = 0;
    uint64_t evictedKeys = 0;
    uint64_t evictedRanges = 0;
    uint64_t evictionTime = 0;
    uint64_t maxCacheSize = 0;
    uint64_t currentCacheSize = 0;
    uint64_t pinnedRangesCount = 0;
    uint64_t totalRangesCount = 0;
    uint64_t pinnedRangesLimit = 0;
};
