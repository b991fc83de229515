#pragma once
// BlockStore::CacheBase: the disk data cache engine as the request layer sees it. The read, write,
// truncate, write-back and invalidation request objects, the dirty-page walks and the stale-interval
// question get the engine as a CacheBase and reach its parts, its page pools, its range locks and its
// counters through these operations only; opening, closing and the data cache actor's own calls stay on
// the engine class (Cache.h).
//
// The operations are virtual in this order (the table the request layer is built against):
//
//   persisted invalidations   AddPersistedInvalidation .. AwaitPersistedInvalidations (nothing while closed)
//   accessors                 GetCachePerformance .. GetSettings
//   range locks               LockFrontend, LockBackend
//   page pools                TryReserveReadPages .. ReleasePages, GetPinnedPages
//   pages                     AddMissingPages, RemovePages, UnmapUnusedPages, InvalidateRange
//   counters                  IncTotalIncomingInvalidations .. AdjustCacheStoreWrites
//   the rest                  GetTracer .. OnPagesPinned
//
// Data cache actor only: every call runs on its coroutines; no locks. Calls that reserve, lock or
// invalidate may suspend the calling coroutine.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BlockStore/Cache/CachePerformance.h"
#include "BlockStore/Cache/FlushingState.h"
#include "BlockStore/Cache/PageDescriptor.h"
#include "BlockStore/Cache/PageRegistry.h"
#include "BlockStore/Common/AwaitableBlockRangeGuard.h"
#include "BlockStore/Common/ExtendedObjectId.h"
#include "Common/FileId/FileId.h"

class ActorRefBase;
class EventTracer;
class Logger;
class ResumableActor;

namespace BlockStore
{

class BlockBufferAllocator;
class CacheAllocatorBase;
class CacheMapperBase;
class CacheStoreBase;
class CacheTransactionBase;
class DeferredUpdateHelper;
class FileNodeUpdater;
struct Block;
struct CacheSettings;

using PageDescriptors = std::vector<PageDescriptor>;

enum class InvalidationStrategy
{
    RemoveAll = 0, // clean and dirty pages go
    KeepDirty = 1, // pages with a modification time (dirty pages) stay
};

class CacheBase
{
public:
    using InvalidationStrategy = BlockStore::InvalidationStrategy;
    using FlushingState = BlockStore::FlushingState;

    virtual ~CacheBase() = default;

    // Forwarded to the invalidation driver while the cache is open; nothing otherwise.
    virtual void AddPersistedInvalidation(const FileId& file) = 0;
    virtual void ProcessPersistedInvalidations() = 0;
    virtual void AwaitPersistedInvalidations(const std::vector<FileId>& files) = 0;

    virtual CachePerformance GetCachePerformance() const = 0;
    // The "DataCache" logger.
    virtual const Logger& GetLogger() const = 0;
    // Page count of the cache file.
    virtual uint64_t GetTotalPages() const = 0;
    // While open, the bytes of the pages ever handed out; while closed, the configured size.
    virtual uint64_t GetConsumedCapacity() const = 0;
    // The configured size in bytes (whole pages).
    virtual uint64_t GetConfiguredCapacity() const = 0;
    virtual BlockBufferAllocator* GetBlockBufferAllocator() const = 0;
    virtual CacheTransactionBase& GetTransaction() const = 0;
    virtual CacheStoreBase& GetStore() const = 0;
    virtual CacheAllocatorBase& GetAllocator() const = 0;
    virtual CacheMapperBase& GetMapper() const = 0;
    // The next stage below the cache.
    virtual std::shared_ptr<ActorRefBase> GetBackend() const = 0;
    // The resumable actor running on this thread (the data cache actor); null outside one.
    virtual ResumableActor* GetParent() const = 0;
    // From the open parameters; null while closed or when none was given.
    virtual DeferredUpdateHelper* GetUpdateHelper() const = 0;
    virtual FileNodeUpdater* GetFileNodeUpdater() const = 0;
    // Pages a request is working on; eviction passes them by.
    virtual PageRegistry<bool>& GetInUsePages() = 0;
    // Pages whose write-back runs.
    virtual const PageRegistry<FlushingState>& GetFlushingPages() const = 0;
    virtual PageRegistry<FlushingState>& GetFlushingPages() = 0;
    // The copy taken at open.
    virtual const CacheSettings& GetSettings() const = 0;

    // Block range locks of an object: the frontend one for the paths from above, the backend one for
    // write-back and the paths that must not run beside it.
    virtual AwaitableBlockRangeGuard LockFrontend(const ExtendedObjectId& id, const BlockInterval& blocks) = 0;
    virtual AwaitableBlockRangeGuard LockBackend(const ExtendedObjectId& id, const BlockInterval& blocks) = 0;

    // Page pools: reservations for the pages of an interval, given back through ReleasePages. A read and a
    // pin never wait; a write may wait for write-back.
    virtual uint64_t TryReserveReadPages(const BlockInterval& blocks) = 0;
    virtual uint64_t AwaitReserveWritePages(const BlockInterval& blocks) = 0;
    virtual uint64_t TryReservePinnedPages(const BlockInterval& blocks) = 0;
    virtual void ReleasePages(uint64_t count) = 0;
    virtual uint64_t GetPinnedPages(const ExtendedObjectId& id) const = 0;

    // Maps new pages for the blocks of `blocks` that `existing` (in block order) lacks; they are in use
    // through `guard` and inserted into `existing` in block order. Returns the new pages.
    virtual PageDescriptors AddMissingPages(const ExtendedObjectId& id, PageDescriptors* existing,
                                            const BlockInterval& blocks, PagesInUseGuard* guard) = 0;
    // Removes the cached pages of the range, dirty ones too.
    virtual void RemovePages(const ExtendedObjectId& id, const BlockInterval& blocks) = 0;
    // Unmaps the listed pages where the mapper lets them go and frees them.
    virtual void UnmapUnusedPages(const ExtendedObjectId& id, const PageDescriptors& pages) = 0;
    virtual void InvalidateRange(const FileId& file, const BlockInterval& blocks, InvalidationStrategy strategy) = 0;

    // Counters of the performance record.
    virtual void IncTotalIncomingInvalidations() = 0;
    virtual void AddTotalWrittenBytes(uint64_t bytes) = 0;
    virtual void AddBackendWriteTime(uint64_t microseconds) = 0;
    virtual void IncBackendWrites() = 0;
    virtual void IncBackendWritesFailed() = 0;
    virtual void AdjustCacheStoreReads(int64_t delta) = 0;
    virtual void AdjustCacheStoreWrites(int64_t delta) = 0;

    // The "cache" tracer; may be null.
    virtual EventTracer* GetTracer() const = 0;
    // Forces the bookkeeping to the storage device.
    virtual void FlushPageIndex() const = 0;
    // Whether the block's bytes agree with the checksum recorded with its page (PageChecksum.h): the digest
    // of its aux area and data, or for a page recorded before digests its "tag" aux value (empty when
    // missing). An aux area that does not parse never agrees.
    virtual bool CheckPageData(const std::string& checksum, const Block& block) const = 0;
    // Removes a page whose data failed its check, dirty or not.
    virtual void DiscardCorruptedPage(const PageDescriptor& page) = 0;
    // Throws ObjectStoreInaccessibleException while write-back has a request limit of 0.
    virtual void CheckBackendAccessible() const = 0;
    // The pin path calls it after pinning: a shrink that can no longer succeed gives up.
    virtual void OnPagesPinned() const = 0;
    // A page whose data failed its check: a clean one dropped to be read again from below, or a dirty one
    // whose local changes are lost (counted in the status record).
    virtual void CountDamagedPage(uint64_t pageId, bool dirty) = 0;
    // Blocks whose only copy was a dirty page the cache lost (LostBlocksKvHelper.h): the first of the
    // interval, and the marks' removal when the blocks are written or removed (inside a transaction).
    virtual std::optional<uint32_t> FindLostBlock(const ExtendedObjectId& id, const BlockInterval& blocks) const = 0;
    virtual void ClearLostBlocks(const ExtendedObjectId& id, const BlockInterval& blocks) = 0;
};

} // namespace BlockStore
