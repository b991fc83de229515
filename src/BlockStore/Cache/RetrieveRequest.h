#pragma once
// BlockStore::RetrieveRequest: one read of a block interval of one object through the disk data cache,
// made by the engine for one piece of a retrieve, executed once and destroyed.
//
//   frontend lock ─> reserve (pinned, else read; never waits) ─> list cached pages
//     ─> fresh descriptors ─> the pages still the request's loaded all at once (the store's I/O threads)
//     ─> per page in block order: missing run before it fetched (get issued at once), page checked (and
//        looked up again: changed while loading is missing) ─> pages touched (or locked and pinned)
//     ─> all gets awaited together ─> "metadata" stripped ─> with a reservation: runs of consecutive
//        fetched blocks stored as clean pages with their size, checksum and version
//     ─> cached and fetched blocks merged in block order
//
//   [0, 10) with pages for 2, 3 and 7, page 3 failing its check:  gets [0, 2) [3, 4) [4, 7) [8, 10)
//
// A clean page that fails its checksum is discarded and its block fetched by a get of its own. A page
// with local changes not yet written back is never replaced by an older block from below: the read fails
// with IoException naming file and block, and the page stays. Whatever ends the read, every get it
// issued has finished before the request lets go of the get requests the stage below works on. Without
// a reservation the read completes without storing what it fetched. The reservation goes back in the
// destructor; keys are wiped. Data cache actor only.

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "Actors/FutureMessage.h"
#include "BlockStore/Cache/CacheMapperBase.h"
#include "BlockStore/Cache/CacheRequests.h"
#include "BlockStore/Common/BlockVersion.h"

namespace BlockStore
{

class CacheBase;
class PagesInUseGuard;

class RetrieveRequest : public RetrieveRequestBase
{
public:
    // InvalidArgumentException "Pinning not supported for snapshots" for a pinning read of a snapshot.
    RetrieveRequest(CacheBase* cache, const RetrieveParams& params);
    ~RetrieveRequest() override;

    std::vector<Block> AwaitExecute() override;
    RetrieveRequestStats& GetStats() override;
    void ReleasePages();

private:
    struct PartialGet
    {
        GetRequest request;
        std::shared_ptr<Future<std::vector<Block>>> future;
        std::vector<Block> blocks;
    };

    void Execute();
    void ReservePages();
    // One listed page: still this request's when looked up again, and what its load brought.
    struct LoadedPage
    {
        bool ours = false;
        std::unique_ptr<Block> block;
        BasicMutableBuffer raw;
        std::exception_ptr error;
    };

    void ProcessCachedPages(PageDescriptors* pages, PagesInUseGuard* guard);
    void LoadPages(std::vector<LoadedPage>* loaded, const std::vector<PageDescriptor>& fresh);
    bool ProcessPage(const PageDescriptor& page, LoadedPage* loaded);
    bool CheckLoadedPage(const PageDescriptor& page, LoadedPage* loaded);
    bool PageHasChanged(const PageDescriptor& page) const;
    void IssueGet(uint32_t end);
    void TouchPages(const PageDescriptors& pages);
    void AwaitGets();
    void ProcessGets(PagesInUseGuard* guard);
    void StoreRun(size_t first, size_t last, PagesInUseGuard* guard);
    void WriteBlock(const Block& block, const BlockVersion& version, PageDescriptor* page);
    void SetHit(uint32_t blockId, uint8_t value);

    CacheBase* m_cache;
    SecureString m_key;
    ExtendedObjectId m_objectId;
    BlockInterval m_interval;
    bool m_pin;
    bool m_fetchOnly;
    bool m_prefetch;
    uint64_t m_reservedPages = 0;
    std::vector<Block> m_blocks;
    std::vector<Block> m_retrievedBlocks;
    std::vector<BlockVersion> m_retrievedVersions;
    uint32_t m_nextBlock;
    std::vector<std::unique_ptr<PartialGet>> m_gets;
    std::vector<uint8_t> m_hitMap;
    uint64_t m_cachedBlockCount = 0;
    uint64_t m_retrievedBlockCount = 0;
    uint64_t m_cachedBytes = 0;
    uint64_t m_retrievedBytes = 0;
    uint64_t m_newlyPinnedPages = 0;
    uint64_t m_unpinnedBlocks = 0;
    bool m_pinned = false;
    uint64_t m_storeReadTime = 0;
    uint64_t m_backendTime = 0;
    RetrieveRequestStats m_stats;
};

// The blocks of both (each in ascending id order) in ascending id order, moved; on equal ids the block of
// `second` comes first and both stay.
std::vector<Block> MergeBlocksById(std::vector<Block>&& first, std::vector<Block>&& second);

} // namespace BlockStore
