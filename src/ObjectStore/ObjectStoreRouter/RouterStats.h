#pragma once
// RouterStats: the router's read statistics, one RouterStoreStats for bucket object reads
// (`objectStore`) and one for reads by URL (`httpStore`). The counters only grow. The scheduler passes
// its back end's answer through unchanged.

#include <cstdint>

struct RouterStoreStats
{
    // Reads served by the direct store, and the bytes they returned.
    uint64_t directGets = 0;
    uint64_t directGetTotalBytes = 0;
    // Reads served by the cache store, the bytes they returned, those handed to the direct store after an
    // object store error, and the hits and misses the cache store flagged.
    uint64_t cacheGets = 0;
    uint64_t cacheGetTotalBytes = 0;
    uint64_t cacheGetFallbacks = 0;
    uint64_t cacheHits = 0;
    uint64_t cacheMisses = 0;

    bool operator==(const RouterStoreStats&) const = default;
};

struct RouterStats
{
    RouterStoreStats objectStore;
    RouterStoreStats httpStore;

    bool operator==(const RouterStats&) const = default;
};
