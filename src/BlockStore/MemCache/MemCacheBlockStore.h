#pragma once
// BlockStore::MemCacheBlockStore: the top stage of the block chain. It answers reads from the block memory
// LRU as far as it can and passes everything else down to the next stage's actor. Not an actor: the file
// store actor owns it and calls it from its own coroutines (the owner is used for awaits and range locks).
//
//   Get(r):  prefetch while prefetch-to-memory is off -> FETCH_ONLY is set on r
//            FETCH_ONLY: a copy goes down, its outcome is merged, no blocks come back, the LRU is untouched
//            otherwise:  GetCached (the run of cached blocks from r's first block) + FetchAndFillCache of
//                        the rest in one request; the result is copies, in block order
//   FetchAndFillCache(r): locks [r) of the object (range lock) -- a fetch that found it locked looks into
//            memory again first -- awaits the downstream Get, counts, merges the outcome, copies the blocks
//            for the caller (none for a prefetch) and moves the fetched blocks into the LRU; with the LRU
//            off the caller gets the fetched blocks themselves
//   Put(r):  copies the last block while still plain, puts down, then (also on failure) drops the put
//            block ids, and on success keeps the copy
//   Truncate(r) drops [first block, 0xFFFFFFFF); Delete drops the file; Flush and FlushAll only pass down
//
// A fetch never fills blocks that a put, truncate, delete or InvalidateCachedFiles dropped while the fetch
// was in flight: those blocks may be newer below than what the fetch read, and the file store does not
// lock reads against writes.
//
// Pointers in a CachedResult point into the LRU: use them before the next suspension or LRU change.
// Only the owner's coroutines use the stage; nothing is locked.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/Common/RangeLock.h"
#include "BlockStore/MemCache/BlockMemCache.h"
#include "BlockStore/MemCache/MemCacheControl.h"
#include "Settings/Setting.h"

class ResumableActor;

namespace BlockStore
{

// The blocks of one memory hit: a read asks for a few blocks, which then take no heap allocation.
using CachedBlockList = boost::container::small_vector<const Block*, 16>;

struct CachedResult
{
    // The contiguous run of cached blocks from the first requested one, in order; they point into the LRU.
    CachedBlockList blocks;
    // The rest of the interval; absent when memory covered it.
    std::unique_ptr<GetRequest> remainingRequest;
    // At least one block was read for the first time since it was stored.
    bool firstRead = false;
};

class MemCacheBlockStore : public BlockStoreBase, public MemCacheControl
{
public:
    using BlockVector = std::vector<Block>;
    struct CachedBlocks
    {
        CachedBlockList blocks;
        bool firstRead = false;
    };

    MemCacheBlockStore(ResumableActor* owner, std::shared_ptr<ActorRefBase> downstream, uint64_t blockSize);
    ~MemCacheBlockStore() override;

    // BlockStoreBase
    void Put(PutRequest* request) override;
    std::vector<Block> Get(GetRequest* request) override;
    void Truncate(TruncateRequest* request) override;
    void Delete(const FileId& fileId) override;
    void FlushAll() override;
    void Flush(const VecINodeIds& fileIds) override;

    // MemCacheControl
    MemCachePerformance GetMemCachePerformance() override { return m_performance; }
    void SetMemCacheEnabled(bool enabled) override;

    // 0: no limit; takes effect at the next size change.
    void SetMemCacheSizeLimit(uint64_t bytes) { m_sizeLimit = bytes; }
    // Sets both prefetch allowed and prefetch to memory; false keeps "MemCachePrefetch" from turning it on.
    void SetMemCachePrefetch(bool enabled);
    // "MemCacheSize" (u64 bytes; a new value restarts the LRU, 0 switches it off) and "MemCachePrefetch".
    void ApplyConfig(const Config::SettingList& settings);
    void LogMemCacheStatus() const;
    void OnStop();
    // Drops the cached live blocks of the files; no downstream call.
    void InvalidateCachedFiles(const VecINodeIds& fileIds);

    CachedResult GetCached(GetRequest* request, bool afterLock);
    std::vector<Block> FetchAndFillCache(GetRequest* request);

    uint64_t GetMemCacheSize() const { return m_memCacheSize; }
    bool IsPrefetchToMemory() const { return m_prefetchToMemory; }
    const BlockMemCache& GetCache() const { return m_cache; }
    // For filling the LRU directly (benchmarks).
    BlockMemCache& GetMutableCache() { return m_cache; }

private:
    // A downstream fetch in flight, and the blocks dropped from memory meanwhile.
    struct InflightFetch
    {
        ExtendedObjectId id;
        std::vector<BlockInterval> dropped;
        bool IsDropped(uint32_t block) const;
    };
    class InflightRegistration;
    class GetRequestPerfScope;

    std::vector<Block> DoGet(GetRequest* request);
    std::vector<Block> DoFetchOnly(GetRequest* request);
    CachedBlocks GetCachedBlocks(GetRequest* request);
    std::vector<Block> FetchFromDownstream(GetRequest* request);
    void FillCache(const ExtendedObjectId& id, std::vector<Block>& fetched, const InflightFetch& fetch);
    void AppendFetchedBlocks(std::vector<Block>* result, const std::vector<Block>& fetched) const;
    void FillCachedOutcome(GetRequest* request, const CachedBlockList& blocks) const;
    void FillOverlappingPrefetchOutcome(GetRequest* request, uint32_t count);
    void OnGetCompleted(const GetRequest& request, uint64_t blocks, bool locked);
    static void FillOutcomeFromDownstreamRequest(const GetRequest& downstream, GetRequest* upstream);

    void DropBlocks(const ExtendedObjectId& id, const std::vector<uint32_t>& blocks);
    void DropRange(const ExtendedObjectId& id, const BlockInterval& range);
    void DropFile(const ExtendedObjectId& id);

    ResumableActor* m_owner;
    std::shared_ptr<ActorRefBase> m_downstream;
    uint64_t m_memCacheSize = 0;
    bool m_prefetchToMemory = false;
    uint64_t m_sizeLimit = 0;
    bool m_prefetchAllowed = true;
    uint64_t m_blockSize;
    BlockMemCache m_cache;
    MemCachePerformance m_performance;
    RangeLockManager<unsigned int> m_locks;
    std::list<InflightFetch> m_inflight;
};

} // namespace BlockStore
