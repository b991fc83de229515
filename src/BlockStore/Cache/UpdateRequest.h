#pragma once
// BlockStore::UpdateRequest: writes one run of consecutive blocks of one file into the disk data cache as
// dirty pages. Nothing goes to the stage below here: write-back sends the pages later.
//
//   frontend lock (unless a truncate holds it) ─> reserve (pinned, else write pages; may wait)
//     ─> mapping transaction: the run's pages, missing ones mapped, all in use
//     ─> "Cache.UpdateRequest.mappedButNotUpdated" ─> backend lock ─> saves, all started, then awaited
//     ─> "Cache.UpdateRequest.updatedInStoreButNotInLMDB" ─> metadata transaction: size, checksum,
//        modification time, dirty marks, write-back state, eviction lock, pins
//
// A dirty page holds local changes that exist nowhere else, so it is never overwritten in place: the
// mapping transaction takes a fresh page for its block, the new bytes go there, and the metadata
// transaction moves the block to it and frees the old page. A kill at any point leaves the old page
// recorded and whole, or the new one (an unrecorded fresh page is evictable and holds nothing). A clean
// page is overwritten in place: its block is below, and a page whose bytes disagree with its record is
// dropped and read again. Where no fresh page can be had, the dirty page is overwritten in place too.
//
// A save failure records every page saved beside it (a save that cannot start stops the starting; those
// started are awaited), unmaps the pages newly mapped for blocks not saved (pages mapped before keep their
// previous records), logs "Unexpected error while writing new data for " and propagates the first
// failure in block order. Write-back state of a page whose put is in flight:
//
//   before             ordinary write      truncate write
//   NotFlushing        unchanged           unchanged
//   Flushing           FlushingModified    FlushingDiscarded
//   FlushingModified   unchanged           FlushingDiscarded
//   FlushingDiscarded  unchanged           unchanged
//
// The caller gives the reservation back through ReleasePages however the execution ended. The blocks are
// borrowed. Data cache actor only.

#include <cstdint>
#include <string>
#include <vector>

#include "BlockStore/Cache/CacheMapperBase.h"
#include "BlockStore/Cache/CacheRequests.h"
#include "BlockStore/Cache/FlushingState.h"

namespace BlockStore
{

class CacheBase;
class PagesInUseGuard;

class UpdateRequest : public UpdateRequestBase
{
public:
    UpdateRequest(CacheBase* cache, const UpdateParams& params, const BlockInterval& interval);

    UpdateOutcome AwaitExecute() override;
    void ReleasePages() override;

    // The write-back state a write leaves on a page in `state`.
    static FlushingState AdjustedFlushingState(FlushingState state, bool truncating);

private:
    void ReservePages();
    void AwaitStoreBlocks(PageDescriptors* pages, PageDescriptors* stored, PageDescriptors* newPages);
    void PreparePagesToStore(PageDescriptors* pages);
    void SavePages(PageDescriptors* pages, PageDescriptors* stored, PageDescriptors* newPages);
    void UpdatePagesMetadata(PageDescriptors* stored);
    void HandleStoreFailure(const PageDescriptors& newPages, const std::string& message);
    void TakeFreshPages(PageDescriptors* pages, const PageDescriptors& newPages, PagesInUseGuard* inUse);
    // The moves whose fresh page did not receive its block go back to the allocator.
    void ReleaseUnusedFreshPages();

    struct Move
    {
        PageDescriptor from;
        uint64_t to = 0;
        bool done = false;
    };

    CacheBase* m_cache;
    UpdateParams m_params;
    ExtendedObjectId m_objectId;
    BlockInterval m_interval;
    uint64_t m_reservedPages = 0;
    UpdateOutcome m_outcome;
    std::vector<Move> m_moves;
};

} // namespace BlockStore
