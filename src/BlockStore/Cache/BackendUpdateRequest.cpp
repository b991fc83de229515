#include "BlockStore/Cache/BackendUpdateRequest.h"

#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/CacheAllocatorBase.h"
#include "BlockStore/Cache/CacheBase.h"
#include "BlockStore/Cache/CacheCallbacks.h"
#include "BlockStore/Cache/CacheMapperBase.h"
#include "BlockStore/Cache/CacheStoreBase.h"
#include "BlockStore/Cache/CacheTrace.h"
#include "BlockStore/Cache/PageRegistry.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "ObjectStore/ObjectStoreExceptions.h"

namespace BlockStore
{

BackendUpdateRequest::BackendUpdateRequest(CacheBase* cache, const FlushingPage& page)
    : m_cache(cache), m_page(page), m_startTime(std::chrono::steady_clock::now())
{
}

BackendUpdateRequest::~BackendUpdateRequest()
{
    if (m_cache->GetFlushingPages().Get(m_page.page.pageId) != FlushingState::NotFlushing)
        ResetFlushingState();
    if (m_page.listener)
        m_page.listener->OnUpdateRequestCompleted(GetObjectId());
}

void BackendUpdateRequest::ResetFlushingState()
{
    m_cache->GetFlushingPages().Remove(m_page.page.pageId);
}

std::optional<BackendUpdateResult> BackendUpdateRequest::Report(std::optional<BackendUpdateResult> result,
                                                                bool failedByPrevious)
{
    if (result == BackendUpdateResult::Succeeded && failedByPrevious)
        return BackendUpdateResult::FailedByOtherOperation;
    return result;
}

std::optional<BackendUpdateResult> BackendUpdateRequest::GetReportedResult() const
{
    return Report(m_result, m_failedByPrevious);
}

std::shared_ptr<FutureMessage> BackendUpdateRequest::IssueRequest()
{
    if (!AwaitPreparePut())
        return nullptr;
    return IssuePut();
}

bool BackendUpdateRequest::PageHasChanged() const
{
    const PageDescriptor& page = m_page.page;
    const PageDescriptor fresh = m_cache->GetMapper().LookupPage(page.pageId);
    const uint64_t modTime = m_cache->GetMapper().GetPageModTime(page.pageId);
    return fresh.objectId != page.objectId || fresh.blockId != page.blockId || fresh.pageId != page.pageId ||
           modTime == 0 || modTime != page.modTime;
}

bool BackendUpdateRequest::AwaitPreparePut()
{
    const PageDescriptor& page = m_page.page;
    const AwaitableBlockRangeGuard lock = m_cache->LockBackend(page.objectId, {page.blockId, page.blockId + 1});
    if (PageHasChanged())
        return false;
    Block block = AwaitLoadPageData();
    if (PageHasChanged())
        return false;
    const bool intact = m_cache->CheckPageData(page.checksum, block);
    if (!intact || !HasMetadataOperation(block))
    {
        // The page's data exists nowhere else: it stays dirty, nothing of it goes below, and the older block
        // below stays.
        LOG_ERROR(m_cache->GetLogger(), "Write-back of ", page,
                  " skipped: its cached data failed its check or carries no metadata update; the page stays dirty");
        if (!intact)
            m_cache->CountDamagedPage(page.pageId, true);
        m_damage = "the cached block " + std::to_string(page.blockId) + " of file " + ToString(page.objectId.fileId) +
                   (intact ? " carries no metadata update" : " failed its check") + " (page " +
                   std::to_string(page.pageId) + "); its local changes cannot be written back";
        return false;
    }
    m_preparedModTime = page.modTime;
    GetMetadataOperation(block, &m_operation);
    LOG_TRACE(m_cache->GetLogger(), "Sending a backend update for ", page);
    m_bytes += page.storedBytes;
    RemoveMetadataOperation(&block);
    m_putRequest = std::make_unique<PutRequest>();
    m_putRequest->fileId = page.objectId.fileId;
    m_putRequest->blocks.push_back(std::move(block));
    m_cache->GetFlushingPages().Set(page.pageId, FlushingState::Flushing);
    return true;
}

Block BackendUpdateRequest::AwaitLoadPageData()
{
    const PageDescriptor& page = m_page.page;
    Block block(page.blockId, BlockBuffer(m_cache->GetBlockBufferAllocator()));
    BasicMutableBuffer raw = block.buffer.AllocateRawBuffer(page.storedBytes);
    try
    {
        m_cache->GetStore().Load(page.pageId, 0, &raw);
    }
    catch (const std::exception&)
    {
        LOG_ERROR(m_cache->GetLogger(), "Loading page ", page.pageId, " from cache failed:");
        LOG_ERROR(m_cache->GetLogger(), "Object id = ", page.objectId, ", blockId = ", page.blockId,
                  ", stored size = ", page.storedBytes);
        throw;
    }
    return block;
}

std::shared_ptr<FutureMessage> BackendUpdateRequest::IssuePut()
{
    std::shared_ptr<ActorRefBase> backend = m_cache->GetBackend();
    if (!backend)
        VELOR_THROW(InvalidStateException("The cache has no stage below."));
    ResumableActor* actor = CurrentActor();
    return actor->Async(actor->GetCurrentPriority(), backend, &BlockStoreBase::Put, m_putRequest.get());
}

void BackendUpdateRequest::CompleteBackend(const std::shared_ptr<FutureMessage>& completedPut)
{
    completedPut->SetTaken();
    const PageDescriptor& page = m_page.page;
    if (!completedPut->HasError())
    {
        LOG_TRACE(m_cache->GetLogger(), "Backend update for ", page, " succeeded. ");
        m_result = BackendUpdateResult::Succeeded;
        return;
    }
    try
    {
        std::rethrow_exception(completedPut->GetError());
    }
    catch (const DependentOperationException& e)
    {
        LOG_DEBUG(m_cache->GetLogger(), "Backend update for ", page,
                  " failed because of other operation: ", GetExceptionInnerWhat(e));
        m_result = BackendUpdateResult::FailedByOtherOperation;
        m_failure = GetExceptionInnerWhat(e);
    }
    catch (const InternalErrorException& e)
    {
        LOG_ERROR(m_cache->GetLogger(), "Backend update for ", page, " failed: ", GetExceptionInnerWhat(e));
        m_result = BackendUpdateResult::Failed;
        m_failure = GetExceptionInnerWhat(e);
    }
    catch (const std::exception& e)
    {
        LOG_DEBUG(m_cache->GetLogger(), "Backend update for ", page, " failed: ", GetExceptionInnerWhat(e));
        m_result = BackendUpdateResult::Failed;
        m_failure = GetExceptionInnerWhat(e);
    }
}

void BackendUpdateRequest::OnPreviousFailed(const BackendUpdateRequest& previous)
{
    if (previous.GetObjectId() != GetObjectId())
        return;
    if (!m_failedByPrevious)
        LOG_DEBUG(m_cache->GetLogger(), "Backend update for ", m_page.page,
                  " marked as failed due to previous failures.");
    m_failedByPrevious = true;
}

void BackendUpdateRequest::Complete()
{
    struct Reset
    {
        BackendUpdateRequest* request;
        ~Reset() { request->ResetFlushingState(); }
    } reset{this};
    // A put that follows a failed one of the same file applies nothing: the earlier page goes again first.
    if (m_result != BackendUpdateResult::Succeeded || m_failedByPrevious)
        return;
    const PageDescriptor& page = m_page.page;
    if (m_cache->GetFlushingPages().Get(page.pageId) == FlushingState::FlushingDiscarded)
    {
        LOG_DEBUG(m_cache->GetLogger(), "Backend update for ", page, " with metadata update ", m_operation,
                  " discarded because the page was deleted or truncated.");
        return;
    }
    TraceEvent(m_cache->GetTracer(), "BackendUpdateRequest::Complete", std::string("updateGlobalMetadata"),
               GetObjectId().ToTupleElement(), page.blockId, m_operation.blockSize, m_operation.fileSize);
    if (FileNodeUpdater* updater = m_cache->GetFileNodeUpdater())
    {
        try
        {
            updater->UpdateGlobalMetadata(GetObjectId(), m_operation);
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(m_cache->GetLogger(), "Backend update for ", page, " failed to update global metadata with ",
                        m_operation, ": ", GetExceptionInnerWhat(e));
            return;
        }
    }
    bool unlocked = false;
    {
        TransactionScope scope(m_cache->GetTransaction());
        // The metadata update may have suspended: the state is read again.
        const FlushingState state = m_cache->GetFlushingPages().Get(page.pageId);
        if (state != FlushingState::FlushingDiscarded && m_putRequest && !m_putRequest->versions.empty())
        {
            PageDescriptor fresh = m_cache->GetMapper().LookupPage(page.pageId);
            if (fresh.pageId != PageDescriptor::UNSET_PAGE && fresh.objectId == page.objectId &&
                fresh.blockId == page.blockId && fresh.version != m_putRequest->versions.front().version)
            {
                fresh.version = m_putRequest->versions.front().version;
                m_cache->GetMapper().UpdatePageVersion(fresh);
            }
        }
        TraceEvent(m_cache->GetTracer(), "BackendUpdateRequest::CleanupFlushingPage", PageTuple(page),
                   static_cast<uint32_t>(state));
        // A page that holds another block or another write now (its block moved to a fresh page, the page
        // freed and taken again) is not this write-back's to clean.
        if (state != FlushingState::FlushingModified && state != FlushingState::FlushingDiscarded && !PageHasChanged())
        {
            DEBUG_POINT(DebugPointNames::CacheBackendUpdateRequestBeforeDirtyCleanup);
            m_cache->GetMapper().MarkPagesClean({page});
            const PageDescriptor fresh = m_cache->GetMapper().LookupPage(page.pageId);
            if (!fresh.pinned)
            {
                m_cache->GetAllocator().Unlock({fresh});
                unlocked = true;
            }
        }
        scope.Commit();
    }
    // The pools hear of the unlocked page only once the unlock is committed.
    if (unlocked)
        m_cache->ReleasePages(1);
    m_cache->AddBackendWriteTime(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_startTime).count()));
    m_cache->IncBackendWrites();
}

} // namespace BlockStore
