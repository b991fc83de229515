#include "BlockStore/Cache/UpdateRequest.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/CacheAllocatorBase.h"
#include "BlockStore/Cache/CacheBase.h"
#include "BlockStore/Cache/CacheMapperBase.h"
#include "BlockStore/Cache/CacheStoreBase.h"
#include "BlockStore/Cache/PageChecksum.h"
#include "BlockStore/Cache/PageRegistry.h"
#include "BlockStore/Cache/TransactionScope.h"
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
struct UpdateRequestTrace
{
};

} // namespace

UpdateRequest::UpdateRequest(CacheBase* cache, const UpdateParams& params, const BlockInterval& interval)
    : m_cache(cache), m_params(params), m_objectId(params.fileId), m_interval(interval)
{
    if (m_params.blocks.IsEmpty() || m_interval.Length() != m_params.blocks.Size())
        VELOR_THROW(InvalidArgumentException("A cache write takes a run of consecutive blocks"), m_interval.begin,
                    m_interval.end, m_params.blocks.Size());
}

FlushingState UpdateRequest::AdjustedFlushingState(FlushingState state, bool truncating)
{
    switch (state)
    {
    case FlushingState::Flushing:
        return truncating ? FlushingState::FlushingDiscarded : FlushingState::FlushingModified;
    case FlushingState::FlushingModified:
        return truncating ? FlushingState::FlushingDiscarded : FlushingState::FlushingModified;
    default:
        return state;
    }
}

void UpdateRequest::ReleasePages()
{
    m_cache->ReleasePages(std::exchange(m_reservedPages, 0));
    if (m_outcome.pagesPinned != 0)
        m_cache->OnPagesPinned();
}

UpdateOutcome UpdateRequest::AwaitExecute()
{
    NamedCallTrace<UpdateRequestTrace> trace(
        m_cache->GetTracer(), "UpdateRequest::AwaitExecute", m_params.fileId.ToTupleElement(), m_interval.begin,
        m_interval.end, static_cast<uint8_t>(m_params.pin ? 1 : 0),
        static_cast<uint64_t>(m_params.blocks.Data()[0].buffer.GetRawBuffer().Size()));
    // Released in reverse: the backend lock, the in-use marks, the frontend lock.
    std::unique_ptr<AwaitableBlockRangeGuard> frontend;
    if (m_params.lockFrontend)
        frontend.reset(new AwaitableBlockRangeGuard(m_cache->LockFrontend(m_objectId, m_interval)));
    ReservePages();
    PagesInUseGuard inUse(m_cache->GetInUsePages());
    PageDescriptors pages, newPages;
    {
        TransactionScope scope(m_cache->GetTransaction());
        pages = m_cache->GetMapper().GetPages(m_objectId, m_interval);
        inUse.AddPages(pages);
        newPages = m_cache->AddMissingPages(m_objectId, &pages, m_interval, &inUse);
        TakeFreshPages(&pages, newPages, &inUse);
        scope.Commit();
    }
    if (pages.size() != m_interval.Length())
    {
        HandleStoreFailure(newPages, "not enough pages");
        ReleaseUnusedFreshPages();
        VELOR_THROW(IoException("The cache has no page for every block of a write"), m_objectId, m_interval.begin,
                    m_interval.end);
    }
    PageDescriptors stored;
    stored.reserve(pages.size());
    try
    {
        DEBUG_POINT(DebugPointNames::CacheUpdateRequestMappedButNotUpdated);
        const AwaitableBlockRangeGuard backend = m_cache->LockBackend(m_objectId, m_interval);
        try
        {
            AwaitStoreBlocks(&pages, &stored, &newPages);
        }
        catch (...)
        {
            // Blocks saved before the failure stay recorded as written.
            try
            {
                UpdatePagesMetadata(&stored);
            }
            catch (const std::exception& metadata)
            {
                // The save failure is the one to report.
                LOG_ERROR(m_cache->GetLogger(), "Failed to record the pages written before a cache write failed: ",
                          GetExceptionInnerWhat(metadata));
            }
            throw;
        }
        UpdatePagesMetadata(&stored);
    }
    catch (const std::exception& e)
    {
        // New pages whose block was not saved hold no data: they go again.
        HandleStoreFailure(newPages, GetExceptionInnerWhat(e));
        ReleaseUnusedFreshPages();
        throw;
    }
    LOG_TRACE(m_cache->GetLogger(), "Cache update: ", m_params.fileId, "->[", m_interval.begin, ", ", m_interval.end,
              ")");
    return m_outcome;
}

void UpdateRequest::ReservePages()
{
    if (m_params.reservedPages != 0)
    {
        // Reserved by the caller before it changed anything (a truncate).
        m_reservedPages = m_params.reservedPages;
        return;
    }
    if (m_params.pin)
    {
        m_reservedPages = m_cache->TryReservePinnedPages(m_interval);
        if (m_reservedPages != 0)
        {
            m_outcome.pinned = true;
            return;
        }
        LOG_TRACE(m_cache->GetLogger(), "Failed to pin ", m_interval.Length(), " pages when updating ",
                  m_params.fileId);
        m_outcome.pinFailures += m_interval.Length();
    }
    m_reservedPages = m_cache->AwaitReserveWritePages(m_interval);
}

void UpdateRequest::TakeFreshPages(PageDescriptors* pages, const PageDescriptors& newPages, PagesInUseGuard* inUse)
{
    CacheMapperBase& mapper = m_cache->GetMapper();
    std::vector<size_t> dirty;
    for (size_t i = 0; i < pages->size(); ++i)
    {
        const uint64_t pageId = (*pages)[i].pageId;
        const bool added = std::any_of(newPages.begin(), newPages.end(),
                                       [&](const PageDescriptor& fresh) { return fresh.pageId == pageId; });
        if (!added && mapper.GetPageModTime(pageId) != 0)
            dirty.push_back(i);
    }
    if (dirty.empty())
        return;
    // Fewer than asked when every other page is locked or in use: the rest is overwritten in place.
    const PageDescriptors fresh = m_cache->GetAllocator().New(dirty.size());
    inUse->AddPages(fresh);
    for (size_t k = 0; k < fresh.size() && k < dirty.size(); ++k)
    {
        PageDescriptor& page = (*pages)[dirty[k]];
        m_moves.push_back(Move{page, fresh[k].pageId});
        page.pageId = fresh[k].pageId;
    }
    if (fresh.size() > dirty.size())
        m_cache->GetAllocator().Delete(
            PageDescriptors(fresh.begin() + static_cast<std::ptrdiff_t>(dirty.size()), fresh.end()));
}

void UpdateRequest::ReleaseUnusedFreshPages()
{
    PageDescriptors unused;
    for (const Move& move : m_moves)
    {
        if (move.done)
            continue;
        PageDescriptor page;
        page.pageId = move.to;
        unused.push_back(page);
    }
    if (unused.empty())
        return;
    try
    {
        TransactionScope scope(m_cache->GetTransaction());
        m_cache->ReleasePages(m_cache->GetAllocator().Delete(unused));
        scope.Commit();
    }
    catch (const std::exception& e)
    {
        // Unmapped and evictable, they come back through eviction.
        LOG_WARNING(m_cache->GetLogger(),
                    "Failed to free the unused pages of a failed cache write: ", GetExceptionInnerWhat(e));
    }
}

void UpdateRequest::AwaitStoreBlocks(PageDescriptors* pages, PageDescriptors* stored, PageDescriptors* newPages)
{
    PreparePagesToStore(pages);
    SavePages(pages, stored, newPages);
    DEBUG_POINT(DebugPointNames::CacheUpdateRequestUpdatedInStoreButNotInLMDB);
}

void UpdateRequest::PreparePagesToStore(PageDescriptors* pages)
{
    for (size_t i = 0; i < pages->size(); ++i)
    {
        const Block& block = m_params.blocks.Data()[i];
        PageDescriptor& page = (*pages)[i];
        if (page.blockId != block.id)
            VELOR_THROW(InternalErrorException("A cache write's pages are out of block order"), page.blockId, block.id);
        const size_t raw = block.buffer.GetRawBuffer().Size();
        if (raw > std::numeric_limits<uint32_t>::max())
            VELOR_THROW(std::overflow_error("A block is too big for a cache page"), raw);
        page.dataSize = block.buffer.Size();
        page.storedBytes = static_cast<uint32_t>(raw);
        page.checksum = PageChecksum::Of(block);
    }
}

void UpdateRequest::SavePages(PageDescriptors* pages, PageDescriptors* stored, PageDescriptors* newPages)
{
    int64_t remaining = static_cast<int64_t>(pages->size());
    m_cache->AdjustCacheStoreWrites(remaining);
    struct Outstanding
    {
        CacheBase* cache;
        int64_t& remaining;
        ~Outstanding() { cache->AdjustCacheStoreWrites(-remaining); }
    } outstanding{m_cache, remaining};
    // Every save started before any is waited for: the store writes them on its I/O threads. A save that
    // cannot start ends the starting; those started are waited for all the same (they read the blocks).
    std::vector<FutureRef<uint64_t>> saves;
    saves.reserve(pages->size());
    std::exception_ptr failure;
    for (size_t i = 0; i < pages->size(); ++i)
    {
        const BasicMutableBuffer raw = m_params.blocks.Data()[i].buffer.GetRawBuffer();
        try
        {
            saves.push_back(m_cache->GetStore().Save((*pages)[i].pageId, 0, MemRange(raw.Data(), raw.Size())));
        }
        catch (...)
        {
            failure = std::current_exception();
            break;
        }
    }
    FutureList pending(saves.begin(), saves.end());
    CurrentActor()->AwaitAll(pending.begin(), pending.end());
    // What was written is recorded as written, in block order; the first failure is the one reported.
    PageDescriptors failed;
    for (size_t i = 0; i < pages->size(); ++i)
    {
        PageDescriptor& page = (*pages)[i];
        bool written = false;
        if (i < saves.size())
        {
            try
            {
                saves[i]->Get();
                written = true;
            }
            catch (...)
            {
                if (!failure)
                    failure = std::current_exception();
            }
        }
        if (!written)
        {
            failed.push_back(std::move(page));
            continue;
        }
        --remaining;
        m_cache->AdjustCacheStoreWrites(-1);
        // A written new page is recorded, never unmapped on a later failure.
        auto added = std::find_if(newPages->begin(), newPages->end(),
                                  [&](const PageDescriptor& fresh) { return fresh.pageId == page.pageId; });
        if (added != newPages->end())
            newPages->erase(added);
        ++m_outcome.pagesWritten;
        m_outcome.bytesWritten += page.dataSize;
        stored->push_back(std::move(page));
    }
    *pages = std::move(failed);
    if (failure)
        std::rethrow_exception(failure);
}

void UpdateRequest::UpdatePagesMetadata(PageDescriptors* stored)
{
    if (stored->empty())
        return;
    TransactionScope scope(m_cache->GetTransaction());
    CacheMapperBase& mapper = m_cache->GetMapper();
    // Blocks written to fresh pages leave their old pages now, in the transaction that records the new ones.
    PageDescriptors left;
    std::vector<Move*> moved;
    for (Move& move : m_moves)
    {
        if (move.done || std::none_of(stored->begin(), stored->end(),
                                      [&](const PageDescriptor& page) { return page.pageId == move.to; }))
            continue;
        if (mapper.MovePage(move.from, move.to))
            left.push_back(move.from);
        moved.push_back(&move);
    }
    const uint64_t freed = left.empty() ? 0 : m_cache->GetAllocator().Delete(left);
    // Blocks written again are no longer lost.
    for (const PageDescriptor& page : *stored)
        m_cache->ClearLostBlocks(m_objectId, {page.blockId, page.blockId + 1});
    for (PageDescriptor& page : *stored)
        page.modTime = mapper.NextModTime();
    mapper.UpdateStoredSize(m_objectId, *stored);
    mapper.MarkPagesDirty(*stored);
    PageRegistry<FlushingState>& flushing = m_cache->GetFlushingPages();
    for (const PageDescriptor& page : *stored)
    {
        const FlushingState before = flushing.Get(page.pageId);
        const FlushingState after = AdjustedFlushingState(before, m_params.truncating);
        if (after != before)
            flushing.Set(page.pageId, after);
    }
    const uint64_t locked = m_cache->GetAllocator().Lock(*stored);
    m_reservedPages -= std::min(locked, m_reservedPages);
    if (m_outcome.pinned)
        m_outcome.pagesPinned += mapper.PinPages(*stored);
    scope.Commit();
    for (Move* move : moved)
        move->done = true;
    // A running write-back of an old page puts the older block: it is told of the write as if the block had
    // stayed in place (it cleans nothing; a truncate discards it).
    for (const PageDescriptor& page : left)
    {
        const FlushingState before = flushing.Get(page.pageId);
        const FlushingState after = AdjustedFlushingState(before, m_params.truncating);
        if (after != before)
            flushing.Set(page.pageId, after);
    }
    m_cache->ReleasePages(freed);
}

void UpdateRequest::HandleStoreFailure(const PageDescriptors& newPages, const std::string& message)
{
    LOG_WARNING(m_cache->GetLogger(), "Unexpected error while writing new data for ", m_params.fileId, " [",
                m_interval.begin, ",", m_interval.end, ") to the cache file: ", message);
    if (newPages.empty())
        return;
    TransactionScope scope(m_cache->GetTransaction());
    m_cache->UnmapUnusedPages(m_objectId, newPages);
    scope.Commit();
}

} // namespace BlockStore
