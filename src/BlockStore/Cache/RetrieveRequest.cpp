#include "BlockStore/Cache/RetrieveRequest.h"

#include <chrono>
#include <limits>

#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/CacheAllocatorBase.h"
#include "BlockStore/Cache/CacheBase.h"
#include "BlockStore/Cache/CacheMapperBase.h"
#include "BlockStore/Cache/CacheStoreBase.h"
#include "BlockStore/Cache/CacheTrace.h"
#include "BlockStore/Cache/PageChecksum.h"
#include "BlockStore/Cache/PageRegistry.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "DevSupport/EventTracer.h"

namespace BlockStore
{

namespace
{
struct RetrieveRequestTrace
{
};

uint64_t MicrosecondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

class AddElapsed
{
public:
    explicit AddElapsed(uint64_t& counter) : m_counter(counter), m_start(std::chrono::steady_clock::now()) {}
    ~AddElapsed() { m_counter += MicrosecondsSince(m_start); }

private:
    uint64_t& m_counter;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace

RetrieveRequest::RetrieveRequest(CacheBase* cache, const RetrieveParams& params)
    : m_cache(cache), m_key(params.key), m_objectId(params.objectId), m_interval(params.interval), m_pin(params.pin),
      m_fetchOnly(params.fetchOnly), m_prefetch(params.prefetch), m_nextBlock(params.interval.begin)
{
    if (m_pin && m_objectId.snapshotId != LIVE_SNAPSHOT_ID)
        VELOR_THROW(InvalidArgumentException("Pinning not supported for snapshots"));
    m_hitMap.reserve(m_interval.Length());
}

RetrieveRequest::~RetrieveRequest()
{
    try
    {
        ReleasePages();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(m_cache->GetLogger(), "Failed to give back the pages of a read: ", GetExceptionInnerWhat(e));
    }
    SecureWipe(m_key);
}

void RetrieveRequest::ReleasePages()
{
    const uint64_t reserved = std::exchange(m_reservedPages, 0);
    m_cache->ReleasePages(reserved);
    if (std::exchange(m_newlyPinnedPages, 0) != 0)
        m_cache->OnPagesPinned();
}

RetrieveRequestStats& RetrieveRequest::GetStats()
{
    m_stats.hits = m_cachedBlockCount;
    m_stats.misses = m_retrievedBlockCount;
    m_stats.bytesHit = m_cachedBytes;
    m_stats.bytesMissed = m_retrievedBytes;
    m_stats.hitTime = m_storeReadTime;
    m_stats.missTime = m_backendTime;
    m_stats.newlyPinnedPages = m_newlyPinnedPages;
    m_stats.pinFailures = m_unpinnedBlocks;
    m_stats.pinned = m_pinned;
    m_stats.fromCache = m_hitMap;
    return m_stats;
}

std::vector<Block> RetrieveRequest::AwaitExecute()
{
    NamedCallTrace<RetrieveRequestTrace> trace(m_cache->GetTracer(), "RetrieveRequest::AwaitExecute",
                                               m_objectId.fileId.ToTupleElement(), m_interval.begin, m_interval.end,
                                               m_fetchOnly, m_prefetch, m_pin);
    Execute();
    return std::move(m_blocks);
}

void RetrieveRequest::Execute()
{
    AwaitableBlockRangeGuard lock = m_cache->LockFrontend(m_objectId, m_interval);
    // A block whose local changes were lost with their cache pages is not what the stage below holds.
    if (const std::optional<uint32_t> lost = m_cache->FindLostBlock(m_objectId, m_interval))
        VELOR_THROW(IoException("The local changes of file " + ToString(m_objectId.fileId) + " block " +
                                std::to_string(*lost) +
                                " were lost with the cache pages that held them before they were written back"),
                    m_objectId, *lost);
    ReservePages();
    PageDescriptors pages = m_cache->GetMapper().GetPages(m_objectId, m_interval);
    std::unique_ptr<PagesInUseGuard> guard;
    if (m_reservedPages != 0)
    {
        guard = std::make_unique<PagesInUseGuard>(m_cache->GetInUsePages());
        guard->AddPages(pages);
    }
    try
    {
        ProcessCachedPages(&pages, guard.get());
        TouchPages(pages);
        if (!m_pinned && m_pin && m_gets.empty() &&
            std::all_of(pages.begin(), pages.end(), [](const PageDescriptor& page) { return page.pinned; }))
        {
            m_pinned = true;
            m_unpinnedBlocks = 0;
        }
    }
    catch (...)
    {
        // The stage below works on the get requests this request owns: none may outlive the read.
        AwaitGets();
        throw;
    }
    if (!m_gets.empty())
        ProcessGets(guard.get());
}

void RetrieveRequest::ReservePages()
{
    if (m_pin)
    {
        m_reservedPages = m_cache->TryReservePinnedPages(m_interval);
        if (m_reservedPages != 0)
        {
            m_pinned = true;
            return;
        }
        LOG_TRACE(m_cache->GetLogger(), "Failed to pin ", m_interval.Length(), " pages when retrieving ", m_objectId);
        m_unpinnedBlocks += m_interval.Length();
    }
    m_reservedPages = m_cache->TryReserveReadPages(m_interval);
}

void RetrieveRequest::ProcessCachedPages(PageDescriptors* pages, PagesInUseGuard* guard)
{
    int64_t outstanding = static_cast<int64_t>(pages->size());
    m_cache->AdjustCacheStoreReads(outstanding);
    struct Outstanding
    {
        CacheBase* cache;
        int64_t& count;
        ~Outstanding() { cache->AdjustCacheStoreReads(-count); }
    } correction{m_cache, outstanding};
    // Fresh descriptors first; a page unmapped or given to another block since the listing is left to the
    // gets.
    std::vector<PageDescriptor> fresh;
    fresh.reserve(pages->size());
    std::vector<LoadedPage> loaded(pages->size());
    for (const PageDescriptor& page : *pages)
    {
        fresh.push_back(m_cache->GetMapper().LookupPage(page.pageId));
        const PageDescriptor& now = fresh.back();
        const bool ours = now.pageId == page.pageId && now.objectId == m_objectId && m_interval.Contains(now.blockId) &&
                          now.blockId >= m_nextBlock;
        LoadedPage& load = loaded[fresh.size() - 1];
        load.ours = ours;
        if (ours && !m_fetchOnly)
        {
            load.block = std::make_unique<Block>(now.blockId, BlockBuffer(m_cache->GetBlockBufferAllocator()));
            load.raw = load.block->buffer.AllocateRawBuffer(now.storedBytes);
        }
    }
    LoadPages(&loaded, fresh);
    size_t index = 0;
    for (auto it = pages->begin(); it != pages->end(); ++index)
    {
        LoadedPage& load = loaded[index];
        // Judged in block order as if read one after another.
        const bool ours = load.ours && fresh[index].blockId >= m_nextBlock;
        bool served = false;
        if (ours)
        {
            *it = fresh[index];
            served = ProcessPage(*it, &load);
        }
        --outstanding;
        m_cache->AdjustCacheStoreReads(-1);
        if (served)
        {
            ++it;
            continue;
        }
        if (guard)
            guard->RemovePage(*it);
        it = pages->erase(it);
    }
    if (m_nextBlock < m_interval.end)
        IssueGet(m_interval.end);
    else if (m_interval.IsEmpty() && pages->empty())
        IssueGet(m_interval.end);
}

void RetrieveRequest::LoadPages(std::vector<LoadedPage>* loaded, const std::vector<PageDescriptor>& fresh)
{
    std::vector<CacheStoreBase::PageLoad> loads;
    std::vector<size_t> owners;
    for (size_t i = 0; i < loaded->size(); ++i)
    {
        LoadedPage& load = (*loaded)[i];
        if (!load.block)
            continue;
        loads.push_back(CacheStoreBase::PageLoad{fresh[i].pageId, 0, &load.raw, nullptr});
        owners.push_back(i);
    }
    if (loads.empty())
        return;
    AddElapsed time(m_storeReadTime);
    // All at once: the store reads them on its I/O threads.
    m_cache->GetStore().LoadAll(&loads);
    for (size_t i = 0; i < loads.size(); ++i)
        (*loaded)[owners[i]].error = loads[i].error;
}

bool RetrieveRequest::ProcessPage(const PageDescriptor& page, LoadedPage* loaded)
{
    if (page.blockId > m_nextBlock)
        IssueGet(page.blockId);
    if (m_fetchOnly || CheckLoadedPage(page, loaded))
    {
        SetHit(page.blockId, 1);
        ++m_cachedBlockCount;
        m_cachedBytes += page.storedBytes - std::min<uint64_t>(page.storedBytes, BlockBuffer::GetAuxSize());
        m_nextBlock = page.blockId + 1;
        return true;
    }
    TraceEvent(m_cache->GetTracer(), "RetrieveRequest::PageChangedWhileReading", PageTuple(page));
    m_nextBlock = page.blockId;
    IssueGet(page.blockId + 1);
    return false;
}

bool RetrieveRequest::PageHasChanged(const PageDescriptor& page) const
{
    const PageDescriptor fresh = m_cache->GetMapper().LookupPage(page.pageId);
    return !(fresh.objectId == page.objectId && fresh.blockId == page.blockId && fresh.pageId == page.pageId);
}

bool RetrieveRequest::CheckLoadedPage(const PageDescriptor& page, LoadedPage* loaded)
{
    if (loaded->error)
        std::rethrow_exception(loaded->error);
    if (PageHasChanged(page))
    {
        LOG_WARNING(m_cache->GetLogger(), "Page was changed while being read: ", page);
        return false;
    }
    Block& block = *loaded->block;
    if (m_cache->CheckPageData(page.checksum, block))
    {
        m_blocks.push_back(std::move(block));
        return true;
    }
    // Local changes not yet written back exist nowhere else: the page stays, and the read fails rather
    // than serve the older block from below.
    if (m_cache->GetMapper().GetPageModTime(page.pageId) != 0)
    {
        m_cache->CountDamagedPage(page.pageId, true);
        LOG_ERROR(m_cache->GetLogger(), "The cached block ", page.blockId, " of file ", m_objectId.fileId,
                  " with local changes not yet written back failed its check in page ", page.pageId,
                  "; its changes are lost");
        VELOR_THROW(IoException("A cached block with local changes failed its checksum: file " +
                                ToString(m_objectId.fileId) + " block " + std::to_string(page.blockId)),
                    m_objectId, page.blockId, page.pageId);
    }
    // The stage below holds the block: the damaged page goes, and this read takes the block from there.
    m_cache->CountDamagedPage(page.pageId, false);
    LOG_WARNING(m_cache->GetLogger(), "The cached block ", page.blockId, " of file ", m_objectId.fileId,
                " failed its check in page ", page.pageId, "; the page is dropped and the block read again");
    m_cache->DiscardCorruptedPage(page);
    return false;
}

void RetrieveRequest::IssueGet(uint32_t end)
{
    m_cache->CheckBackendAccessible();
    std::shared_ptr<ActorRefBase> backend = m_cache->GetBackend();
    if (!backend)
        VELOR_THROW(InvalidStateException("The cache has no stage below."));
    auto get = std::make_unique<PartialGet>();
    get->request.fileId = m_objectId.fileId;
    get->request.snapshotId = m_objectId.snapshotId;
    get->request.blocks = BlockInterval(m_nextBlock, end);
    get->request.cryptoKey = m_key;
    ResumableActor* actor = CurrentActor();
    get->future = actor->Async(actor->GetCurrentPriority(), backend, &BlockStoreBase::Get, &get->request);
    m_gets.push_back(std::move(get));
    m_nextBlock = end;
}

void RetrieveRequest::TouchPages(const PageDescriptors& pages)
{
    TransactionScope scope(m_cache->GetTransaction());
    if (!m_pinned)
    {
        m_cache->GetAllocator().Touch(pages);
    }
    else if (!pages.empty())
    {
        const uint64_t locked = m_cache->GetAllocator().Lock(pages);
        m_newlyPinnedPages += m_cache->GetMapper().PinPages(pages);
        m_reservedPages -= std::min(locked, m_reservedPages);
    }
    scope.Commit();
}

void RetrieveRequest::AwaitGets()
{
    if (m_gets.empty())
        return;
    FutureList futures;
    futures.reserve(m_gets.size());
    for (const auto& get : m_gets)
        futures.push_back(get->future);
    CurrentActor()->AwaitAll(futures.begin(), futures.end());
}

void RetrieveRequest::ProcessGets(PagesInUseGuard* guard)
{
    AddElapsed time(m_backendTime);
    AwaitGets();
    for (const auto& get : m_gets)
    {
        try
        {
            get->blocks = get->future->Get();
        }
        catch (const std::exception& e)
        {
            TraceEvent(m_cache->GetTracer(), "RetrieveRequest::GetBackendRequestFailed",
                       m_objectId.fileId.ToTupleElement(), get->request.blocks.begin, get->request.blocks.end);
            LOG_DEBUG(m_cache->GetLogger(), "Get request failed: ", GetExceptionInnerWhat(e));
            throw;
        }
        if (get->blocks.empty())
            continue;
        const std::vector<BlockVersion>& versions = get->request.outcome.versions;
        for (size_t i = 0; i < get->blocks.size(); ++i)
        {
            Block& block = get->blocks[i];
            // Versions, when the stage below gives them, come one per block in the same order.
            const bool known = versions.size() == get->blocks.size() && versions[i].blockId == block.id;
            m_retrievedVersions.push_back(known ? versions[i] : BlockVersion{block.id, Version::Zero});
            RemoveMetadataOperation(&block);
        }
        MoveAppend(&m_retrievedBlocks, &get->blocks);
    }
    if (m_reservedPages != 0 && guard)
    {
        size_t runStart = 0;
        for (size_t i = 1; i <= m_retrievedBlocks.size(); ++i)
        {
            if (i < m_retrievedBlocks.size() &&
                uint64_t(m_retrievedBlocks[i].id) == uint64_t(m_retrievedBlocks[i - 1].id) + 1)
                continue;
            StoreRun(runStart, i, guard);
            runStart = i;
        }
    }
    m_retrievedBlockCount = m_retrievedBlocks.size();
    for (const Block& block : m_retrievedBlocks)
    {
        m_retrievedBytes += block.buffer.Size();
        if (m_interval.Contains(block.id))
            SetHit(block.id, 0);
    }
    if (!m_fetchOnly)
        m_blocks = MergeBlocksById(std::move(m_blocks), std::move(m_retrievedBlocks));
    m_retrievedBlocks.clear();
}

void RetrieveRequest::StoreRun(size_t first, size_t last, PagesInUseGuard* guard)
{
    if (first >= last)
        return;
    const BlockInterval run(m_retrievedBlocks[first].id, m_retrievedBlocks[last - 1].id + 1);
    PageDescriptors pages = m_cache->GetMapper().GetPages(m_objectId, run);
    {
        TransactionScope scope(m_cache->GetTransaction());
        m_cache->AddMissingPages(m_objectId, &pages, run, guard);
        scope.Commit();
    }
    PageDescriptors stored, failed;
    auto page = pages.begin();
    for (size_t i = first; i < last; ++i)
    {
        const Block& block = m_retrievedBlocks[i];
        while (page != pages.end() && page->blockId < block.id)
            ++page;
        // The allocator may hand out fewer pages than asked: the rest of the run stays uncached.
        if (page == pages.end() || page->blockId != block.id)
            break;
        try
        {
            WriteBlock(block, m_retrievedVersions[i], &*page);
            DEBUG_POINT(DebugPointNames::CacheRetrieveRequestUpdatedInStoreButNotInLMDB);
            stored.push_back(*page);
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(m_cache->GetLogger(), "Unexpected error while writing retrieved ", *page,
                        " to the cache file: ", GetExceptionInnerWhat(e));
            failed.push_back(*page);
        }
    }
    TransactionScope scope(m_cache->GetTransaction());
    m_cache->GetMapper().UpdateStoredSize(m_objectId, stored);
    if (!m_pinned)
    {
        m_cache->GetAllocator().Touch(stored);
    }
    else if (!stored.empty())
    {
        const uint64_t locked = m_cache->GetAllocator().Lock(stored);
        m_newlyPinnedPages += m_cache->GetMapper().PinPages(stored);
        m_reservedPages -= std::min(locked, m_reservedPages);
    }
    m_cache->UnmapUnusedPages(m_objectId, failed);
    scope.Commit();
}

void RetrieveRequest::WriteBlock(const Block& block, const BlockVersion& version, PageDescriptor* page)
{
    const BasicMutableBuffer raw = block.buffer.GetRawBuffer();
    if (raw.Size() > std::numeric_limits<uint32_t>::max())
        VELOR_THROW(std::overflow_error("A block is too big for a cache page"), raw.Size());
    page->storedBytes = static_cast<uint32_t>(raw.Size());
    page->dataSize = block.buffer.Size();
    page->checksum = PageChecksum::Of(block.id, MemRange(raw.Data(), raw.Size()));
    page->version = version.version;
    TraceEvent(m_cache->GetTracer(), "RetrieveRequest::AwaitUpdateCachePage", PageTuple(*page),
               static_cast<uint64_t>(raw.Size()));
    LOG_DEBUG(m_cache->GetLogger(), "Cache retrieve: ", m_objectId.fileId, " (", m_objectId.snapshotId, ") -> ",
              page->blockId, "(ver=", page->version, "):", page->storedBytes, " bytes");
    CurrentActor()->Await(m_cache->GetStore().Save(page->pageId, 0, MemRange(raw.Data(), raw.Size())));
}

void RetrieveRequest::SetHit(uint32_t blockId, uint8_t value)
{
    const size_t index = blockId - m_interval.begin;
    if (m_hitMap.size() <= index)
        m_hitMap.resize(index + 1, 0);
    m_hitMap[index] = value;
}

std::vector<Block> MergeBlocksById(std::vector<Block>&& first, std::vector<Block>&& second)
{
    if (first.empty())
        return std::move(second);
    if (second.empty())
        return std::move(first);
    std::vector<Block> merged;
    merged.reserve(first.size() + second.size());
    auto a = first.begin();
    auto b = second.begin();
    while (a != first.end() || b != second.end())
    {
        if (b != second.end() && (a == first.end() || b->id <= a->id))
            merged.push_back(std::move(*b++));
        else
            merged.push_back(std::move(*a++));
    }
    first.clear();
    second.clear();
    return merged;
}

} // namespace BlockStore
