#pragma once
// The vocabulary the prefetch manager, the prefetchers and the prefetcher stage share.
//
//   PrefetcherType        1 Object (sequential reading of one object), 2 Directory (siblings of a file)
//   PrefetchDestination   0 Data (fetch-only into the data cache, no key), 1 Memory (with the object's key,
//                         so that the memory cache keeps the blocks)
//   PrefetchRange         one prefetch IO as a prefetcher asks for it; `overlap` marks a memory IO whose
//                         blocks all belong to data IOs in flight (not counted against the IO budget)
//   IoPrefetchContext     the parent directory of a client get's object and that directory's files
//   PrefetchProductivity  six counters that add up field by field
//   PrefetchOutcome       what a prefetch IO reports: the cached flags and four counters of its outcome

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BlockStore/Common/ExtendedObjectId.h"
#include "BlockStore/Common/GetRequest.h"

namespace BlockStore
{

enum class PrefetcherType : uint8_t
{
    Object = 1,
    Directory = 2,
};

enum class PrefetchDestination : uint8_t
{
    Data = 0,
    Memory = 1,
};

struct PrefetchRange
{
    ExtendedObjectId objectId;
    BlockInterval blocks;
    PrefetchDestination destination = PrefetchDestination::Data;
    bool overlap = false;
};

using FileIdList = std::vector<FileId>;

struct IoPrefetchContext
{
    ExtendedObjectId directoryId;
    std::shared_ptr<FileIdList> directoryFiles;
};

struct PrefetchProductivity
{
    uint64_t productivePrefetches = 0;
    uint64_t productiveBytes = 0;
    uint64_t unproductivePrefetches = 0;
    uint64_t unproductiveBytes = 0;
    uint64_t totalBytes = 0;
    uint64_t totalPrefetches = 0;

    PrefetchProductivity& operator+=(const PrefetchProductivity& other)
    {
        productivePrefetches += other.productivePrefetches;
        productiveBytes += other.productiveBytes;
        unproductivePrefetches += other.unproductivePrefetches;
        unproductiveBytes += other.unproductiveBytes;
        totalBytes += other.totalBytes;
        totalPrefetches += other.totalPrefetches;
        return *this;
    }
};

struct PrefetchOutcome
{
    std::vector<uint8_t> cachedFlags;
    uint64_t cachedBlocks = 0;
    uint64_t fetchedBlocks = 0;
    uint64_t cachedBytes = 0;
    uint64_t fetchedBytes = 0;
};

// The new data prefetch horizon in bytes, handed to live prefetchers when the IO budget changes.
struct PrefetcherRuntimeConfig
{
    uint64_t prefetchHorizon = 0;
};

// The monotonic clock in nanoseconds, as the manager reads it (replaceable for tests).
using PrefetchClock = std::function<int64_t()>;

} // namespace BlockStore
