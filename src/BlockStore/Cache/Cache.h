#pragma once
// BlockStore::Cache: the disk data cache engine. It owns the cache file store, the bookkeeping (the
// transactional key store and its one transaction), the page allocator with its eviction order, the page
// mapper and the cache id record, and decides at open between opening, recovery, reset and upgrade.
//
//   Open ──> DoOpen ──Opened──────────────────────────────────────────────> open
//              │ NeedsRecovery (first time) ──> Recover ──> DoOpen
//              │ NeedsReset ──> DoClose ──> DoOpen(reset)
//              │ NeedsUpgrade ──> Upgrade ──> DoOpen
//              └ anything else ──> false
//   Close ──> allocator and mapper closed in one transaction (state records saved) ──> store closed
//
// Unrecoverable I/O while open: the engine is the termination policy of the store and of the bookkeeping.
// A failing call puts the engine into the failed state instead of ending the process: the exception
// reaches the caller, nothing more is written (no page, no bookkeeping, no state records, the file is not
// marked closed), later calls fail with a clear error, and the next open recovers.
//
// Page pools: every page a request holds is reserved first, from three counting semaphores whose sizes
// add up to the pages the cache is meant to use:
//
//   available pages  first choice of every reservation, the only source of pinned pages
//   read reserve     what a read cannot get from the available pages (a read never waits)
//   write reserve    what a write cannot get from the available pages (a write may wait for write-back)
//
// Released pages go, in this order, to a shrink waiting for them, to the read reserve and the write
// reserve while they are below their sizes, and to the available pages. A pool with waiters counts as
// having no free pages, so a waiting writer is never overtaken.
//
// Data cache actor only: every call runs on its coroutines; no locks.

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BlockStore/Cache/CacheAllocatorBase.h"
#include "BlockStore/Cache/CacheBase.h"
#include "BlockStore/Cache/CacheCallbacks.h"
#include "BlockStore/Cache/CacheInfo.h"
#include "BlockStore/Cache/CacheMapperBase.h"
#include "BlockStore/Cache/CacheMetaKvHelper.h"
#include "BlockStore/Cache/CachePerformance.h"
#include "BlockStore/Cache/CacheRequests.h"
#include "BlockStore/Cache/CacheServices.h"
#include "BlockStore/Cache/CacheSettings.h"
#include "BlockStore/Cache/CacheStoreBase.h"
#include "BlockStore/Cache/CacheTransaction.h"
#include "BlockStore/Cache/FlushingState.h"
#include "BlockStore/Cache/LostBlocksKvHelper.h"
#include "BlockStore/Cache/PageRegistry.h"
#include "BlockStore/Common/AwaitableBlockRangeGuard.h"
#include "Common/Logger/Logger.h"
#include "KeyStore/MemKeyStore/TerminationPolicy.h"

class ActorRefBase;
class EventTracer;
class Semaphore;
class SingleOperation;
class TransactionKeyStore;

namespace BlockStore
{

class BlockBufferAllocator;
struct Block;
struct PutRequest;
using TruncateRequest = PutRequest;

enum class OpenResult
{
    Opened = 0,
    NeedsRecovery = 1,
    NeedsReset = 2,
    NeedsUpgrade = 3,
    ResetFailed = 4,
};

struct CacheParams
{
    std::shared_ptr<TransactionKeyStore> keyStore;
    std::shared_ptr<CacheTransaction> transaction;
    std::unique_ptr<CacheAllocatorBase> allocator;
    std::unique_ptr<CacheMapperBase> mapper;
    std::shared_ptr<CacheStoreBase> store;
    std::unique_ptr<CacheMetadata> metadata;
    BlockBufferAllocator* blockBufferAllocator = nullptr;
    CacheServices services;
    // The next stage below the cache (the log store).
    std::shared_ptr<ActorRefBase> backend;
    // The "cache" tracer; may be null.
    EventTracer* tracer = nullptr;
    // Told why, when a cache cannot be opened even after recovery; may be empty.
    std::function<void(const std::string& reason)> corruption;
};

class Cache : public CacheBase, public TerminationPolicy, private Logger
{
public:
    // The step by which the cache file grows (the last step ends at the configured size).
    static constexpr uint64_t EXPAND_CHUNK_SIZE = 209715200;

    explicit Cache(CacheParams params);
    ~Cache() override;

    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // True when the cache is open afterwards.
    bool Open(const CacheSettings& settings, const CacheOpenParams& openParams, bool reset);
    void Close();
    bool IsOpen() const { return m_open; }
    bool IsFailed() const { return m_failed.load(); }
    const std::string& GetCacheId() const { return m_settings.id; }
    const CacheSettings& GetSettings() const override { return m_settings; }

    // While open, failures are the engine's to contain (see above).
    bool ShouldTerminate() const override { return m_open; }
    int GetExitCode() const override { return CACHE_EXIT_CODE; }
    bool ContainFailure() const override;
    // Throws unless the cache is open and has not failed.
    void CheckWritable() const;

    // Page pools (see above). The reservations throw InvalidArgumentException "The request is too big to
    // fit in the cache." for an interval longer than the cache file.
    uint64_t TryReserveReadPages(const BlockInterval& blocks) override;
    // May wait for write-back to free pages; throws ObjectStoreInaccessibleException while the object
    // store cannot be reached, or ObjectStoreException "Offline mode - cache full!" when the file has its
    // configured size and write-back cannot run.
    uint64_t AwaitReserveWritePages(const BlockInterval& blocks) override;
    uint64_t TryReservePinnedPages(const BlockInterval& blocks) override;
    void ReleasePages(uint64_t count) override;
    uint64_t CalculateRequiredPages(const BlockInterval& blocks) const;
    // Less than 160 MiB free in the available pages, or 20 MiB in either reserve.
    bool NeedsExpand() const;
    void UnlockAllocatedPage(const PageDescriptor& page);
    // Maps new pages for the blocks of `blocks` that `existing` (in block order) lacks; they are in use
    // through `guard` and inserted into `existing` in block order. Returns the new pages; when the
    // allocator can hand out fewer than asked, the blocks from the first uncovered one on stay unmapped.
    PageDescriptors AddMissingPages(const ExtendedObjectId& id, PageDescriptors* existing, const BlockInterval& blocks,
                                    PagesInUseGuard* guard) override;
    // Unmaps the listed pages where the mapper lets them go and frees them in the allocator.
    void UnmapUnusedPages(const ExtendedObjectId& id, const PageDescriptors& pages) override;
    // Block range locks of an object: the frontend one for the paths from above, the backend one for
    // write-back and the paths that must not run beside it. Both may suspend.
    AwaitableBlockRangeGuard LockFrontend(const ExtendedObjectId& id, const BlockInterval& blocks) override;
    AwaitableBlockRangeGuard LockBackend(const ExtendedObjectId& id, const BlockInterval& blocks) override;
    // Write-back switches; a put limit of 0 (the object store cannot be reached) fails waiting writes.
    void SetBackendPutLimit(uint32_t limit);
    void SetBackendGetLimit(uint32_t limit);
    void EnableBackendWrites();
    void DisableBackendWrites();
    void RejectWaitingWriteIos(std::exception_ptr error);
    static std::exception_ptr CreateOfflineModeException();
    // Throws ObjectStoreInaccessibleException while write-back has a request limit of 0.
    void CheckBackendAccessible() const override;

    struct PoolState
    {
        uint64_t availableFree = 0, availableSize = 0;
        uint64_t readFree = 0, readSize = 0;
        uint64_t writeFree = 0, writeSize = 0;
        bool operator==(const PoolState&) const = default;
    };
    PoolState GetPoolState() const;
    uint64_t GetTotalPages() const override;
    CacheUpdaterBase* GetUpdater() const { return m_updater.get(); }
    std::shared_ptr<ActorRefBase> GetBackend() const override { return m_backend; }
    EventTracer* GetTracer() const override { return m_tracer; }
    BlockBufferAllocator* GetBlockBufferAllocator() const override { return m_blockBufferAllocator; }
    DeferredUpdateHelper* GetUpdateHelper() const override { return m_openParams.updateHelper; }
    FileNodeUpdater* GetFileNodeUpdater() const override { return m_openParams.fileNodeUpdater; }
    // Hands the cache to the corruption handler (when there is one) with the reason.
    void MarkAsCorrupted(const std::string& reason) const;

    // Reads a block-chain request: blocks held in pages from the cache file, the others from the next
    // stage; fills the request's outcome (and its pinned flag for a pin read). No blocks for FETCH_ONLY.
    std::vector<Block> Retrieve(GetRequest* request);
    // Stores a put request's blocks as dirty pages; fills its pinned flag for a pin write.
    void Update(PutRequest* request);
    // Removes the cached blocks behind the new end and stores the new last block.
    void Truncate(TruncateRequest* request);

    // Drops the cached pages of a block range (dirty ones too with RemoveAll); failures are logged and
    // thrown on.
    void InvalidateRange(const FileId& file, const BlockInterval& blocks, InvalidationStrategy strategy) override;
    // A running write-back of a removed page must not mark it clean later.
    void DiscardFlushingPage(const PageDescriptor& page);
    void Unpin(const FileId& file);
    // In rounds of at most 10000 page records, yielding to the actor's other messages between them.
    // InvalidStateException "UnpinAll is already running" while one runs.
    void UnpinAll();
    bool UnpinAllInProgress() const;
    uint64_t GetPinnedPages(const ExtendedObjectId& id) const override;
    void FlushAll();
    void Flush(const VecINodeIds& files);
    bool IsPersistent() const;
    CacheInfo GetCacheInfo() const;
    CachePerformance GetCachePerformance() const override;

    // Counters of the request layer.
    void IncTotalIncomingInvalidations() override;
    void AddTotalWrittenBytes(uint64_t bytes) override;
    void AddBackendWriteTime(uint64_t microseconds) override;
    void IncBackendWrites() override;
    void IncBackendWritesFailed() override;
    void AdjustCacheStoreReads(int64_t delta) override;
    void AdjustCacheStoreWrites(int64_t delta) override;

    // Moves the cache from its size to the configured one: grows the file and the pools, or shrinks the
    // pools (waiting for pages requests give back) and compacts the file. One resize at a time; the last
    // status is returned while closed.
    CacheResizeStatus ApplyConfiguredSize();
    CacheResizeStatus GetLastResizeStatus() const { return m_lastResizeStatus; }
    // Unmaps every evictable page; the file keeps its size.
    void DropCache();
    // Drops every evictable page and shrinks the file to what is used (at least 200 MiB and one page).
    PruneResult PruneCache();
    // The pin path calls it after pinning: a shrink that can no longer succeed gives up.
    void OnPagesPinned() const override;
    void CountDamagedPage(uint64_t pageId, bool dirty) override;
    std::optional<uint32_t> FindLostBlock(const ExtendedObjectId& id, const BlockInterval& blocks) const override;
    void ClearLostBlocks(const ExtendedObjectId& id, const BlockInterval& blocks) override;

    void RemovePages(const ExtendedObjectId& id, const BlockInterval& blocks) override;
    void DoRemovePages(const ExtendedObjectId& id, const BlockInterval& blocks, InvalidationStrategy strategy);
    // Whether the block's bytes agree with the checksum recorded with its page (PageChecksum.h).
    bool CheckPageData(const std::string& checksum, const Block& block) const override;
    // Removes a page whose data failed its check, dirty or not.
    void DiscardCorruptedPage(const PageDescriptor& page) override;
    // The allocator's question: may this page be taken for new data?
    bool OnTryEvictPage(uint64_t pageId);
    // Forces the bookkeeping to the storage device.
    void FlushPageIndex() const override;

    CacheStoreBase& GetStore() const override { return *m_store; }
    CacheAllocatorBase& GetAllocator() const override { return *m_allocator; }
    CacheMapperBase& GetMapper() const override { return *m_mapper; }
    CacheTransactionBase& GetTransaction() const override { return *m_transaction; }
    KeyStore& GetKeyStore() const;
    // Forwarded to the invalidation driver while one runs; nothing otherwise.
    void AddPersistedInvalidation(const FileId& file) override;
    void ProcessPersistedInvalidations() override;
    void AwaitPersistedInvalidations(const std::vector<FileId>& files) override;
    PageRegistry<bool>& GetInUsePages() override { return m_inUsePages; }
    PageRegistry<FlushingState>& GetFlushingPages() override { return m_flushingPages; }
    const PageRegistry<FlushingState>& GetFlushingPages() const override { return m_flushingPages; }
    const Logger& GetLogger() const override { return *this; }
    ResumableActor* GetParent() const override;
    uint64_t GetConsumedCapacity() const override;
    uint64_t GetConfiguredCapacity() const override { return ConfiguredBytes(); }

private:
    static RetrieveParams ToRetrieveParams(const GetRequest* request);
    std::vector<Block> SplitRetrieve(const RetrieveParams& params, unsigned maxPages, RetrieveOutcome* outcome);
    std::vector<Block> DoRetrieve(const RetrieveParams& params, RetrieveOutcome* outcome);
    UpdateOutcome SplitUpdate(const UpdateParams& params, unsigned maxBlocks);
    UpdateOutcome DoUpdate(const UpdateParams& params);
    UpdateOutcome AwaitUpdateRequest(const UpdateParams& params);
    std::unique_ptr<RetrieveRequestBase> MakeRetrieveRequest(const RetrieveParams& params);
    std::unique_ptr<UpdateRequestBase> MakeUpdateRequest(const UpdateParams& params, const BlockInterval& interval);
    void DoInvalidateRange(const FileId& file, const BlockInterval& blocks, InvalidationStrategy strategy);

    uint64_t CurrentPoolPages() const;
    CacheResizeStatus ApplyConfiguredSizeInternal();
    CacheResizeStatus ExpandCache();
    // `available` (when given) gets the free bytes of the disk; unknown space counts as enough.
    bool HasEnoughDiskSpace(uint64_t bytes, uint64_t* available = nullptr) const;
    // Says once, at warning level and in the status, why the cache stays below its configured size.
    void NoteSizeLimit(uint64_t target, uint64_t needed, uint64_t available);
    void ExpandPageReservations(uint64_t newTotal);
    void ExtendAvailablePages(uint64_t count);
    CacheResizeStatus ShrinkCache(uint64_t bytes);
    bool ShrinkPageReservations(uint64_t bytes);
    bool AwaitReducePageReserve(const char* name, uint64_t count, uint64_t& size, Semaphore* pool);
    bool AwaitReduceAvailablePages(uint64_t count);
    // Runs only while the resize operation is held.
    CacheResizeStatus TryCompactCacheUnsafe();
    void TrimCache(uint64_t count);
    uint64_t TryReclaimPages(uint64_t count);
    // Lets a page go unless it is in use; counts into `released` the reservations its delete frees.
    CacheMapperBase::TryUnmapHandler UnmapEvictable(uint64_t& released);
    void OnTryReclaimFinished(const CacheMapperBase::TryUnmapResult& result);
    // A page cleaned or released at or above the compaction watermark lets the compaction go on.
    void OnPageFreedForCompaction(uint64_t pageId);
    uint64_t DropEvictable();

    void SetUpAvailablePages();
    void OnPoolEmpty();
    // Pages given back after the pools were rebuilt belong to pools that no longer exist.
    void ReleasePagesOf(uint64_t generation, uint64_t count);
    Semaphore& RequirePool(const std::unique_ptr<Semaphore>& pool) const;
    uint64_t ConfiguredPages() const;
    uint64_t ConfiguredBytes() const;

    OpenResult DoOpen(bool reset);
    bool Recover();
    void Upgrade(CacheUpgradeHelper* upgradeHelper);
    void HandleUpgrade(CacheUpgradeHelper* upgradeHelper, CacheVersion fromVersion);
    bool ShouldUpgrade(CacheVersion storeVersion, CacheVersion allocatorVersion) const;
    // Marks the blocks a reset dropped as lost (inside the open's transaction) and counts the marks.
    void RecordLostBlocks(const std::vector<LostBlocksKvHelper::LostBlock>& lost);
    std::string SetupCacheId(bool reset);
    std::string GenerateCacheId();
    void PopulateLocalMetadata();
    void DoClose();
    // Allocator and mapper closed in one transaction, then the store. The file is marked closed only when
    // both were open and their state records are saved with that transaction; otherwise their close is
    // rolled back and the file is left as a crash would leave it, so the next open recovers.
    void CloseParts();
    // The bytes of dirty pages in the bookkeeping, whatever state it was left in.
    uint64_t StoredDirtyBytes() const;

    std::shared_ptr<TransactionKeyStore> m_keyStore;
    std::shared_ptr<CacheTransaction> m_transaction;
    std::unique_ptr<CacheAllocatorBase> m_allocator;
    std::unique_ptr<CacheMapperBase> m_mapper;
    std::shared_ptr<CacheStoreBase> m_store;
    std::unique_ptr<CacheMetadata> m_metadata;
    BlockBufferAllocator* m_blockBufferAllocator;
    CacheServices m_services;
    std::shared_ptr<ActorRefBase> m_backend;
    EventTracer* m_tracer;
    std::function<void(const std::string&)> m_corruption;
    std::shared_ptr<CacheUpdaterBase> m_updater;
    std::unique_ptr<CacheInvalidatorBase> m_invalidator;
    PageRegistry<bool> m_inUsePages;
    PageRegistry<FlushingState> m_flushingPages;
    CacheSettings m_settings;
    CacheOpenParams m_openParams;
    CachePerformance m_performance;
    // Pages that failed their check since the open (clean ones dropped, dirty ones lost), and blocks whose
    // only copy was a dirty page the cache lost.
    uint64_t m_damagedPages = 0;
    uint64_t m_damagedDirtyPages = 0;
    std::set<uint64_t> m_damagedDirtyPageIds;
    uint64_t m_lostDirtyBlocks = 0; // the marks the bookkeeping holds
    // Listed when a cache of another id is found, recorded after the reset that drops them.
    std::vector<LostBlocksKvHelper::LostBlock> m_droppedByReset;
    // Why the cache is smaller than configured (empty when it is not).
    std::string m_sizeNote;
    std::unique_ptr<CacheLockManager> m_frontendLocks;
    std::unique_ptr<CacheLockManager> m_backendLocks;
    std::unique_ptr<Semaphore> m_availablePages;
    std::unique_ptr<Semaphore> m_readReserve;
    std::unique_ptr<Semaphore> m_writeReserve;
    uint64_t m_availableSize = 0;
    uint64_t m_readReserveSize = 0;
    uint64_t m_writeReserveSize = 0;
    uint64_t m_poolGeneration = 0;
    // A shrink waiting to take pages out of a pool: released pages go to it first.
    Semaphore* m_pendingReduction = nullptr;
    uint64_t m_pendingReductionOwed = 0;
    // Made by every open attempt: a stopped operation never starts again.
    std::unique_ptr<SingleOperation> m_resizeOperation;
    std::unique_ptr<SingleOperation> m_unpinAllOperation;
    CacheResizeStatus m_lastResizeStatus = CacheResizeStatus::Ok;
    uint64_t m_compactionWatermark = PageDescriptor::UNSET_PAGE;
    uint64_t m_compactionDroppedPins = 0;
    bool m_open = false;
    bool m_allocatorOpen = false;
    bool m_mapperOpen = false;
    mutable std::atomic<bool> m_failed{false};
};

} // namespace BlockStore
