#include "BlockStore/Prefetcher/BlockStorePrefetcher.h"

#include <algorithm>

#include "Actors/ResumableActor.h"
#include "BlockStore/Prefetcher/FileSystemDirectoryQueries.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/Singleton.h"

namespace BlockStore
{
namespace
{
const Logger& ProcessLogger()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}

PrefetchOutcome ToPrefetchOutcome(GetRequest::Outcome& outcome)
{
    PrefetchOutcome result;
    result.cachedFlags = std::move(outcome.cachedFlags);
    result.cachedBlocks = outcome.cachedBlocks;
    result.fetchedBlocks = outcome.fetchedBlocks;
    result.cachedBytes = outcome.cachedBytes;
    result.fetchedBytes = outcome.fetchedBytes;
    return result;
}

PrefetcherConfig StageConfig(size_t blockSize)
{
    PrefetcherConfig config = PrefetcherConfig::DEFAULT_CONFIG;
    config.blockSize = blockSize;
    return config;
}
} // namespace

BlockStorePrefetcher::BlockStorePrefetcher(std::weak_ptr<ActorRefBase> owner, MemCacheBlockStore* memoryCache,
                                           size_t blockSize, PrefetchClock clock)
    : m_manager(std::make_unique<PrefetcherManager>(this, this, StageConfig(blockSize), std::move(clock))),
      m_fetchIoLock(), m_owner(std::move(owner)), m_memoryCache(memoryCache)
{
    SetEnabled(true);
}

BlockStorePrefetcher::~BlockStorePrefetcher() = default;

void BlockStorePrefetcher::ApplyActivity()
{
    if (IsEnabled())
        m_manager->Enable();
    else
        m_manager->Disable();
}

void BlockStorePrefetcher::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    ApplyActivity();
}

void BlockStorePrefetcher::OnCacheEnabled(bool enabled)
{
    if (m_cacheEnabled == enabled)
        return;
    m_cacheEnabled = enabled;
    ApplyActivity();
}

PrefetcherPerformance BlockStorePrefetcher::GetPrefetcherPerformance()
{
    return IsEnabled() ? m_manager->GetPerformance() : PrefetcherPerformance{};
}

void BlockStorePrefetcher::SetFileSystemActor(std::shared_ptr<ActorRefBase> fileSystemActor)
{
    m_fileSystemActor = std::move(fileSystemActor);
}

void BlockStorePrefetcher::OnGetLimitChanged(unsigned int limit)
{
    m_manager->SetMaxPrefetchIos(limit);
}

std::vector<Block> BlockStorePrefetcher::Get(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    Prefetcher::GetFinishedCallback callback;
    if (IsEnabled() && !request->HasFlag(GetRequest::PREFETCH))
        callback = m_manager->OnGet(*request);
    std::vector<Block> blocks = m_memoryCache->Get(request);
    if (IsEnabled() && callback)
        callback(*request, blocks);
    return blocks;
}

void BlockStorePrefetcher::Put(PutRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    Prefetcher::PutFinishedCallback callback;
    if (IsEnabled())
        callback = m_manager->OnPut(*request);
    m_memoryCache->Put(request);
    if (IsEnabled() && callback)
        callback(*request);
}

void BlockStorePrefetcher::Truncate(TruncateRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    if (request->blocks.empty())
    {
        m_memoryCache->Truncate(request); // refuses with "Empty blocks"
        return;
    }
    const uint32_t first = request->blocks.front().id;
    const bool firstEmpty = request->blocks.front().buffer.IsEmpty();
    m_memoryCache->Truncate(request);
    if (IsEnabled())
        m_manager->OnTruncate(request->fileId, firstEmpty ? first : first + 1);
}

void BlockStorePrefetcher::Delete(const FileId& fileId)
{
    VELOR_PROFILE_FUNCTION();
    m_memoryCache->Delete(fileId);
    if (IsEnabled())
        m_manager->OnDelete(fileId);
}

void BlockStorePrefetcher::FlushAll()
{
    VELOR_PROFILE_FUNCTION();
    m_memoryCache->FlushAll();
}

void BlockStorePrefetcher::Flush(const VecINodeIds& fileIds)
{
    VELOR_PROFILE_FUNCTION();
    m_memoryCache->Flush(fileIds);
}

CachedResult BlockStorePrefetcher::GetCached(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    return m_memoryCache->GetCached(request, false);
}

void BlockStorePrefetcher::OnMemCacheHit(GetRequest* request, const CachedResult& cached)
{
    if (!IsEnabled() || request->HasFlag(GetRequest::PREFETCH) || !cached.firstRead || cached.blocks.empty())
        return;
    // The pointers are read now, before the manager may suspend.
    std::unique_ptr<GetRequest> served;
    GetRequest* reported = request;
    if (cached.remainingRequest)
    {
        served = std::make_unique<GetRequest>(*request);
        served->blocks.end = cached.blocks.back()->id + 1;
        reported = served.get();
    }
    LOG_TRACE(ProcessLogger(), "GetCached cache hit ", reported->fileId, " (", reported->blocks.begin, ", ",
              reported->blocks.end, ")");
    if (Prefetcher::GetFinishedCallback callback = m_manager->OnGet(*reported))
        callback(*reported, {});
}

std::vector<Block> BlockStorePrefetcher::FetchAndFillCache(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    Prefetcher::GetFinishedCallback callback;
    if (IsEnabled() && !request->HasFlag(GetRequest::PREFETCH))
        callback = m_manager->OnGet(*request);
    std::vector<Block> blocks = m_memoryCache->FetchAndFillCache(request);
    if (callback)
        callback(*request, blocks);
    return blocks;
}

void BlockStorePrefetcher::Fetch(const GetRequest& request, Callback callback)
{
    GetRequest copy(request);
    const bool slot = m_fetchIoLock.Acquire();
    struct Slot
    {
        RemoveLock& lock;
        bool held;
        ~Slot()
        {
            if (held)
                lock.Release();
        }
    } guard{m_fetchIoLock, slot};
    PrefetchOutcome outcome;
    if (slot)
    {
        try
        {
            m_memoryCache->Get(&copy);
            outcome = ToPrefetchOutcome(copy.outcome);
        }
        catch (...)
        {
            LOG_DEBUG(ProcessLogger(), "Error prefetching for ", copy.fileId,
                      GetExceptionMessage(std::current_exception()));
            outcome = PrefetchOutcome();
        }
    }
    else
    {
        // Stopping: no IO; the outcome is the copy's as it came in.
        outcome = ToPrefetchOutcome(copy.outcome);
    }
    if (callback)
        callback(std::move(outcome));
}

void BlockStorePrefetcher::FetchAsync(const GetRequest& request, Callback callback)
{
    const std::shared_ptr<ActorRefBase> owner = m_owner.lock();
    if (!owner)
    {
        // The owner is going away: no IO, and done still runs, as for a fetch refused while stopping.
        if (callback)
            callback(PrefetchOutcome());
        return;
    }
    ResumableActor* actor = CurrentActor();
    m_postedFetches.erase(std::remove_if(m_postedFetches.begin(), m_postedFetches.end(),
                                         [](const std::shared_ptr<FutureMessage>& f)
                                         { return f->IsReadyAndDelivered(); }),
                          m_postedFetches.end());
    m_postedFetches.push_back(
        actor->Async(actor->GetCurrentPriority(), owner, &Fetcher::Fetch, request, std::move(callback)));
}

void BlockStorePrefetcher::OnStop()
{
    LOG_INFO(ProcessLogger(), "Awaiting the completion of ", m_fetchIoLock.GetCount(), " fetch IOs");
    m_fetchIoLock.AwaitRemove();
    // No new prefetch IOs from completions that arrive from now on.
    m_manager->Disable();
    // Fetch calls still in the owner's mailbox: once delivered they make no IO, but they call the manager
    // back, so the stage must outlive them.
    while (!m_postedFetches.empty())
    {
        std::vector<std::shared_ptr<FutureMessage>> posted = std::move(m_postedFetches);
        m_postedFetches.clear();
        CurrentActor()->AwaitAll(posted.begin(), posted.end());
    }
    m_fileSystemActor.reset();
}

ExtendedObjectId BlockStorePrefetcher::AwaitGetParentDirectory(const ExtendedObjectId& object)
{
    VELOR_PROFILE_FUNCTION();
    const std::shared_ptr<FileSystemDirectoryQueries> queries = FileSystemDirectoryQueries::Get();
    if (!m_fileSystemActor || !queries)
        return ExtendedObjectId();
    const FileId parent = queries->AwaitGetEntryParentId(m_fileSystemActor, object.fileId, object.snapshotId);
    LOG_TRACE(ProcessLogger(), "GetDirectory(", object, ") -> ", parent);
    return ExtendedObjectId(parent, object.snapshotId);
}

std::shared_ptr<FileIdList> BlockStorePrefetcher::AwaitReadDirFiles(const ExtendedObjectId& directory,
                                                                    unsigned int count)
{
    VELOR_PROFILE_FUNCTION();
    const std::shared_ptr<FileSystemDirectoryQueries> queries = FileSystemDirectoryQueries::Get();
    if (!m_fileSystemActor || !queries)
        return std::make_shared<FileIdList>();
    return std::make_shared<FileIdList>(
        queries->AwaitReadDirForPrefetch(m_fileSystemActor, directory.fileId, count, directory.snapshotId));
}

} // namespace BlockStore
