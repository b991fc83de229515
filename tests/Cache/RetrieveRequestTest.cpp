// Reads through the disk data cache with the real read request: how an interval is cut into served pages
// and fetched runs, what is stored of fetched blocks, and what a failing page or get does.

#include <gtest/gtest.h>

#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/Cache.h"
#include "BlockStore/Cache/PageChecksum.h"
#include "DevSupport/DebugPointNames.h"
#include "RequestFixture.h"
#include "TestSupport/ArmedDebugPoint.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

std::string Flags(const std::vector<uint8_t>& flags)
{
    std::string text;
    for (uint8_t flag : flags)
        text += char('0' + flag);
    return text;
}

class RetrieveRequestTest : public RequestFixture
{
protected:
    // Caches blocks of version 1 by reading them through, then forgets the gets it took.
    void Warm(const std::vector<uint32_t>& blocks)
    {
        for (uint32_t block : blocks)
            ASSERT_EQ(Read(block, block + 1), std::to_string(block) + ":1 ");
        TakeJournal();
    }

    // On the host: a page with local changes not yet written back, as a cache write leaves it.
    void WriteDirtyOnHost(uint32_t blockId, uint64_t version)
    {
        const ExtendedObjectId id(file);
        Block block = MakeBlock(blockId, version);
        PageDescriptor page;
        {
            TransactionScope scope(cache->GetTransaction());
            PageDescriptors mapped = cache->GetMapper().GetPages(id, {blockId, blockId + 1});
            if (mapped.empty())
            {
                page = cache->GetAllocator().New(1).front();
                page.objectId = id;
                page.blockId = blockId;
                cache->GetMapper().MapPages(id, {page});
            }
            else
                page = mapped.front();
            scope.Commit();
        }
        const BasicMutableBuffer raw = block.buffer.GetRawBuffer();
        CurrentActor()->Await(cache->GetStore().Save(page.pageId, 0, MemRange(raw.Data(), raw.Size())));
        TransactionScope scope(cache->GetTransaction());
        page = cache->GetMapper().LookupPage(page.pageId);
        page.storedBytes = static_cast<uint32_t>(raw.Size());
        page.checksum = TagOf(blockId, version);
        cache->GetMapper().UpdateStoredSize(id, {page});
        cache->GetAllocator().Lock({page});
        page.modTime = cache->GetMapper().NextModTime();
        cache->GetMapper().MarkPagesDirty({page});
        scope.Commit();
    }
};

} // namespace

TEST_F(RetrieveRequestTest, IntervalsAreCutIntoServedPagesAndFetchedRuns)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> cached;
        std::vector<uint32_t> spoilt;
        uint32_t first, end, flags;
        std::string gets;
        std::string blocks;
        std::string hits;
    };
    const std::vector<Case> cases = {
        {"all cached: no get", {0, 1, 2}, {}, 0, 3, 0, "", "0:1 1:1 2:1 ", "111"},
        {"nothing cached: one get", {}, {}, 0, 4, 0, "get [0, 4); ", "0:1 1:1 2:1 3:1 ", "0000"},
        {"empty interval: one empty get", {}, {}, 5, 5, 0, "get [5, 5); ", "", ""},
        {"pages 2 3 7, page 3 spoilt",
         {2, 3, 7},
         {3},
         0,
         10,
         0,
         "get [0, 2); get [3, 4); get [4, 7); get [8, 10); ",
         "0:1 1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 ",
         "0010000100"},
        {"fetch only: nothing returned, cached pages unread",
         {1},
         {},
         0,
         3,
         GetRequest::FETCH_ONLY,
         "get [0, 1); get [2, 3); ",
         "",
         "010"},
    };
    Make();
    StoreBelow(0, 12, 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Run([&](ScriptActor&) { cache->InvalidateRange(file, {0, 64}, InvalidationStrategy::RemoveAll); });
        Warm(c.cached);
        Run(
            [&](ScriptActor&)
            {
                for (uint32_t block : c.spoilt)
                    SpoilChecksumOnHost(block);
            });
        GetRequest request;
        EXPECT_EQ(Read(c.first, c.end, c.flags, &request), c.blocks);
        EXPECT_EQ(Joined(TakeJournal()), c.gets);
        EXPECT_EQ(Flags(request.outcome.cachedFlags), c.hits);
        // Everything read is cached now, clean, and a second read is served whole.
        if (c.end > c.first)
        {
            EXPECT_EQ(Read(c.first, c.end), c.flags ? std::string() + "0:1 1:1 2:1 " : c.blocks);
            EXPECT_EQ(Joined(TakeJournal()), "");
        }
    }
}

TEST_F(RetrieveRequestTest, FetchedBlocksAreStoredCleanWithoutMetadataAndWithTheirVersions)
{
    Make();
    StoreBelow(0, 5, 1);
    backend->omit = {2};
    EXPECT_EQ(Read(0, 5), "0:1 1:1 3:1 4:1 ");
    EXPECT_EQ(Joined(TakeJournal()), "get [0, 5); ");
    // No page for the block the stage below did not return; the fetched ones are clean.
    EXPECT_EQ(Pages(), "0 1 3 4 ");
    Run(
        [&](ScriptActor&)
        {
            for (const PageDescriptor& listed : cache->GetMapper().GetPages(ExtendedObjectId(file), {0, 5}))
            {
                const PageDescriptor page = cache->GetMapper().LookupPage(listed.pageId);
                EXPECT_EQ(page.version, backend->files[file][page.blockId].version) << page.blockId;
                // The digest of the page's bytes, aux area included.
                EXPECT_TRUE(PageChecksum::IsDigest(page.checksum)) << page.blockId;
            }
        });
    GetRequest request;
    EXPECT_EQ(Read(0, 2, 0, &request), "0:1 1:1 ");
    EXPECT_EQ(Flags(request.outcome.cachedFlags), "11");

    // Without versions from below the pages get version zero.
    backend->omit.clear();
    backend->giveVersions = false;
    EXPECT_EQ(Read(2, 3), "2:1 ");
    Run(
        [&](ScriptActor&) {
            EXPECT_EQ(cache->GetMapper().GetPages(ExtendedObjectId(file), {2, 3}).front().version, Version::Zero);
        });
}

TEST_F(RetrieveRequestTest, FailuresOfGetsAndPages)
{
    Make();
    StoreBelow(0, 8, 1);
    Warm({2});

    // One failing get of several: the read fails with its error and stores nothing it fetched.
    backend->failGets = {3};
    EXPECT_EQ(Read(0, 6), "error: get failed below");
    EXPECT_EQ(Joined(TakeJournal()), "get [0, 2); get [3, 6); ");
    EXPECT_EQ(Pages(), "2 ");
    backend->failGets.clear();

    // A block whose page cannot be written is still returned; its page goes.
    {
        ArmedDebugPoint point(DebugPointNames::CacheRetrieveRequestUpdatedInStoreButNotInLMDB, "RaiseIoException");
        LogCapture log("DataCache");
        EXPECT_EQ(Read(5, 7), "5:1 6:1 ");
        EXPECT_EQ(log.Count("Unexpected error while writing retrieved "), 1u);
    }
    EXPECT_EQ(Pages(), "2 6 ");

    // With the stage below out of reach a read that needs it fails; a served one does not.
    updater->limit = 0;
    EXPECT_EQ(Read(0, 1), "error: Object store is not accessible.");
    EXPECT_EQ(Read(2, 3), "2:1 ");
    updater->limit = 4;

    GetRequest snapshot;
    snapshot.fileId = file;
    snapshot.snapshotId = 3;
    snapshot.blocks = {0, 1};
    snapshot.flags = GetRequest::PIN_BLOCKS;
    Run([&](ScriptActor&)
        { EXPECT_EQ(ThrownMessage([&] { cache->Retrieve(&snapshot); }), "Pinning not supported for snapshots"); });
}

// The cached pages of a read are loaded together, then judged in block order; one failing load fails the
// read and leaves the cache as it was.
TEST_F(RetrieveRequestTest, CachedPagesLoadTogetherAndOneFailingFailsTheRead)
{
    pageStore = std::make_shared<PageStoreDouble>();
    Make();
    StoreBelow(0, 6, 1);
    Warm({0, 1, 3, 4});
    pageStore->loadBatches.clear();
    EXPECT_EQ(Read(0, 6), "0:1 1:1 2:1 3:1 4:1 5:1 ");
    EXPECT_EQ(pageStore->loadBatches, std::vector<size_t>{4});
    EXPECT_EQ(Joined(TakeJournal()), "get [2, 3); get [5, 6); ");
    pageStore->failLoads = {2};
    EXPECT_EQ(Read(0, 6), "error: load failed");
    pageStore->failLoads.clear();
    EXPECT_EQ(Joined(TakeJournal()), "");
    EXPECT_EQ(Pages(), "0 1 2 3 4 5 ");
    EXPECT_EQ(Read(0, 6), "0:1 1:1 2:1 3:1 4:1 5:1 ");
    EXPECT_EQ(Joined(TakeJournal()), "");
}

TEST_F(RetrieveRequestTest, APageWithLocalChangesIsNeverReplacedFromBelow)
{
    Make();
    StoreBelow(0, 4, 1);
    Run([&](ScriptActor&) { WriteDirtyOnHost(1, 2); });
    EXPECT_EQ(Read(0, 3), "0:1 1:2+meta 2:1 ");
    TakeJournal();

    // A dirty page failing its check fails the read and stays; a clean one is fetched again.
    Run([&](ScriptActor&) { SpoilChecksumOnHost(1); });
    const std::string failed = Read(1, 2);
    EXPECT_NE(failed.find("error: A cached block with local changes failed its checksum"), std::string::npos) << failed;
    EXPECT_EQ(Pages(), "0 1* 2 ");
    EXPECT_EQ(Joined(TakeJournal()), "");
    Run([&](ScriptActor&) { SpoilChecksumOnHost(2); });
    EXPECT_EQ(Read(2, 3), "2:1 ");
    EXPECT_EQ(Joined(TakeJournal()), "get [2, 3); ");

    // The failing page stops the read after a get was issued for the block before it: it ends first.
    Run([&](ScriptActor&) { cache->InvalidateRange(file, {0, 1}, InvalidationStrategy::RemoveAll); });
    const std::string mixed = Read(0, 2);
    EXPECT_EQ(Joined(TakeJournal()), "get [0, 1); ");
    EXPECT_NE(mixed.find("failed its checksum"), std::string::npos) << mixed;
    EXPECT_EQ(Pages(), "1* 2 ");
}

TEST_F(RetrieveRequestTest, PinningReads)
{
    Make();
    StoreBelow(0, 6, 1);
    GetRequest request;
    EXPECT_EQ(Read(0, 3, GetRequest::PIN_BLOCKS, &request), "0:1 1:1 2:1 ");
    EXPECT_TRUE(request.outcome.pinned);
    Run(
        [&](ScriptActor&)
        {
            EXPECT_EQ(cache->GetPinnedPages(ExtendedObjectId(file)), 3u);
            EXPECT_EQ(cache->GetCachePerformance().totalPins, 3u);
        });
    // Pages already pinned read as pinned, also without a pinned reservation.
    Run(
        [&](ScriptActor&)
        {
            const uint64_t taken = cache->TryReservePinnedPages({0, uint32_t(cache->GetPoolState().availableFree)});
            GetRequest again;
            again.fileId = file;
            again.blocks = {0, 3};
            again.flags = GetRequest::PIN_BLOCKS;
            EXPECT_EQ(Describe(cache->Retrieve(&again)), "0:1 1:1 2:1 ");
            EXPECT_TRUE(again.outcome.pinned);
            GetRequest fresh;
            fresh.fileId = file;
            fresh.blocks = {3, 5};
            fresh.flags = GetRequest::PIN_BLOCKS;
            EXPECT_EQ(Describe(cache->Retrieve(&fresh)), "3:1 4:1 ");
            EXPECT_FALSE(fresh.outcome.pinned);
            cache->ReleasePages(taken);
        });
}
