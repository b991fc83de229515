#pragma once
// ResolverPerformance: the path resolver's counters. A plain value.
//
//   cacheHits            directory lookups answered from the cache
//   cacheInserts         directory paths resolved by walking and then inserted
//   cacheEntriesDropped  cache entries removed because they lay under a deleted or moved path
//   cacheResets          whole-cache clears
//   traverseFailures     directory walks that did not find the directory

#include <cstdint>

struct ResolverPerformance
{
    uint64_t cacheHits = 0;
    uint64_t cacheInserts = 0;
    uint64_t cacheEntriesDropped = 0;
    uint64_t cacheResets = 0;
    uint64_t traverseFailures = 0;

    bool operator==(const ResolverPerformance& other) const = default;
};
