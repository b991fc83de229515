#pragma once
// BlockStore::PrefetcherConfig: the static configuration of the prefetchers. No setting of the
// configuration framework feeds it; the prefetcher stage sets the block size and the manager rewrites the
// data prefetch horizon from the IO budget.
//
//   prefetcherTypes            [Object, Directory]   kinds run for each get, in this order
//   maxPrefetchers             64                    live prefetchers; also each lookup cache's capacity
//   maxPrefetchIos             64                    initial IO budget
//   iosPerPrefetcher           1                     ranges per turn, and free slots needed for a turn
//   inactivityTimeoutMs        30000                 idle time before a prefetcher (or a directory's read
//                                                    file) is forgotten; minimum interval of idle sweeps
//   dataPrefetchHorizon        64 MiB                how far a data prefetcher may run ahead
//   dataHorizonFactor          4                     budget multiplier of the data horizon; its divisor
//                                                    while no get of the object is in flight
//   memPrefetchHorizon         8 MiB                 how far a memory prefetcher runs ahead; where the data
//                                                    part of a combined prefetcher starts; 0: no combined
//   dataSequentialitySteps     4, memSequentialitySteps 1
//   directoryFileBytes         256 KiB               prefetched from the start of each sibling
//   directoryMaxPrefetch       64, directoryMinFilesAccessed 3, directoryGrowthRate 0.25
//   maxDirectoryFiles          1000
//   blockSize                  0                     must be set before any prefetcher is made
//
// Byte sizes become block counts in single precision: ceil(float(bytes) / float(blockSize)).

#include <cstdint>
#include <vector>

#include "BlockStore/Prefetcher/PrefetcherTypes.h"

namespace BlockStore
{

struct PrefetcherConfig
{
    static const std::vector<PrefetcherType> ALL_PREFETCHER_TYPES;
    static const PrefetcherConfig DEFAULT_CONFIG;

    std::vector<PrefetcherType> prefetcherTypes = {PrefetcherType::Object, PrefetcherType::Directory};
    uint32_t maxPrefetchers = 64;
    uint32_t maxPrefetchIos = 64;
    uint32_t iosPerPrefetcher = 1;
    uint64_t inactivityTimeoutMs = 30000;
    uint64_t dataPrefetchHorizon = 64ull << 20;
    uint16_t dataHorizonFactor = 4;
    uint64_t memPrefetchHorizon = 8ull << 20;
    uint16_t dataSequentialitySteps = 4;
    uint16_t memSequentialitySteps = 1;
    uint64_t directoryFileBytes = 256ull << 10;
    uint32_t directoryMaxPrefetch = 64;
    uint32_t directoryMinFilesAccessed = 3;
    double directoryGrowthRate = 0.25;
    uint32_t maxDirectoryFiles = 1000;
    uint64_t blockSize = 0;

    // ceil(float(bytes) / float(blockSize)) as an unsigned 32-bit count.
    uint32_t BlocksOf(uint64_t bytes) const;
};

} // namespace BlockStore
