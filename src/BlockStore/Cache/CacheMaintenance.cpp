// The engine's invalidation, truncation, unpinning, flushing and status.

#include "Actors/ResumableActor.h"
#include "Actors/SingleOperation.h"
#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/CacheRequests.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "BlockStore/Common/PutRequest.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"

namespace BlockStore
{

namespace
{
constexpr uint64_t UNPIN_ROUND_RECORDS = 10000;
constexpr uint32_t WHOLE_FILE_END = 4294967295u;
} // namespace

void Cache::InvalidateRange(const FileId& file, const BlockInterval& blocks, InvalidationStrategy strategy)
{
    if (blocks.IsEmpty())
        return;
    try
    {
        DoInvalidateRange(file, blocks, strategy);
    }
    catch (const InternalErrorException& e)
    {
        LOG_ERROR(*this, "InternalErrorException: ", GetExceptionInnerWhat(e));
        LOG_ERROR(*this, "*** ", GetExceptionMessage(std::current_exception()));
        throw;
    }
    catch (const std::exception&)
    {
        LOG_ERROR(*this, "*** ", GetExceptionMessage(std::current_exception()));
        throw;
    }
}

void Cache::DoInvalidateRange(const FileId& file, const BlockInterval& blocks, InvalidationStrategy strategy)
{
    VELOR_PROFILE_FUNCTION();
    CheckWritable();
    const ExtendedObjectId id(file);
    // Waits for running reads, writes and write-backs of the range, and keeps new ones out meanwhile.
    auto frontend = LockFrontend(id, blocks);
    auto backend = LockBackend(id, blocks);
    DoRemovePages(id, blocks, strategy);
    LOG_DEBUG(*this, "Cache invalidated ", file, ":(", blocks.begin, ", ", blocks.end, ")");
    ++m_performance.invalidatedRanges;
}

void Cache::DiscardFlushingPage(const PageDescriptor& page)
{
    const FlushingState state = m_flushingPages.Get(page.pageId);
    if (state == FlushingState::Flushing || state == FlushingState::FlushingModified)
        m_flushingPages.Set(page.pageId, FlushingState::FlushingDiscarded);
}

void Cache::Truncate(TruncateRequest* request)
{
    if (request->HasFlag(PutRequest::PIN_BLOCKS))
        VELOR_THROW(InvalidArgumentException("pin blocks when truncating"));
    if (request->blocks.empty())
        VELOR_THROW(InvalidArgumentException("A truncate carries the block holding the new end of the file"));
    CheckWritable();
    ++m_performance.outstandingStoreWrites;
    struct Outstanding
    {
        uint64_t& counter;
        ~Outstanding() { --counter; }
    } outstanding{m_performance.outstandingStoreWrites};
    TruncateParams params{request->fileId, std::move(request->blocks.front())};
    if (!m_services.makeTruncateRequest)
        VELOR_THROW(InvalidStateException("The data cache has no truncate requests."));
    m_services.makeTruncateRequest(*this, std::move(params))->AwaitExecute();
}

void Cache::Unpin(const FileId& file)
{
    CheckWritable();
    const ExtendedObjectId id(file);
    auto lock = LockFrontend(id, {0, WHOLE_FILE_END});
    uint64_t count = 0, dirty = 0;
    PageDescriptors unlocked;
    {
        TransactionScope scope(*m_transaction);
        m_mapper->UnpinPages(file,
                             [&](const PageDescriptor& page, bool isDirty)
                             {
                                 ++count;
                                 // A dirty page stays locked until write-back has cleaned it.
                                 if (isDirty)
                                     ++dirty;
                                 else
                                     unlocked.push_back(page);
                             });
        m_allocator->Unlock(unlocked);
        scope.Commit();
    }
    // The pools hear of the unlocked pages only once the unlock is committed.
    ReleasePages(unlocked.size());
    m_performance.totalUnpins += count;
    LOG_DEBUG(*this, "Unpinned ", file, " with ", count, " pinned pages, of which ", dirty, " were dirty.");
}

void Cache::UnpinAll()
{
    CheckWritable();
    LOG_DEBUG(*this, "Unpinning all ", m_mapper->GetPinnedPages(), " pages ...");
    if (m_unpinAllOperation->Started())
        VELOR_THROW(InvalidStateException("UnpinAll is already running"));
    SingleOperation& operation = *m_unpinAllOperation;
    operation.AwaitBegin();
    struct End
    {
        SingleOperation& operation;
        const Logger& log;
        ~End()
        {
            operation.End();
            LOG_DEBUG(log, "All pages unpinned.");
        }
    } end{operation, *this};
    CacheMapperBase::UnpinProgressMarker marker;
    while (!operation.StopRequested())
    {
        CheckWritable();
        uint64_t count = 0;
        PageDescriptors unlocked;
        uint64_t visited = 0;
        {
            TransactionScope scope(*m_transaction);
            visited = m_mapper->UnpinAllPages(&marker, UNPIN_ROUND_RECORDS,
                                              [&](const PageDescriptor& page, bool dirty)
                                              {
                                                  ++count;
                                                  if (!dirty)
                                                      unlocked.push_back(page);
                                              });
            m_allocator->Unlock(unlocked);
            scope.Commit();
        }
        ReleasePages(unlocked.size());
        m_performance.totalUnpins += count;
        const uint64_t remaining = m_mapper->GetPinnedPages();
        if (remaining == 0 || visited < UNPIN_ROUND_RECORDS)
            break;
        // Reads and writes go on between rounds.
        CurrentActor()->AwaitFor(0);
    }
}

bool Cache::UnpinAllInProgress() const
{
    return m_unpinAllOperation && m_unpinAllOperation->Started();
}

uint64_t Cache::GetPinnedPages(const ExtendedObjectId& id) const
{
    return m_mapper->GetPinnedPages(id);
}

void Cache::FlushAll()
{
    CheckWritable();
    LOG_DEBUG(*this, "Initiating a cache flush.");
    if (m_updater)
        m_updater->FlushAll();
    m_store->Flush();
    LOG_DEBUG(*this, "Cache flushed.");
}

void Cache::Flush(const VecINodeIds& files)
{
    if (files.empty())
        return;
    CheckWritable();
    for (const FileId& file : files)
    {
        LOG_DEBUG(*this, "Initiating a cache flush for id=", file);
        if (m_updater)
            m_updater->Flush(file);
        LOG_DEBUG(*this, "Cache flushed for id=", file);
    }
}

bool Cache::IsPersistent() const
{
    return m_store->IsPersistent();
}

CacheInfo Cache::GetCacheInfo() const
{
    CacheInfo info;
    if (!m_open)
        return info;
    info.enabled = true;
    info.backendWritesEnabled = m_updater && m_updater->IsEnabled();
    info.pageSize = m_settings.pageSize;
    info.maxConfiguredSize =
        m_openParams.resizeHelper ? m_openParams.resizeHelper->GetConfiguredSize() : m_settings.size;
    info.maxPinnableSize = static_cast<uint64_t>(static_cast<float>(info.maxConfiguredSize) * 0.8f);
    info.readReserve = m_readReserveSize;
    info.writeReserve = m_writeReserveSize;
    info.availablePages = m_availableSize;
    info.totalPages = GetTotalPages();
    info.cacheId = m_metadata->GetCacheId();
    info.backendWritesUnpaused = m_updater && m_updater->GetRequestsLimit() != 0;
    info.damagedPages = m_damagedPages;
    info.damagedDirtyPages = m_damagedDirtyPages;
    info.lostDirtyBlocks = m_lostDirtyBlocks;
    info.sizeNote = m_sizeNote;
    return info;
}

CachePerformance Cache::GetCachePerformance() const
{
    CachePerformance record = m_performance;
    record.outstandingWrites = 0;
    if (m_updater)
    {
        record.outstandingBackendWrites = m_updater->GetRunningRequests();
        record.backendWritesLimit = m_updater->GetRequestsLimit();
    }
    record.outstandingInvalidations = m_invalidator ? m_invalidator->GetInProgressCount() : 0;
    record.persistedInvalidations =
        m_services.invalidationPersistence && m_open ? m_services.invalidationPersistence->GetPersistedCount() : 0;
    if (m_open)
    {
        record.dirtyBytes = m_mapper->GetDirtyBytes();
        record.cachedBytes = m_mapper->GetCachedBytes();
        const uint64_t free = m_allocator->GetFreePageCount();
        const uint64_t pages = m_store->GetPageCount();
        record.usedPages = pages > free ? pages - free : 0;
        record.initializedPages = m_allocator->GetInitializedPageCount();
        record.pinnedPages = m_mapper->GetPinnedPages();
    }
    return record;
}

void Cache::IncTotalIncomingInvalidations()
{
    ++m_performance.invalidateRequests;
}

void Cache::AddTotalWrittenBytes(uint64_t bytes)
{
    m_performance.totalBytesWrittenBackend += bytes;
}

void Cache::AddBackendWriteTime(uint64_t microseconds)
{
    m_performance.totalBackendWriteTime += microseconds;
}

void Cache::IncBackendWrites()
{
    ++m_performance.totalBackendWrites;
}

void Cache::IncBackendWritesFailed()
{
    ++m_performance.failedBackendRequests;
}

void Cache::AdjustCacheStoreReads(int64_t delta)
{
    m_performance.outstandingStoreReads += static_cast<uint64_t>(delta);
}

void Cache::AdjustCacheStoreWrites(int64_t delta)
{
    m_performance.outstandingStoreWrites += static_cast<uint64_t>(delta);
}

} // namespace BlockStore
