#include "BlockStore/Cache/InvalidationIntervalsRequest.h"

#include "Actors/CancelContext.h"
#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

namespace BlockStore
{

namespace
{
const BlockInterval WHOLE_FILE(0, 0xFFFFFFFFu);

bool SameVersion(const Version& a, const Version& b)
{
    return a.GetNodeId() == b.GetNodeId() && a.GetValue() == b.GetValue();
}
} // namespace

bool InvalidationIntervalsRequest::PopulateVersionRequest(CacheBase* engine, BlockVersionRequest* request)
{
    PageDescriptors pages = engine->GetMapper().GetPages(ExtendedObjectId(request->fileId), WHOLE_FILE);
    if (pages.empty())
        return false;
    request->versions.reserve(pages.size());
    for (const PageDescriptor& page : pages)
        request->versions.push_back(BlockVersion{page.blockId, page.version});
    return true;
}

std::list<Interval<unsigned int>> InvalidationIntervalsRequest::AwaitGet(CacheBase* engine, const FileId& file)
{
    BlockVersionRequest request;
    request.fileId = file;
    if (!PopulateVersionRequest(engine, &request))
        return {};
    std::shared_ptr<ActorRefBase> backend = engine->GetBackend();
    if (!backend)
        VELOR_THROW(InvalidStateException("The cache has no stage below."));
    ResumableActor* actor = CurrentActor();
    auto future = actor->Async(actor->GetCurrentPriority(), backend, &BlockStoreAux::GetBlockVersions, &request);
    // A cancellation of this coroutine cancels the question at the stage below.
    CancelContext* cancel = actor->GetCurrentCancelContext();
    if (cancel)
    {
        if (cancel->cancelled)
            future->Cancel();
        else
            cancel->onCancel = [future] { future->Cancel(); };
    }
    try
    {
        actor->Await(future);
    }
    catch (...)
    {
        if (cancel)
            cancel->onCancel = nullptr;
        throw;
    }
    if (cancel)
        cancel->onCancel = nullptr;
    return CalculateInvalidationRanges(engine, &request);
}

std::list<Interval<unsigned int>>
InvalidationIntervalsRequest::CalculateInvalidationRanges(CacheBase* engine, BlockVersionRequest* request)
{
    if (request->versions.empty())
        return {};
    // Pages may have been mapped, replaced or dropped while the stage below answered.
    const BlockInterval asked(request->versions.front().blockId, request->versions.back().blockId + 1);
    PageDescriptors now = engine->GetMapper().GetPages(ExtendedObjectId(request->fileId), asked);
    if (now.empty())
        return {};
    std::list<PageDescriptor> pages(now.begin(), now.end());
    FilterOutIrrelevantPages(request->versions, &pages);
    return ToConsecutiveBlockIntervals(pages);
}

void InvalidationIntervalsRequest::FilterOutIrrelevantPages(const std::vector<BlockVersion>& entries,
                                                            std::list<PageDescriptor>* pages)
{
    auto entry = entries.begin();
    auto page = pages->begin();
    while (entry != entries.end() && page != pages->end())
    {
        if (page->blockId > entry->blockId)
        {
            // The asked block's page is gone.
            ++entry;
        }
        else if (page->blockId < entry->blockId)
        {
            // Not part of the question.
            page = pages->erase(page);
        }
        else
        {
            if (SameVersion(page->version, entry->version))
                page = pages->erase(page);
            else
                ++page;
            ++entry;
        }
    }
    pages->erase(page, pages->end());
}

std::list<Interval<unsigned int>>
InvalidationIntervalsRequest::ToConsecutiveBlockIntervals(const std::list<PageDescriptor>& pages)
{
    std::list<Interval<unsigned int>> intervals;
    for (const PageDescriptor& page : pages)
    {
        if (!intervals.empty() && intervals.back().end == page.blockId)
            intervals.back().end = page.blockId + 1;
        else
            intervals.emplace_back(page.blockId, page.blockId + 1);
    }
    return intervals;
}

} // namespace BlockStore
