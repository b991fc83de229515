#pragma once
// BlockStore::MemCacheControl: the memory cache stage's control interface (served by the file store actor,
// which forwards to its stage), and the stage's counters.

#include <cstdint>

namespace BlockStore
{

// Never reset. Byte counters are nominal: blocks times the block size.
struct MemCachePerformance
{
    uint64_t hitBlocks = 0;
    uint64_t hitBytes = 0;
    uint64_t missBlocks = 0;
    uint64_t missBytes = 0;
    uint64_t memCachePuts = 0;
    uint64_t prefetchBlocks = 0;
    uint64_t prefetchBytes = 0;
    uint64_t outstandingPrefetches = 0;
    uint64_t outstandingPrefetchesFO = 0;
    uint64_t missAfterLock = 0;
    uint64_t hitAfterLock = 0;
    uint64_t prefMissAfterLock = 0;
    uint64_t prefHitAfterLock = 0;
};

class MemCacheControl
{
public:
    virtual ~MemCacheControl() = default;
    virtual MemCachePerformance GetMemCachePerformance() = 0;
    virtual void SetMemCacheEnabled(bool enabled) = 0;
};

} // namespace BlockStore
