#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Actors/NotificationEvent.h"
#include "BlockStore/Cache/DirtyPageIterator.h"
#include "BlockStore/Common/PutRequest.h"
#include "EngineFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;
using ::testing::ElementsAre;

namespace
{

using CacheMaintenanceTest = EngineFixture;

void Apply(CacheDriver& driver, std::initializer_list<DriverOp> ops)
{
    for (const DriverOp& op : ops)
        ASSERT_TRUE(driver.Run(op)) << op.ToText();
}

uint64_t PagesOf(Cache& cache, uint32_t file)
{
    return cache.GetMapper().GetPages(ExtendedObjectId(DriverFile(file)), {0, 100}).size();
}

} // namespace

// Invalidation: an empty range does nothing; KeepDirty leaves dirty pages and still counts the range;
// RemoveAll drops dirty pages too, gives their reservations back and marks their running write-backs
// discarded (a page without a running write-back gets no entry).
TEST_F(CacheMaintenanceTest, InvalidationRemovesByStrategyAndDiscardsRunningWriteBacks)
{
    Make(32);
    Run(
        [&](ScriptActor&)
        {
            Open();
            CacheDriver driver(*cache, 1);
            Apply(driver, {{'W', 1, 0, 0, 1}, {'W', 1, 1, 0, 1}, {'W', 1, 2, 0, 1}, {'C', 1, 2}});
            const PageDescriptors pages = cache->GetMapper().GetPages(ExtendedObjectId(DriverFile(1)), {0, 3});
            ASSERT_EQ(pages.size(), 3u);
            cache->GetFlushingPages().Set(pages[0].pageId, FlushingState::FlushingModified);

            cache->InvalidateRange(DriverFile(1), {1, 1}, InvalidationStrategy::RemoveAll);
            EXPECT_EQ(cache->GetCachePerformance().invalidatedRanges, 0u);
            cache->InvalidateRange(DriverFile(1), {0, 3}, InvalidationStrategy::KeepDirty);
            EXPECT_EQ(PagesOf(*cache, 1), 2u); // the clean block 2 went
            EXPECT_EQ(cache->GetCachePerformance().invalidatedRanges, 1u);

            const Cache::PoolState before = cache->GetPoolState();
            cache->InvalidateRange(DriverFile(1), {0, 3}, InvalidationStrategy::RemoveAll);
            EXPECT_EQ(PagesOf(*cache, 1), 0u);
            EXPECT_EQ(cache->GetCachePerformance().invalidatedRanges, 2u);
            EXPECT_EQ(cache->GetFlushingPages().Get(pages[0].pageId), FlushingState::FlushingDiscarded);
            EXPECT_FALSE(cache->GetFlushingPages().Contains(pages[1].pageId));
            // Two locked dirty pages were freed: their reservations return to the pools.
            const Cache::PoolState after = cache->GetPoolState();
            EXPECT_EQ(after.availableFree + after.readFree + after.writeFree,
                      before.availableFree + before.readFree + before.writeFree + 2);
            CheckCacheInvariants(*cache);
        });
}

// An invalidation waits for a running operation on its range (the frontend lock) before it removes.
TEST_F(CacheMaintenanceTest, InvalidationWaitsForTheRangeLock)
{
    Make(16);
    std::vector<std::string> events;
    std::unique_ptr<NotificationEvent> release;
    Run(
        [&](ScriptActor&)
        {
            Open();
            CacheDriver driver(*cache, 1);
            Apply(driver, {{'W', 1, 0, 0, 1}});
            release = std::make_unique<NotificationEvent>();
        });
    auto reader = StartOn(actor,
                          [&](ScriptActor&)
                          {
                              auto lock = cache->LockFrontend(ExtendedObjectId(DriverFile(1)), {0, 1});
                              release->Await();
                              events.push_back("reader done with " + std::to_string(PagesOf(*cache, 1)));
                          });
    auto invalidation = StartOn(actor,
                                [&](ScriptActor&)
                                {
                                    cache->InvalidateRange(DriverFile(1), {0, 4}, InvalidationStrategy::RemoveAll);
                                    events.push_back("invalidated");
                                });
    Run([&](ScriptActor&) { release->Signal(); });
    reader.get();
    invalidation.get();
    Run([&](ScriptActor&) { release.reset(); });
    EXPECT_THAT(events, ElementsAre("reader done with 1", "invalidated"));
}

// Unpinning a file: every pinned page counts, clean ones are unlocked and given to the pools, dirty ones
// stay locked until write-back cleans them; unpin-all does the same for every file.
TEST_F(CacheMaintenanceTest, UnpinUnlocksCleanPagesAndKeepsDirtyOnesLocked)
{
    Make(32);
    Run(
        [&](ScriptActor&)
        {
            Open();
            CacheDriver driver(*cache, 1);
            Apply(driver, {{'W', 1, 0, 0, 1},
                           {'W', 1, 1, 0, 1},
                           {'W', 1, 2, 0, 1},
                           {'P', 1, 0},
                           {'P', 1, 1},
                           {'P', 1, 2},
                           {'C', 1, 0},
                           {'C', 1, 1},
                           {'W', 2, 0, 0, 1},
                           {'P', 2, 0},
                           {'W', 3, 0, 0, 1},
                           {'P', 3, 0},
                           {'C', 3, 0}});
            const uint64_t locked = cache->GetAllocator().GetLockedPageCount();
            const Cache::PoolState before = cache->GetPoolState();
            LogCapture log("DataCache", LogLevel::Debug);
            cache->Unpin(DriverFile(1));
            std::ostringstream file;
            file << DriverFile(1);
            EXPECT_TRUE(log.Contains("Unpinned " + file.str() + " with 3 pinned pages, of which 1 were dirty."))
                << log.All();
            EXPECT_EQ(cache->GetAllocator().GetLockedPageCount(), locked - 2);
            EXPECT_EQ(cache->GetCachePerformance().totalUnpins, 3u);
            const Cache::PoolState after = cache->GetPoolState();
            EXPECT_EQ(after.availableFree + after.readFree + after.writeFree,
                      before.availableFree + before.readFree + before.writeFree + 2);
            EXPECT_EQ(cache->GetPinnedPages(ExtendedObjectId(DriverFile(1))), 0u);
            EXPECT_EQ(cache->GetPinnedPages(ExtendedObjectId(DriverFile(2))), 1u);

            EXPECT_FALSE(cache->UnpinAllInProgress());
            cache->UnpinAll();
            EXPECT_FALSE(cache->UnpinAllInProgress());
            EXPECT_EQ(cache->GetMapper().GetPinnedPages(), 0u);
            EXPECT_EQ(cache->GetCachePerformance().totalUnpins, 5u);
            EXPECT_EQ(cache->GetAllocator().GetLockedPageCount(), locked - 3); // file 2's page is dirty
            EXPECT_TRUE(log.Contains("All pages unpinned."));
            CheckCacheInvariants(*cache);
        });
}

// Status: all zero while closed; open, the pool sizes, the stored id, the write-back switches and 80 %
// of the configured size in single precision.
TEST_F(CacheMaintenanceTest, CacheInfoReportsTheOpenCacheOnly)
{
    Make(100);
    Run(
        [&](ScriptActor&)
        {
            EXPECT_EQ(cache->GetCacheInfo(), CacheInfo{});
            Open();
            resize.configured = 26843545600;
            updater->enabled = true;
            CacheInfo expected{true, true, DRIVER_PAGE_SIZE, 21474836480, 26843545600, 10, 10, 80, 100, id, true};
            EXPECT_EQ(cache->GetCacheInfo(), expected);
            cache->SetBackendPutLimit(0);
            EXPECT_FALSE(cache->GetCacheInfo().backendWritesUnpaused);
            EXPECT_FALSE(cache->IsPersistent());
            cache->Close();
            EXPECT_EQ(cache->GetCacheInfo(), CacheInfo{});
        });
}

// Flushes go to write-back; a forced pass that fails ends the flush before the store is flushed; a flush
// of no files does nothing. A truncate that asks for pins is refused before it counts as running.
TEST_F(CacheMaintenanceTest, FlushesReachWriteBackAndTruncatesRefusePins)
{
    Make(16);
    Run(
        [&](ScriptActor&)
        {
            Open();
            LogCapture log("DataCache", LogLevel::Debug);
            cache->FlushAll();
            EXPECT_EQ(updater->flushAlls, 1);
            EXPECT_TRUE(log.Contains("Cache flushed."));
            log.Clear();
            updater->onFlushAll = [] { VELOR_THROW(IoException("Cache failed to flush.")); };
            EXPECT_EQ(ThrownMessage([&] { cache->FlushAll(); }), "Cache failed to flush.");
            EXPECT_FALSE(log.Contains("Cache flushed."));

            cache->Flush({});
            EXPECT_TRUE(updater->flushed.empty());
            cache->Flush({DriverFile(1), DriverFile(2)});
            EXPECT_THAT(updater->flushed, ElementsAre(DriverFile(1), DriverFile(2)));

            TruncateRequest truncate;
            truncate.fileId = DriverFile(1);
            truncate.flags = PutRequest::PIN_BLOCKS;
            truncate.blocks.emplace_back();
            truncate.blocks.back().id = 3;
            EXPECT_EQ(ThrownMessage([&] { cache->Truncate(&truncate); }), "pin blocks when truncating");
            EXPECT_EQ(truncate.blocks.back().id, 3u);
            EXPECT_EQ(cache->GetCachePerformance().outstandingStoreWrites, 0u);
        });
}

namespace
{
struct ListIterator : DirtyPageIterator
{
    explicit ListIterator(std::vector<uint64_t> pages) : pages(std::move(pages)) {}
    void Rewind() override
    {
        next = 0;
        ++rewinds;
    }
    FlushingPage GetNext() override
    {
        FlushingPage page;
        if (next < pages.size())
            page.page.pageId = pages[next++];
        return page;
    }
    std::vector<uint64_t> pages;
    size_t next = 0;
    int rewinds = 0;
};
} // namespace

// The composite gives every page of the first iterator before the next one is asked, and the end marker
// when all are done (also with no iterators at all).
TEST(CompositeDirtyPageIteratorTest, EarlierIteratorsTakePrecedence)
{
    EXPECT_TRUE(CompositeDirtyPageIterator().GetNext().IsNone());
    ListIterator first({1, 2}), empty({}), last({7});
    CompositeDirtyPageIterator composite({&first, &empty, &last});
    std::vector<uint64_t> seen;
    for (FlushingPage page = composite.GetNext(); !page.IsNone(); page = composite.GetNext())
        seen.push_back(page.page.pageId);
    EXPECT_THAT(seen, ElementsAre(1, 2, 7));
    EXPECT_EQ(composite.GetNext().page, PageDescriptor());
    composite.Rewind();
    EXPECT_EQ(first.rewinds + empty.rewinds + last.rewinds, 3);
    EXPECT_EQ(composite.GetNext().page.pageId, 1u);
}
