#include "BlockStore/Cache/CacheAdapter.h"

#include "Actors/ActorState.h"
#include "Actors/Barrier.h"
#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/BackendUpdateRequest.h"
#include "BlockStore/Cache/CacheGuard.h"
#include "BlockStore/Cache/CacheInvalidator.h"
#include "BlockStore/Cache/CacheMapperBase.h"
#include "BlockStore/Cache/CacheTruncateRequest.h"
#include "BlockStore/Cache/CacheUpdater.h"
#include "BlockStore/Cache/InvalidationIntervalsRequest.h"
#include "BlockStore/Cache/InvalidationPersistence.h"
#include "BlockStore/Cache/InvalidationRequest.h"
#include "BlockStore/Cache/RetrieveRequest.h"
#include "BlockStore/Cache/UpdateRequest.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"
#include "Metadata/FileMetadataOperation.h"
#include "Metadata/FileNodeManagerBase.h"

namespace BlockStore
{

namespace
{
constexpr uint32_t END_OF_FILE = 0xFFFFFFFFu;

void RemoveMetadataOperations(std::vector<Block>* blocks)
{
    for (Block& block : *blocks)
        RemoveMetadataOperation(&block);
}
} // namespace

const Logger& CacheAdapter::Log()
{
    static const Logger logger("DataCache");
    return logger;
}

// The chain

void CacheAdapter::Put(PutRequest* request)
{
    CacheOperationGuard guard(*m_guard);
    CheckPutBlocks(request);
    // Every data block carries its own operation, so that each page's write-back can apply it.
    FileMetadataOperation operation = FileMetadataOperation::BuildNew();
    for (const Block& block : request->blocks)
        if (!GetMetadataOperation(block, &operation))
            VELOR_THROW(InvalidArgumentException("No metadata update in the put request"), request->fileId, block.id);
    if (IsActive())
    {
        m_engine->Update(request);
        return;
    }
    RemoveMetadataOperations(&request->blocks);
    Await(GetCurrentPriority(), m_backend, &BlockStoreBase::Put, request);
    UpdateGlobalMetadata(request->fileId, operation);
}

std::vector<Block> CacheAdapter::PassThroughGet(GetRequest* request)
{
    if (request->HasFlag(GetRequest::FETCH_ONLY))
        return {};
    std::vector<Block> blocks = Await(GetCurrentPriority(), m_backend, &BlockStoreBase::Get, request);
    RemoveMetadataOperations(&blocks);
    return blocks;
}

std::vector<Block> CacheAdapter::Get(GetRequest* request)
{
    if (request->HasFlag(GetRequest::REMOTE_CACHE_DEST))
    {
        if (request->HasFlag(GetRequest::PIN_BLOCKS))
            VELOR_THROW(AssertionFailedException("Cannot use REMOTE_CACHE_DEST with PIN_BLOCKS"));
        std::vector<Block> blocks = Await(GetCurrentPriority(), m_backend, &BlockStoreBase::Get, request);
        if (request->HasFlag(GetRequest::FETCH_ONLY))
            return {};
        RemoveMetadataOperations(&blocks);
        return blocks;
    }
    if (!IsActive())
    {
        CacheOperationGuard guard(*m_guard);
        return PassThroughGet(request);
    }
    m_engine->AwaitPersistedInvalidations({request->fileId});
    CacheOperationGuard guard(*m_guard);
    if (!IsActive())
        return PassThroughGet(request);
    InFlightGetInfo& info = m_inFlightGets[request->fileId];
    ++info.pendingGets;
    const uint32_t startCount = info.invalidations;
    bool completed = false;
    struct Exit
    {
        CacheAdapter* adapter;
        const FileId file;
        uint32_t startCount;
        bool& completed;
        ~Exit() { adapter->OnGetCompleted(file, startCount, completed); }
    } exit{this, request->fileId, startCount, completed};
    std::vector<Block> blocks = m_engine->Retrieve(request);
    completed = request->outcome.fetchedBlocks == 0;
    return blocks;
}

void CacheAdapter::OnGetCompleted(const FileId& file, uint32_t startCount, bool completed)
{
    auto entry = m_inFlightGets.find(file);
    if (entry == m_inFlightGets.end())
        return;
    const uint32_t invalidations = entry->second.invalidations;
    if (--entry->second.pendingGets == 0)
        m_inFlightGets.erase(entry);
    if (invalidations == startCount || completed || !IsActive())
        return;
    try
    {
        LOG_DEBUG(Log(), "Scheduling an invalidation for ", file, " after Get completion");
        m_engine->AddPersistedInvalidation(file);
    }
    catch (const std::exception& e)
    {
        LOG_FATAL(Log(), "Failed to schedule an invalidation for ", file, ": ", GetExceptionInnerWhat(e));
    }
}

void CacheAdapter::Truncate(TruncateRequest* request)
{
    CacheOperationGuard guard(*m_guard);
    CheckTruncateBlocks(request);
    if (IsActive())
    {
        m_engine->Truncate(request);
        return;
    }
    RemoveMetadataOperations(&request->blocks);
    Await(GetCurrentPriority(), m_backend, &BlockStoreBase::Truncate, request);
}

void CacheAdapter::Delete(const FileId& fileId)
{
    CacheOperationGuard guard(*m_guard);
    if (IsActive())
        m_engine->InvalidateRange(fileId, {0, END_OF_FILE}, InvalidationStrategy::RemoveAll);
    Await(GetCurrentPriority(), m_backend, &BlockStoreBase::Delete, fileId);
}

void CacheAdapter::FlushAll()
{
    FlushAll(false);
}

void CacheAdapter::ForceFlush()
{
    FlushAll(true);
}

void CacheAdapter::FlushAll(bool force)
{
    CacheOperationGuard guard(*m_guard);
    if (IsActive() && (!m_engine->IsPersistent() || force))
        m_engine->FlushAll();
    Await(GetCurrentPriority(), m_backend, &BlockStoreBase::FlushAll);
}

void CacheAdapter::Flush(const VecINodeIds& fileIds)
{
    CacheOperationGuard guard(*m_guard);
    if (IsActive())
        m_engine->Flush(fileIds);
    Await(GetCurrentPriority(), m_backend, &BlockStoreBase::Flush, fileIds);
}

// File metadata through the file store

void CacheAdapter::UpdateGlobalMetadata(const FileId& file, const FileMetadataOperation& operation)
{
    if (!m_fileStore)
        VELOR_THROW(InvalidStateException("The data cache has no file store."));
    try
    {
        Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerBase::UpdateGlobalMetadata, file,
              operation);
    }
    catch (const InvalidKeyException&)
    {
        // The file may be gone: its blocks are dropped by a message of its own.
        if (std::shared_ptr<ActorRefBase> self = GetSelf())
        {
            auto call = Async(GetCurrentPriority(), self, &MetadataCleanup::HandleMissingFileOnMetadataOperation, file,
                              operation);
            (void)call;
        }
        throw;
    }
}

void CacheAdapter::HandleMissingFileOnMetadataOperation(const FileId& file,
                                                        const FileMetadataOperation& operation) const
{
    if (!m_fileStore)
        return;
    const bool exists = Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerBase::GetFileMetadata, file,
                              static_cast<FileMetadata*>(nullptr));
    if (exists)
        return;
    LOG_WARNING(Log(), "Put tried to do update global metadata with ", operation, " but the file ", file,
                " does not exist! Deleting in blockstore.");
    if (std::shared_ptr<ActorRefBase> self = GetSelf())
    {
        auto call = Async(GetCurrentPriority(), self, &BlockStoreBase::Delete, file);
        (void)call;
    }
}

void CacheAdapter::UpdateLocalMetadata(const FileId& file, const FileMetadataOperation& operation)
{
    if (m_fileStore)
        Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerBase::UpdateLocalMetadata, file, operation);
}

void CacheAdapter::ClearLocalMetadata()
{
    if (m_fileStore)
        Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerBase::ClearLocalMetadata);
}

// Invalidation

void CacheAdapter::Invalidate(const FileId& fileId, BlockInterval blocks, bool immediate)
{
    // An invalidation that arrives while the actor starts or stops is dropped.
    if (!IsActive() || !GetHost() || GetHost()->GetState() != ActorState::RUNNING)
        return;
    m_engine->IncTotalIncomingInvalidations();
    auto entry = m_inFlightGets.find(fileId);
    if (entry != m_inFlightGets.end())
        ++entry->second.invalidations;
    const unsigned long long ticket = m_invalidations->Acquire();
    struct Release
    {
        Barrier& barrier;
        unsigned long long ticket;
        ~Release() { barrier.Release(ticket); }
    } release{*m_invalidations, ticket};
    std::shared_ptr<FutureMessage> dropped;
    if (m_fileStore)
        dropped = Async(MessagePriority(5), m_fileStore, &FileStore::FileNodeManagerBase::InvalidateCache,
                        VecINodeIds{fileId});
    // Pages with local changes not yet written back stay: only a delete drops them.
    if (immediate)
        m_engine->InvalidateRange(fileId, blocks, InvalidationStrategy::KeepDirty);
    else
        m_engine->AddPersistedInvalidation(fileId);
    if (dropped)
        ResumableActor::Await(dropped);
    OnFileInvalidated(fileId);
}

void CacheAdapter::InjectDependencyActors(std::weak_ptr<ActorRefBase>)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

void CacheAdapter::AwaitAllPendingInvalidates()
{
    if (GetCurrentPriority() != MessagePriority(0))
    {
        Await(MessagePriority(0), GetSelf(), &BlockStoreInvalidate::AwaitAllPendingInvalidates);
        return;
    }
    m_invalidations->Await();
}

void CacheAdapter::AwaitPendingInvalidates(const VecINodeIds& fileIds)
{
    if (GetCurrentPriority() != MessagePriority(0))
    {
        Await(MessagePriority(0), GetSelf(), &BlockStoreInvalidate::AwaitPendingInvalidates, fileIds);
        return;
    }
    m_invalidations->Await();
    if (IsActive())
        m_engine->AwaitPersistedInvalidations(fileIds);
}

void CacheAdapter::ScheduleInvalidationProcessing(const std::chrono::milliseconds& delay)
{
    if (!IsActive() || m_invalidationProcessingScheduled)
        return;
    m_invalidationProcessingScheduled = true;
    auto call = AsyncAfter(GetCurrentPriority(), delay.count(), GetSelf(), &CacheInternal::ProcessInvalidations);
    (void)call;
}

void CacheAdapter::ProcessInvalidations()
{
    m_invalidationProcessingScheduled = false;
    if (IsActive())
        m_engine->ProcessPersistedInvalidations();
}

std::list<Interval<unsigned int>> CacheAdapter::GetInvalidationIntervals(const FileId& file)
{
    if (!IsActive())
        VELOR_THROW(CacheStoppedException("Cache stopping."));
    return InvalidationIntervalsRequest::AwaitGet(m_engine.get(), file);
}

// Write-back passes

void CacheAdapter::ScheduleDeferredUpdates(std::chrono::milliseconds delay, std::shared_ptr<CacheUpdaterBase> updater)
{
    auto call = AsyncAfter(GetCurrentPriority(), delay.count(), GetSelf(),
                           &DeferredUpdateHelper::ProcessDeferredUpdates, std::move(updater));
    (void)call;
}

void CacheAdapter::ProcessDeferredUpdates(std::shared_ptr<CacheUpdaterBase> updater)
{
    if (updater)
        updater->ProcessUpdates();
}

// Observer

template <class Method, class... Args> void CacheAdapter::Notify(Method method, Args&&... args)
{
    if (std::shared_ptr<ActorRefBase> observer = m_observer.lock())
    {
        auto call = Async(GetCurrentPriority(), observer, method, std::forward<Args>(args)...);
        (void)call;
    }
}

void CacheAdapter::OnFileBecameDirty(const FileId& file)
{
    Notify(&CacheObserver::OnFileBecameDirty, file);
}

void CacheAdapter::OnFileBecameClean(const FileId& file)
{
    Notify(&CacheObserver::OnFileBecameClean, file);
}

void CacheAdapter::OnFileInvalidated(const FileId& file)
{
    Notify(&CacheObserver::OnFileInvalidated, file);
}

void CacheAdapter::OnCacheCompacted()
{
    Notify(&CacheObserver::OnCacheCompacted);
}

// Control

CacheInfo CacheAdapter::GetCacheInfo()
{
    if (!IsActive())
        return {};
    CacheInfo info = m_engine->GetCacheInfo();
    info.enabled = m_enabled;
    return info;
}

CachePerformance CacheAdapter::GetCachePerformance()
{
    return IsActive() ? m_engine->GetCachePerformance() : CachePerformance{};
}

void CacheAdapter::OnPutLimitChanged(uint32_t limit)
{
    m_reportedPutLimit = limit;
    CacheOperationGuard guard(*m_guard);
    if (IsActive())
        m_engine->SetBackendPutLimit(limit);
}

void CacheAdapter::OnGetLimitChanged(uint32_t limit)
{
    m_reportedGetLimit = limit;
    CacheOperationGuard guard(*m_guard);
    if (IsActive())
        m_engine->SetBackendGetLimit(limit);
}

void CacheAdapter::EnableBackendWrites()
{
    if (!IsActive())
        VELOR_THROW(InvalidStateException("Cannot enable backend writes on disabled cache."));
    LOG_NOTICE(Log(), "Starting backend writes.");
    m_engine->EnableBackendWrites();
}

void CacheAdapter::DisableBackendWrites()
{
    if (!IsActive())
        return;
    LOG_WARNING(Log(), "Stopping backend writes.");
    m_engine->DisableBackendWrites();
}

void CacheAdapter::RegisterForCacheEnabled(std::shared_ptr<EventHandlerBase<bool>> handler)
{
    m_enabledHandlers += handler;
}

void CacheAdapter::DeregisterForCacheEnabled(std::shared_ptr<EventHandlerBase<bool>> handler)
{
    m_enabledHandlers -= handler;
}

std::set<FileId> CacheAdapter::GetDirtyObjects()
{
    std::set<FileId> files;
    if (IsActive())
        m_engine->GetMapper().TraverseDirtyObjects([&](const PageDescriptor& page)
                                                   { files.insert(page.objectId.fileId); });
    return files;
}

void CacheAdapter::Unpin(const FileId& file)
{
    if (IsActive())
        m_engine->Unpin(file);
}

void CacheAdapter::UnpinAll()
{
    if (IsActive())
        m_engine->UnpinAll();
}

void CacheAdapter::ScheduleRepinAll()
{
    if (!IsActive())
        return;
    if (m_engine->UnpinAllInProgress())
        VELOR_THROW(InvalidStateException("UnpinAll is already running"));
    auto call = Async(GetCurrentPriority(), GetSelf(), &CacheControl::UnpinAll);
    std::weak_ptr<ActorRefBase> self = GetSelfWeak();
    call->Then(
        [this, self](FutureMessage*)
        {
            if (self.lock())
                OnCacheCompacted();
        });
}

uint64_t CacheAdapter::GetPinnedPages(const ExtendedObjectId& object)
{
    return IsActive() ? m_engine->GetPinnedPages(object) : 0;
}

} // namespace BlockStore
