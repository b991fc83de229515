#include "BlockStore/Cache/Cache.h"

#include <chrono>
#include <exception>

#include "Actors/ResumableActor.h"
#include "Actors/ResumableActorHostBase.h"
#include "Actors/Semaphore.h"
#include "Actors/SingleOperation.h"
#include "BlockStore/Cache/AllocatorKvHelper.h"
#include "BlockStore/Cache/CacheGuard.h"
#include "BlockStore/Cache/CacheKv.h"
#include "BlockStore/Cache/CacheTrace.h"
#include "BlockStore/Cache/LostBlocksKvHelper.h"
#include "BlockStore/Cache/MapperKvHelper.h"
#include "BlockStore/Cache/PageChecksum.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "BlockStore/Common/Block.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "Common/BasicTypes/Uuid.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Utils/StringUtils.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "KeyStore/MemKeyStore/TransactionKeyStore.h"
#include "Metadata/FileMetadataOperation.h"
#include "Telemetry/V6/TelemetryClientBase.h"
#include "Telemetry/V6/TelemetryRecords.h"

namespace BlockStore
{

namespace
{
std::string MessageOf(const std::exception& e)
{
    return GetExceptionInnerWhat(e);
}

bool Unset(const PageDescriptor& page)
{
    return page.objectId.fileId.IsNil() || page.pageId == PageDescriptor::UNSET_PAGE ||
           page.blockId == PageDescriptor::UNSET_BLOCK || page.storedBytes == PageDescriptor::UNSET_BYTES;
}
} // namespace

Cache::Cache(CacheParams params)
    : Logger("DataCache"), m_keyStore(std::move(params.keyStore)), m_transaction(std::move(params.transaction)),
      m_allocator(std::move(params.allocator)), m_mapper(std::move(params.mapper)), m_store(std::move(params.store)),
      m_metadata(std::move(params.metadata)), m_blockBufferAllocator(params.blockBufferAllocator),
      m_services(std::move(params.services)), m_backend(std::move(params.backend)), m_tracer(params.tracer),
      m_corruption(std::move(params.corruption))
{
    m_allocator->RegisterEvictionHandler([this](uint64_t pageId) { return OnTryEvictPage(pageId); });
    m_mapper->RegisterClearDirtyHandler(
        [this](const std::vector<uint64_t>& pageIds)
        {
            for (uint64_t pageId : pageIds)
                OnPageFreedForCompaction(pageId);
        });
    m_inUsePages.SetChangeCallback([this](uint64_t pageId) { OnPageFreedForCompaction(pageId); });
}

Cache::~Cache()
{
    try
    {
        Close();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(*this, "Failed to close the cache: ", MessageOf(e));
    }
}

void Cache::MarkAsCorrupted(const std::string& reason) const
{
    if (m_corruption)
        m_corruption(reason);
}

KeyStore& Cache::GetKeyStore() const
{
    return *m_keyStore;
}

bool Cache::ContainFailure() const
{
    // The scope has logged the fatal record; from here on nothing is written, and the state records are
    // not saved, so the next open finds an unclean stop and recovers.
    if (!m_failed.exchange(true))
        LOG_CRITICAL(*this, "The data cache stopped writing after an unrecoverable I/O error; it recovers at its next "
                            "open.");
    return true;
}

void Cache::CheckWritable() const
{
    if (m_failed)
        VELOR_THROW(IoException("The data cache stopped after an unrecoverable I/O error; it recovers at its next "
                                "open."));
    if (!m_open)
        VELOR_THROW(InvalidStateException("The data cache is not open."));
}

bool Cache::Open(const CacheSettings& settings, const CacheOpenParams& openParams, bool reset)
{
    if (m_open && !m_failed)
        return true;
    if (m_failed)
        Close();
    if (DebugPointManager::enabled.load(std::memory_order_relaxed) &&
        DEBUG_CONDITION(DebugConditionNames::ForceCacheOpenFailure))
        return false;
    LOG_DEBUG(*this, "Trying to open cache with reset flag: ", reset ? 1 : 0);
    m_openParams = openParams;
    m_allocator->SetCacheResizeHelper(openParams.resizeHelper);
    m_allocator->SetCachePageCountProvider(m_store.get());
    m_settings = settings;

    OpenResult result = DoOpen(reset);
    if (result == OpenResult::NeedsRecovery)
    {
        if (!Recover())
            return false;
        result = DoOpen(reset);
    }
    if (result == OpenResult::NeedsReset)
    {
        DoClose();
        result = DoOpen(true);
    }
    if (result == OpenResult::NeedsUpgrade)
    {
        Upgrade(openParams.upgradeHelper);
        result = DoOpen(reset);
    }
    if (result != OpenResult::Opened)
        return false;
    if (m_services.makeUpdater)
        m_updater = m_services.makeUpdater(*this);
    if (m_services.invalidationPersistence)
    {
        // The driver works on the persisted invalidations: they are open before it starts.
        m_services.invalidationPersistence->Open();
        if (m_services.makeInvalidator)
            m_invalidator = m_services.makeInvalidator(*this, openParams.invalidationScheduler,
                                                       m_services.invalidationPersistence.get());
    }
    m_open = true;
    if (m_updater)
        m_updater->Enable(m_settings);
    if (m_invalidator)
        m_invalidator->Start();
    return true;
}

void Cache::AddPersistedInvalidation(const FileId& file)
{
    if (m_invalidator)
        m_invalidator->AddPersistedInvalidation(file);
}

void Cache::ProcessPersistedInvalidations()
{
    if (m_invalidator)
        m_invalidator->ProcessPersistedInvalidations();
}

void Cache::AwaitPersistedInvalidations(const std::vector<FileId>& files)
{
    if (m_invalidator)
        m_invalidator->AwaitPersistedInvalidations(files);
}

OpenResult Cache::DoOpen(bool reset)
{
    // Local changes a reset for another cache id drops are remembered: those blocks must not read as what
    // is below. A reset asked for drops them as asked.
    std::vector<LostBlocksKvHelper::LostBlock> lost = reset ? std::move(m_droppedByReset) : decltype(lost)();
    m_droppedByReset.clear();
    if (reset)
    {
        try
        {
            m_keyStore->Reset();
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(*this, "Failed to reset the cache on open: ", MessageOf(e));
            return OpenResult::ResetFailed;
        }
    }
    OpenResult result = OpenResult::NeedsRecovery;
    try
    {
        ResumableActor* owner = ResumableActorHostBase::currentActor;
        m_frontendLocks = std::make_unique<CacheLockManager>(owner);
        m_backendLocks = std::make_unique<CacheLockManager>(owner);
        m_resizeOperation = std::make_unique<SingleOperation>(owner);
        m_unpinAllOperation = std::make_unique<SingleOperation>(owner);
        // The pools are rebuilt at this open: what an earlier open's resize ended with says nothing of them.
        m_lastResizeStatus = CacheResizeStatus::Ok;
        const CacheVersion storeVersion = m_store->Open(reset);
        if (!m_store->IsShutdownClean())
            VELOR_THROW(InvalidStateException("Cache store was not closed gracefully"));
        m_settings.SetSize(m_store->GetPageCount() * m_settings.pageSize);
        TransactionScope scope(*m_transaction);
        const std::string id = SetupCacheId(reset);
        if (id.empty())
            result = OpenResult::NeedsReset;
        else
        {
            const CacheVersion allocatorVersion = m_allocator->Open(reset);
            m_allocatorOpen = true;
            m_mapper->Open(reset, allocatorVersion);
            m_mapperOpen = true;
            RecordLostBlocks(lost);
            result = ShouldUpgrade(storeVersion, allocatorVersion) ? OpenResult::NeedsUpgrade : OpenResult::Opened;
        }
        scope.Commit();
        if (result == OpenResult::Opened)
        {
            SetUpAvailablePages();
            if (m_openParams.resizeHelper)
                m_openParams.resizeHelper->TryResizeCache(0);
        }
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(*this, "Unexpected error while opening the cache: ", MessageOf(e));
        result = OpenResult::NeedsRecovery;
    }
    if (result != OpenResult::Opened)
    {
        try
        {
            DoClose();
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(*this, "Failed to close the cache after a failed open: ", MessageOf(e));
        }
    }
    return result;
}

void Cache::RecordLostBlocks(const std::vector<LostBlocksKvHelper::LostBlock>& lost)
{
    LostBlocksKvHelper::Add(m_keyStore.get(), lost);
    m_lostDirtyBlocks = LostBlocksKvHelper::Count(m_keyStore.get());
    for (size_t first = 0; first < lost.size();)
    {
        size_t end = first + 1;
        while (end < lost.size() && lost[end].first == lost[first].first)
            ++end;
        std::string blocks;
        for (size_t i = first; i < end && i < first + 32; ++i)
            blocks += (blocks.empty() ? "" : ",") + std::to_string(lost[i].second);
        if (end - first > 32)
            blocks += ",...";
        LOG_ERROR(*this, "The local changes of file ", lost[first].first, " in ", end - first, " block(s) (", blocks,
                  ") were dropped with the cache pages that held them; reads of those blocks fail until they are "
                  "written again");
        first = end;
    }
    if (m_lostDirtyBlocks != 0)
        LOG_WARNING(*this, "The cache knows ", m_lostDirtyBlocks, " block(s) whose local changes were lost.");
}

bool Cache::ShouldUpgrade(CacheVersion storeVersion, CacheVersion allocatorVersion) const
{
    if (storeVersion != allocatorVersion)
        VELOR_THROW(InvalidStateException("Versions of store, allocator mismatch"), storeVersion, allocatorVersion);
    if (storeVersion > CURRENT_CACHE_VERSION)
        VELOR_THROW(InvalidStateException("Persisted cache version is newer than the one supported by this binary."),
                    storeVersion, CURRENT_CACHE_VERSION);
    return storeVersion != CURRENT_CACHE_VERSION;
}

std::string Cache::SetupCacheId(bool reset)
{
    if (reset)
    {
        LOG_INFO(*this, "Updating cache id due to reset.");
        return GenerateCacheId();
    }
    const std::string stored = m_metadata->Open();
    const std::string& configured = m_settings.id;
    if (configured == stored)
    {
        if (!stored.empty())
            return stored;
        LOG_INFO(*this, "Updating cache id due to first use.");
        return GenerateCacheId();
    }
    LOG_INFO(*this, "Updating cache id due to inconsistancy. ConfiguredId: ", configured, " actualId: ", stored);
    // Someone else's cache is not taken over; what it still held for write-back is lost with it.
    if (const uint64_t dirty = StoredDirtyBytes())
        LOG_ERROR(*this, "Dropping ", dirty, " bytes of dirty data of a cache with another id.");
    try
    {
        m_droppedByReset = LostBlocksKvHelper::LostByReset(m_keyStore.get());
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(*this, "The dirty pages of the dropped cache could not be listed: ", MessageOf(e));
    }
    return std::string();
}

uint64_t Cache::StoredDirtyBytes() const
{
    uint64_t bytes = 0;
    for (auto it = m_keyStore->GetIterator(MapperKvHelper::Dirty::RangeByPage(), nullptr); it->IsValid();
         it->MoveNext())
    {
        const PageDescriptor page = m_mapper->LookupPage(MapperKvHelper::Dirty::PageId(ConstTuple(it->GetKey())));
        if (page.storedBytes != PageDescriptor::UNSET_BYTES)
            bytes += page.storedBytes;
    }
    return bytes;
}

std::string Cache::GenerateCacheId()
{
    const std::string id = ToString(UuidGenerator().Generate());
    m_metadata->SetCacheId(id);
    m_settings.id = id;
    LOG_INFO(*this, "Generated new cache id:", id);
    return id;
}

namespace
{
// Told to the telemetry client actor, when there is one, without waiting for it.
void SendTelemetry(const V6::TelemetryRecords& records)
{
    ResumableActor* actor = ResumableActorHostBase::currentActor;
    if (!actor)
        return;
    std::shared_ptr<ActorRefBase> telemetry = actor->GetActorFor("TelemetryClient");
    if (!telemetry)
        return;
    actor->Async(actor->GetCurrentPriority(), telemetry, &V6::TelemetryClientBase::RecordMetrics, records);
}
} // namespace

bool Cache::Recover()
{
    LOG_WARNING(*this, "Cache failed to open. Attempting to recover...");
    const auto start = std::chrono::steady_clock::now();
    SendTelemetry(V6::TelemetryRecords().Add("DataCache.Recovery.Status", "Started"));
    bool recovered = false;
    try
    {
        DEBUG_POINT(DebugPointNames::CacheRecover);
        CacheStorePageCheckFunction storeCheck = m_store->OpenForRecovery();
        CacheStorePageCheckFunction allocatorCheck;
        {
            TransactionScope scope(*m_transaction);
            if (m_services.invalidationPersistence)
                m_services.invalidationPersistence->PerformConsistencyCheck();
            auto [version, check] = m_allocator->OpenForRecovery();
            m_allocatorOpen = true;
            allocatorCheck = std::move(check);
            m_mapper->OpenForRecovery(version);
            m_mapperOpen = true;
            scope.Commit();
        }
        const uint64_t totalPages = m_store->GetPageCount();
        const uint64_t usedPages = totalPages - m_allocator->GetFreePageCount();
        LOG_WARNING(*this, "Reconstructed cache pages stats: totalPages=", totalPages, ". Checking integrity of ",
                    usedPages, " used pages.");
        uint64_t checked = 0;
        m_mapper->EnsureConsistency(
            [&](const PageDescriptor& page, bool dirty)
            {
                if (++checked % 200000 == 0)
                    LOG_INFO(*this, "Performing integrity check for page ", checked, " of ", usedPages);
                if (!storeCheck(page, dirty) || !allocatorCheck(page, dirty))
                    return false;
                if (Unset(page))
                {
                    LOG_WARNING(*this, "Cache page failed basic consistency check: ", page);
                    return false;
                }
                if (dirty != (page.modTime != 0))
                {
                    LOG_WARNING(*this, "Dirty page ", page, " has no modification time. Considered invalid.");
                    return false;
                }
                return true;
            },
            [&](const PageDescriptor& page)
            {
                TransactionScope scope(*m_transaction);
                LOG_WARNING(*this, "Removing inconsistent page ", page.pageId);
                PageDescriptor only;
                only.pageId = page.pageId;
                if (page.pageId < m_store->GetPageCount())
                {
                    try
                    {
                        m_allocator->Delete({only});
                    }
                    catch (const std::out_of_range&)
                    {
                        // Not tracked by the eviction order: it only has to end up free.
                        if (!AllocatorKvHelper::IsFreePage(m_keyStore.get(), page.pageId))
                            AllocatorKvHelper::SetFreePage(m_keyStore.get(), page.pageId);
                    }
                }
                m_mapper->RemoveInconsistentPage(page);
                scope.Commit();
            });
        PopulateLocalMetadata();
        CloseParts();
        LOG_WARNING(*this, "Cache recovered.");
        recovered = true;
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(*this, "Failed to recover the cache: ", MessageOf(e));
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    LOG_WARNING(*this, "Recovery", recovered ? "" : " attempt", " took ", elapsed.count(), " seconds.");
    SendTelemetry(V6::TelemetryRecords()
                      .Add("DataCache.Recovery.Status", recovered ? "Completed" : "Failed")
                      .Add("DataCache.Recovery.ElapsedSeconds", std::to_string(elapsed.count())));
    if (!recovered)
    {
        try
        {
            DoClose();
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(*this, "Failed to close the cache after a failed recovery: ", MessageOf(e));
        }
    }
    return recovered;
}

void Cache::PopulateLocalMetadata()
{
    FileNodeUpdater* updater = m_openParams.fileNodeUpdater;
    if (!updater)
        return;
    LOG_INFO(*this, "Clearing local metadata...");
    updater->ClearLocalMetadata();
    LOG_INFO(*this, "Updating local metadata from unflushed cache pages.");
    m_mapper->TraverseDirtyObjects(
        [&](const PageDescriptor& page)
        {
            auto block = Block::MakeAllocWithStandardAux(page.blockId, page.storedBytes, m_blockBufferAllocator);
            BasicMutableBuffer raw = block->buffer.GetRawBuffer();
            m_store->Load(page.pageId, 0, &raw);
            // A damaged page tells nothing about its file (its reads fail on their own).
            if (!CheckPageData(page.checksum, *block))
            {
                LOG_ERROR(*this, "The last dirty page ", page.pageId, " of file ", page.objectId.fileId, " (block ",
                          page.blockId, ") failed its check; its metadata update is not applied");
                return;
            }
            FileMetadataOperation operation;
            if (GetMetadataOperation(*block, &operation))
                updater->UpdateLocalMetadata(page.objectId.fileId, operation);
        });
}

void Cache::Upgrade(CacheUpgradeHelper* upgradeHelper)
{
    // Whatever this opened is closed again before a failure leaves, so the next attempt starts closed.
    // The closing runs outside the handler, with the failure carried as a pointer: the close may wait on
    // an actor, and nothing need stay inside a handler across that wait.
    std::exception_ptr failure;
    try
    {
        const CacheVersion storeVersion = m_store->Open(false);
        {
            TransactionScope scope(*m_transaction);
            const CacheVersion allocatorVersion = m_allocator->Open(false);
            m_allocatorOpen = true;
            m_mapper->Open(false, allocatorVersion);
            m_mapperOpen = true;
            scope.Commit();
        }
        HandleUpgrade(upgradeHelper, storeVersion);
        CloseParts();
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (!failure)
        return;
    try
    {
        CloseParts();
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(*this, "Failed to close the cache after a failed upgrade: ", MessageOf(e));
    }
    std::rethrow_exception(failure);
}

void Cache::HandleUpgrade(CacheUpgradeHelper* upgradeHelper, CacheVersion fromVersion)
{
    if (fromVersion > 3)
        return;
    LOG_NOTICE(*this, "Upgrading the data cache from version ", fromVersion, " to version ", CURRENT_CACHE_VERSION,
               " ...");
    LOG_NOTICE(*this, "Upgrading to pinned pages support.");
    if (m_store->GetPageCount() < MIN_CACHE_PAGES)
    {
        LOG_NOTICE(*this, "Expanding physical cache size to use at least ", MIN_CACHE_PAGES, " pages.");
        m_store->Resize(MIN_CACHE_PAGES);
    }
    if (fromVersion <= 1 && upgradeHelper)
    {
        upgradeHelper->UpgradeSizeSetting(fromVersion, m_store->GetCapacity());
        LOG_NOTICE(*this, "Upgraded cache size configuration.");
    }
    if (fromVersion <= 2)
    {
        PopulateLocalMetadata();
        LOG_NOTICE(*this, "Upgraded local metadata persistence.");
    }
    {
        TransactionScope scope(*m_transaction);
        m_allocator->FinalizeUpgrade(fromVersion);
        m_mapper->FinalizeUpgrade();
        scope.Commit();
    }
    m_store->FinalizeUpgrade();
    LOG_NOTICE(*this, "Data cache was upgraded to version ", CURRENT_CACHE_VERSION, ".");
}

void Cache::Close()
{
    if (!m_open)
        return;
    m_open = false;
    DoClose();
}

void Cache::DoClose()
{
    for (Semaphore* pool : {m_availablePages.get(), m_writeReserve.get(), m_readReserve.get()})
        if (pool)
            pool->RejectWaiting(CacheStoppedException("Cache stopping."));
    if (m_resizeOperation)
        m_resizeOperation->AwaitStop();
    if (m_unpinAllOperation)
        m_unpinAllOperation->AwaitStop();
    struct DropPools
    {
        Cache& cache;
        ~DropPools()
        {
            cache.m_frontendLocks.reset();
            cache.m_backendLocks.reset();
            cache.m_availablePages.reset();
            cache.m_readReserve.reset();
            cache.m_writeReserve.reset();
            cache.m_availableSize = cache.m_readReserveSize = cache.m_writeReserveSize = 0;
            cache.m_pendingReduction = nullptr;
            cache.m_pendingReductionOwed = 0;
            ++cache.m_poolGeneration;
        }
    } dropPools{*this};
    if (std::unique_ptr<CacheInvalidatorBase> invalidator = std::move(m_invalidator))
        invalidator->Stop();
    if (std::shared_ptr<CacheUpdaterBase> updater = std::move(m_updater))
        updater->Disable();
    if (m_failed.exchange(false))
    {
        // Nothing more is written: no state records, and the file is not marked closed, so the next open
        // recovers from what was committed before the failure.
        m_keyStore->DiscardDelta();
        m_allocatorOpen = false; // nothing of theirs is saved
        m_mapperOpen = false;
        CloseParts();
        return;
    }
    CloseParts();
}

void Cache::CloseParts()
{
    const bool saved = m_allocatorOpen && m_mapperOpen;
    m_allocatorOpen = m_mapperOpen = false;
    if (saved)
    {
        TransactionScope scope(*m_transaction);
        m_allocator->Close();
        m_mapper->Close();
        scope.Commit();
        m_store->Close();
        return;
    }
    // A part that did not open has no state to save: the closes only reset what opened, and are undone.
    m_transaction->BeginTransaction();
    m_allocator->Close();
    m_mapper->Close();
    m_transaction->RollbackTransaction();
    m_store->CloseWithoutMarking();
}

void Cache::RemovePages(const ExtendedObjectId& id, const BlockInterval& blocks)
{
    DoRemovePages(id, blocks, InvalidationStrategy::RemoveAll);
}

void Cache::DoRemovePages(const ExtendedObjectId& id, const BlockInterval& blocks, InvalidationStrategy strategy)
{
    CheckWritable();
    TraceEvent(m_tracer, "Cache::DoRemovePages", id.fileId.ToTupleElement(), blocks.begin, blocks.end);
    PageDescriptors removed;
    uint64_t freed = 0;
    {
        TransactionScope scope(*m_transaction);
        m_mapper->TryUnmapPages(id, blocks,
                                [&](const PageDescriptor& page)
                                {
                                    if (page.modTime != 0 && strategy == InvalidationStrategy::KeepDirty)
                                        return false;
                                    removed.push_back(page);
                                    return true;
                                });
        freed = removed.empty() ? 0 : m_allocator->Delete(removed);
        if (strategy == InvalidationStrategy::RemoveAll)
            ClearLostBlocks(id, blocks);
        scope.Commit();
    }
    // Only what the commit removed: running write-backs of those pages must not mark them clean later,
    // and the pages locked in the allocator held reservations that go back to the pools.
    uint64_t pinned = 0;
    for (const PageDescriptor& page : removed)
    {
        DiscardFlushingPage(page);
        pinned += page.pinned ? 1 : 0;
    }
    ReleasePages(freed);
    m_performance.totalUnpins += pinned;
}

bool Cache::CheckPageData(const std::string& checksum, const Block& block) const
{
    const std::string disagreement = PageChecksum::Verify(checksum, block);
    if (disagreement.empty())
        return true;
    LOG_ERROR(*this, "A cached block failed its check: ", disagreement, " (block ", block.id, ")");
    return false;
}

std::optional<uint32_t> Cache::FindLostBlock(const ExtendedObjectId& id, const BlockInterval& blocks) const
{
    if (m_lostDirtyBlocks == 0 || !id.IsLive())
        return std::nullopt;
    return LostBlocksKvHelper::FirstIn(m_keyStore.get(), id.fileId, blocks);
}

void Cache::ClearLostBlocks(const ExtendedObjectId& id, const BlockInterval& blocks)
{
    if (m_lostDirtyBlocks == 0 || !id.IsLive())
        return;
    const uint64_t removed = LostBlocksKvHelper::Remove(m_keyStore.get(), id.fileId, blocks);
    m_lostDirtyBlocks -= std::min(removed, m_lostDirtyBlocks);
}

void Cache::CountDamagedPage(uint64_t pageId, bool dirty)
{
    // A dirty page stays and fails at every read and write-back pass: it counts once.
    if (!dirty)
        ++m_damagedPages;
    else if (m_damagedDirtyPageIds.insert(pageId).second)
        ++m_damagedDirtyPages;
}

void Cache::DiscardCorruptedPage(const PageDescriptor& page)
{
    LOG_WARNING(*this, "Discarding page ", page);
    DoRemovePages(page.objectId, {page.blockId, page.blockId + 1}, InvalidationStrategy::RemoveAll);
    LOG_WARNING(*this, "Page was discarded: ", page);
}

bool Cache::OnTryEvictPage(uint64_t pageId)
{
    if (m_inUsePages.Get(pageId))
        return false;
    const PageDescriptor page = m_mapper->LookupPage(pageId);
    if (page.pageId != PageDescriptor::UNSET_PAGE)
        m_mapper->UnmapPages(page.objectId, {page.blockId, page.blockId + 1}, nullptr);
    return true;
}

void Cache::FlushPageIndex() const
{
    m_keyStore->Flush();
}

} // namespace BlockStore
