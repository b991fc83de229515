#pragma once
// BlockStore::BlockMemCache: recently used file blocks in process memory, least recently used evicted
// first under a capacity counted in blocks. A plain object of the memory cache stage, used only by the
// owning actor's coroutines (no call suspends, nothing is locked).
//
//   recency list [most recent] ... [least recent]  +  hash index BlockMemCachePage -> list position
//
// Capacity for a size S > 0 and block size B: ceil(S / B) = (S - 1) / B + 1 blocks, at least one; a
// capacity that does not fit in 32 bits throws boost::numeric::positive_overflow before anything changes.
// Size 0: no map, the cache is disabled. Get on a hit makes the entry most recent and increments its read
// count (the first Get after a Put reports 1). Put replaces an entry of the same key (read count 0 again,
// most recent) and evicts from the back while the entries exceed the capacity.
//
// A pointer returned by Get or Put points into the cache and stays valid only until the next call that
// changes it (Put, an invalidation, Stop, ResetInternal): copy the block before suspending.
//
// Every Get, Put and invalidation records an event on the "FileStoreCache" tracer while it is on: (time,
// operation name, (file id, snapshot id)[, block index]).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "BlockStore/Common/Block.h"
#include "BlockStore/Common/ExtendedObjectId.h"
#include "BlockStore/Common/GetRequest.h"
#include "Common/Utils/LruMap.h"
#include "Common/Utils/NumericUtils.h"

class EventTracer;

namespace BlockStore
{

struct BlockMemCachePage
{
    FileId fileId;
    uint32_t snapshotId = LIVE_SNAPSHOT_ID;
    uint32_t blockIndex = 0;

    bool operator==(const BlockMemCachePage& other) const
    {
        return fileId == other.fileId && snapshotId == other.snapshotId && blockIndex == other.blockIndex;
    }
    bool operator<(const BlockMemCachePage& other) const
    {
        if (fileId != other.fileId)
            return fileId < other.fileId;
        if (snapshotId != other.snapshotId)
            return snapshotId < other.snapshotId;
        return blockIndex < other.blockIndex;
    }

    // Inline: every block of a read is looked up by it.
    struct Hash
    {
        size_t operator()(const BlockMemCachePage& page) const noexcept
        {
            uint64_t seed = page.fileId.ToExternal().value;
            seed = BoostHashCombineUint32(seed, page.snapshotId);
            seed = BoostHashCombineUint32(seed, page.blockIndex);
            return static_cast<size_t>(seed);
        }
    };
};

class BlockMemCache
{
public:
    struct CacheEntry
    {
        Block block;
        int32_t readCount = 0;
    };

    explicit BlockMemCache(uint64_t blockSize);
    ~BlockMemCache();
    BlockMemCache(const BlockMemCache&) = delete;
    BlockMemCache& operator=(const BlockMemCache&) = delete;

    // InvalidStateException "Already running!" when enabled already.
    void Start(uint64_t sizeBytes);
    void Stop();
    bool IsEnabled() const { return m_map != nullptr; }
    // A new empty map of the size's capacity (none for 0); the old map and its blocks go.
    void ResetInternal(uint64_t sizeBytes);
    uint32_t Capacity() const;

    const Block* Get(const ExtendedObjectId& id, uint32_t blockIndex, int32_t* readCount = nullptr);
    // Null when disabled (the block is left untouched).
    const Block* Put(const ExtendedObjectId& id, uint32_t blockIndex, Block&& block);
    void InvalidateFile(const ExtendedObjectId& id);
    void InvalidateRange(const ExtendedObjectId& id, const BlockInterval& range);
    void InvalidateBlocks(const ExtendedObjectId& id, const std::vector<uint32_t>& blockIndexes);

    size_t GetEntryCount() const { return m_map ? static_cast<size_t>(m_map->Size()) : 0; }
    // Visits the entries from most to least recently used (tests and diagnostics).
    void ForEach(const std::function<void(const BlockMemCachePage&, const CacheEntry&)>& visit) const;

private:
    using Map = LruMap<BlockMemCachePage, CacheEntry, BlockMemCachePage::Hash>;

    uint64_t ComputeCapacity(uint64_t sizeBytes) const;
    template <class... Args> void TraceEvent(const char* operation, const ExtendedObjectId& id, const Args&... args);
    template <class... Args> void TraceEventNow(const char* operation, const ExtendedObjectId& id, const Args&... args);

    uint64_t m_blockSize;
    EventTracer* m_tracer;
    std::unique_ptr<Map> m_map;
};

} // namespace BlockStore
