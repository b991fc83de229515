#pragma once
// BlockStore::CachePerformance: the engine's performance record. The first 37 fields are running counters
// kept by the engine on the data cache actor's coroutines (plain integers); the last 9 are read from the
// engine's parts when the record is taken. Times are in microseconds.
//
//   read group         totalBytesRead .. outstandingReads       reads from above
//   prefetch group     prefetchBytes .. outstandingPrefetches   the same ten counters for prefetch reads
//   writes             totalBytesWritten .. totalBackendWriteTime
//   pins and resizes   totalPins .. compactions
//   outstanding        outstandingWrites (always 0), outstandingStoreReads, outstandingStoreWrites
//   snapshot           outstandingBackendWrites .. pinnedPages

#include <cstdint>

namespace BlockStore
{

// The ten counters of one group of reads, in their order.
struct CacheReadCounters
{
    uint64_t bytesRead = 0;
    uint64_t bytesHit = 0;
    uint64_t bytesMissed = 0;
    uint64_t reads = 0;
    uint64_t hits = 0;
    uint64_t misses = 0;
    uint64_t readTime = 0;
    uint64_t hitTime = 0;
    uint64_t missTime = 0;
    uint64_t outstanding = 0;
    bool operator==(const CacheReadCounters&) const = default;
};

struct CachePerformance
{
    // totalBytesRead, totalBytesHit, totalBytesMissed, totalReads, totalHits, totalMisses, totalReadTime,
    // totalHitTime, totalMissTime, outstandingReads
    CacheReadCounters read;
    // prefetchBytes, -, -, prefetches, -, -, prefetchTime, -, -, outstandingPrefetches
    CacheReadCounters prefetch;
    uint64_t totalBytesWritten = 0;
    uint64_t totalBytesWrittenBackend = 0;
    uint64_t totalWrites = 0;
    uint64_t totalBackendWrites = 0;
    uint64_t failedBackendRequests = 0;
    uint64_t invalidateRequests = 0;
    uint64_t invalidatedRanges = 0;
    uint64_t totalWriteTime = 0;
    uint64_t totalBackendWriteTime = 0;
    uint64_t totalPins = 0;
    uint64_t totalUnpins = 0;
    uint64_t totalFailedPins = 0;
    uint64_t resizeRequests = 0;
    uint64_t compactions = 0;
    uint64_t outstandingWrites = 0;
    uint64_t outstandingStoreReads = 0;
    uint64_t outstandingStoreWrites = 0;

    uint64_t outstandingBackendWrites = 0;
    uint64_t backendWritesLimit = 0;
    uint64_t outstandingInvalidations = 0;
    uint64_t persistedInvalidations = 0;
    int64_t dirtyBytes = 0;
    int64_t cachedBytes = 0;
    uint64_t usedPages = 0;
    uint64_t initializedPages = 0;
    uint64_t pinnedPages = 0;

    bool operator==(const CachePerformance&) const = default;
};

} // namespace BlockStore
