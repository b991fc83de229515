#include <sys/statvfs.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/TransactionScope.h"
#include "EngineFixture.h"
#include "SmallDisk.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;
using ::testing::ElementsAre;

namespace
{

using Pools = Cache::PoolState;
using CacheResizeTest = EngineFixture;

void Apply(CacheDriver& driver, const std::vector<DriverOp>& ops)
{
    for (const DriverOp& op : ops)
        ASSERT_TRUE(driver.Run(op)) << op.ToText();
}

uint64_t Sizes(const Pools& pools)
{
    return pools.availableSize + pools.readSize + pools.writeSize;
}

} // namespace

// Growth: the file grows to the helper's target and the pools with it (reserves of 10 %); without room on
// the disk nothing changes; a disk that cannot say how much room it has does not stop the growth; a
// closed cache and a cache at its size answer the last status.
TEST_F(CacheResizeTest, GrowthFollowsTheConfiguredSizeAndTheRoomOnTheDisk)
{
    Make(100);
    Run(
        [&](ScriptActor&)
        {
            Open();
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Ok); // at its size
            resize.configured = 300 * DRIVER_PAGE_SIZE;
            resize.step = 100;
            resize.freeBytes = 4 << 30; // below the 5 GiB headroom
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::NoSpace);
            EXPECT_EQ(cache->GetTotalPages(), 100u);
            EXPECT_EQ(cache->GetPoolState(), (Pools{80, 80, 10, 10, 10, 10}));

            resize.spaceKnown = false;
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Ok);
            EXPECT_EQ(cache->GetTotalPages(), 200u);
            EXPECT_EQ(cache->GetPoolState(), (Pools{160, 160, 20, 20, 20, 20}));
            EXPECT_EQ(cache->GetSettings().GetPageCount(), 200u);

            resize.spaceKnown = true;
            resize.freeBytes = uint64_t(6) << 30;
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Ok);
            EXPECT_EQ(cache->GetPoolState(), (Pools{240, 240, 30, 30, 30, 30}));
            EXPECT_EQ(cache->GetCachePerformance().resizeRequests, 4u);
            cache->Close();
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Ok);
        });
}

// A cache that cannot reach its configured size says so once, with the size it has and why, and its status
// carries the note until the cache has grown.
TEST_F(CacheResizeTest, ACacheBelowItsConfiguredSizeSaysWhy)
{
    Make(100);
    LogCapture log("DataCache", LogLevel::Warning);
    Run(
        [&](ScriptActor&)
        {
            Open();
            EXPECT_EQ(cache->GetCacheInfo().sizeNote, "");
            resize.configured = 300 * DRIVER_PAGE_SIZE;
            resize.freeBytes = uint64_t(64) << 20;
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::NoSpace);
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::NoSpace);
            const std::string note = cache->GetCacheInfo().sizeNote;
            EXPECT_THAT(note, ::testing::HasSubstr("(100 pages) of its configured"));
            EXPECT_THAT(note, ::testing::HasSubstr(" is free"));
            resize.freeBytes = uint64_t(6) << 30;
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Ok);
            EXPECT_EQ(cache->GetTotalPages(), 300u);
            EXPECT_EQ(cache->GetCacheInfo().sizeNote, "");
        });
    EXPECT_EQ(log.Count("(100 pages) of its configured", LogLevel::Warning), 1u) << log.All();
}

// Shrinking from 1000 to 500 pages with nothing held: the reserves halve, the available pages drop from
// 800 to 400 and the free end of the file is trimmed without unmapping anything.
TEST_F(CacheResizeTest, AShrinkOfAnIdleCacheHalvesThePoolsAndTrimsTheFile)
{
    Make(1000);
    Run(
        [&](ScriptActor&)
        {
            Open();
            CacheDriver driver(*cache, 1);
            Apply(driver, {{'W', 1, 0, 0, 1}, {'W', 1, 1, 0, 1}});
            resize.configured = 500 * DRIVER_PAGE_SIZE;
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Ok);
            EXPECT_EQ(cache->GetPoolState(), (Pools{400, 400, 50, 50, 50, 50}));
            EXPECT_EQ(cache->GetTotalPages(), 500u);
            EXPECT_EQ(cache->GetMapper().GetPages(ExtendedObjectId(DriverFile(1)), {0, 2}).size(), 2u);
            EXPECT_EQ(cache->GetLastResizeStatus(), CacheResizeStatus::Ok);
            CheckCacheInvariants(*cache);
        });
}

// Pinned data that would not fit the smaller available pool refuses the shrink before it takes anything.
TEST_F(CacheResizeTest, PinnedDataRefusesAShrinkBeforeItStarts)
{
    Make(100);
    Run(
        [&](ScriptActor&)
        {
            Open();
            CacheDriver driver(*cache, 1);
            std::vector<DriverOp> ops;
            for (uint32_t block = 0; block < 45; ++block)
            {
                ops.push_back({'W', 1, block, 0, 1});
                ops.push_back({'P', 1, block});
            }
            Apply(driver, ops);
            resize.configured = 50 * DRIVER_PAGE_SIZE; // 40 available pages for 45 pinned ones
            LogCapture log("DataCache", LogLevel::Warning);
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::RetryShrink);
            EXPECT_TRUE(log.Contains("Cannot shrink cache to 200KiB due to 180KiB of pinned data.")) << log.All();
            EXPECT_EQ(cache->GetPoolState(), (Pools{80, 80, 10, 10, 10, 10}));
            EXPECT_EQ(cache->GetTotalPages(), 100u);
        });
}

// A shrink waits for the pages requests hold: released pages go to it first; closing the cache meanwhile
// interrupts it, gives its pages back, and the close waits for it.
TEST_F(CacheResizeTest, AShrinkWaitsForReleasedPagesAndAClosingCacheInterruptsIt)
{
    Make(100);
    Run(
        [&](ScriptActor&)
        {
            Open();
            EXPECT_EQ(cache->TryReservePinnedPages({0, 75}), 75u);
            resize.configured = 50 * DRIVER_PAGE_SIZE;
        });
    CacheResizeStatus status = CacheResizeStatus::Ok;
    auto shrink = StartOn(actor, [&](ScriptActor&) { status = cache->ApplyConfiguredSize(); });
    Run(
        [&](ScriptActor&)
        {
            EXPECT_EQ(cache->GetLastResizeStatus(), CacheResizeStatus::Shrinking);
            cache->ReleasePages(35); // 10 to the waiting shrink, the rest to the available pages
        });
    shrink.get();
    Run(
        [&](ScriptActor&)
        {
            EXPECT_EQ(status, CacheResizeStatus::Ok);
            // 40 pages still held: exactly the smaller available pool.
            EXPECT_EQ(cache->GetPoolState(), (Pools{0, 40, 5, 5, 5, 5}));
            EXPECT_EQ(cache->GetTotalPages(), 50u);
            cache->ReleasePages(40);
            resize.configured = 20 * DRIVER_PAGE_SIZE;
            EXPECT_EQ(cache->TryReservePinnedPages({0, 40}), 40u);
        });
    auto interrupted = StartOn(actor, [&](ScriptActor&) { status = cache->ApplyConfiguredSize(); });
    LogCapture log("DataCache", LogLevel::Info);
    Run([&](ScriptActor&) { cache->Close(); });
    interrupted.get();
    EXPECT_EQ(status, CacheResizeStatus::RetryShrink);
    EXPECT_TRUE(log.Contains("Cache is stopping. Interrupted shrinking of available pages by 24 pages. Restoring 0 "
                             "reduced pages."))
        << log.All();
    Run(
        [&](ScriptActor&)
        {
            Open();
            EXPECT_EQ(cache->GetPoolState(), (Pools{40, 40, 5, 5, 5, 5}));
            // At its configured size the reopened cache is Ok, not the interrupted shrink of the earlier open.
            resize.configured = 50 * DRIVER_PAGE_SIZE;
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Ok);
            // The reopened cache resizes again: its close stopped the operation of the earlier open only.
            resize.configured = 60 * DRIVER_PAGE_SIZE;
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Ok);
            EXPECT_EQ(cache->GetTotalPages(), 60u);
        });
}

// Compaction: a dirty page near the end of the file blocks it; the pages above it are trimmed, and once
// that page is written back the next resize reclaims the rest, dropping a pinned clean page (reported).
TEST_F(CacheResizeTest, CompactionWaitsForTheBlockingPageAndReportsDroppedPins)
{
    Make(40);
    Run(
        [&](ScriptActor&)
        {
            Open();
            CacheDriver driver(*cache, 1);
            std::vector<DriverOp> ops;
            for (uint32_t block = 0; block < 30; ++block)
                ops.push_back({'W', 1, block, 0, 1});
            for (uint32_t block = 0; block < 29; ++block)
                ops.push_back({'C', 1, block});
            ops.push_back({'P', 1, 25});
            Apply(driver, ops);
            resize.configured = 20 * DRIVER_PAGE_SIZE;
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Compact);
            EXPECT_EQ(cache->GetTotalPages(), 30u); // the free end went
            EXPECT_EQ(resize.resizeRequests, 1);    // asked once by the open

            Apply(driver, {{'C', 1, 29}}); // written back: the compaction may go on
            EXPECT_EQ(resize.resizeRequests, 2);
            EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Ok);
            EXPECT_EQ(cache->GetTotalPages(), 20u);
            EXPECT_THAT(resize.compactions, ElementsAre(true));
            EXPECT_EQ(cache->GetMapper().GetPinnedPages(), 0u);
            EXPECT_EQ(cache->GetCachePerformance().totalUnpins, 1u);
            EXPECT_EQ(cache->GetMapper().GetPages(ExtendedObjectId(DriverFile(1)), {0, 30}).size(), 20u);
            CheckCacheInvariants(*cache);
        });
}

// Dropping unmaps every evictable page and keeps dirty and pinned ones and the file's size; a prune of a
// cache below 200 MiB drops the same and keeps its size.
TEST_F(CacheResizeTest, DropAndPruneKeepDirtyAndPinnedPages)
{
    Make(16);
    Run(
        [&](ScriptActor&)
        {
            Open();
            CacheDriver driver(*cache, 1);
            Apply(driver, {{'W', 1, 0, 0, 1},
                           {'W', 1, 1, 0, 1},
                           {'W', 1, 2, 0, 1},
                           {'W', 1, 3, 0, 1},
                           {'C', 1, 1},
                           {'C', 1, 2},
                           {'C', 1, 3},
                           {'P', 1, 2}});
            cache->DropCache();
            const ExtendedObjectId file(DriverFile(1));
            EXPECT_EQ(cache->GetMapper().GetPages(file, {0, 4}).size(), 2u); // dirty 0 and pinned 2
            EXPECT_EQ(cache->GetTotalPages(), 16u);
            Apply(driver, {{'W', 1, 5, 0, 1}, {'C', 1, 5}});
            EXPECT_EQ(cache->PruneCache(), (PruneResult{0, 16, DRIVER_PAGE_SIZE}));
            EXPECT_EQ(cache->GetMapper().GetPages(file, {0, 8}).size(), 2u);
            CheckCacheInvariants(*cache);
        });
}

// A prune of a cache of 100 MiB pages keeps 200 MiB and one page, 3 pages, but never fewer than the
// file's smallest size of 4 pages (the file is sparse).
TEST(CachePruneTest, APruneKeepsTwoHundredMebibytesAndOnePage)
{
    constexpr uint64_t page = 100 << 20;
    TempDir dir;
    NullObserver observer;
    ResizeHelperDouble resize;
    resize.pageSize = page;
    resize.configured = 10 * page;
    resize.spaceKnown = false;
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    RunOn(actor,
          [&](ScriptActor&)
          {
              auto cache = MakePersistentCache({dir.Path() / "cache", page, &observer, nullptr, {}});
              CacheSettings settings;
              settings.pageSize = page;
              settings.SetSize(4 * page);
              CacheOpenParams params;
              params.resizeHelper = &resize;
              ASSERT_TRUE(cache->Open(settings, params, false));
              EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::Ok);
              ASSERT_EQ(cache->GetTotalPages(), 10u);
              EXPECT_EQ(cache->PruneCache(), (PruneResult{6, 4, page}));
              EXPECT_EQ(cache->GetPoolState().availableSize + cache->GetPoolState().readSize +
                            cache->GetPoolState().writeSize,
                        4u);
              cache->Close();
          });
}

namespace
{
// The room of the file system that holds the cache, as the data cache actor learns it.
struct DiskSpaceHelper : ResizeHelperDouble
{
    bool AvailableSpace(uint64_t* available, uint64_t* total) const override
    {
        struct statvfs space;
        if (::statvfs(path.c_str(), &space) != 0)
            return false;
        *available = uint64_t(space.f_bavail) * space.f_frsize;
        *total = uint64_t(space.f_blocks) * space.f_frsize;
        return true;
    }
    std::string path;
};
} // namespace

// On a small disk the growth ends NoSpace and the cache keeps working at its size.
TEST(CacheFullDiskTest, GrowthOnASmallDiskEndsNoSpace)
{
    SmallDisk disk(2 << 20);
    if (!disk.Available())
        GTEST_SKIP() << "needs a small tmpfs: " << disk.Reason();
    NullObserver observer;
    DiskSpaceHelper resize;
    resize.path = disk.File("");
    resize.pageSize = DRIVER_PAGE_SIZE;
    resize.configured = 64 * DRIVER_PAGE_SIZE;
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
    RunOn(actor,
          [&](ScriptActor&)
          {
              auto cache = MakePersistentCache({disk.File("cache"), DRIVER_PAGE_SIZE, &observer, nullptr, {}});
              CacheSettings settings;
              settings.pageSize = DRIVER_PAGE_SIZE;
              settings.SetSize(4 * DRIVER_PAGE_SIZE);
              CacheOpenParams params;
              params.resizeHelper = &resize;
              ASSERT_TRUE(cache->Open(settings, params, false));
              EXPECT_EQ(cache->ApplyConfiguredSize(), CacheResizeStatus::NoSpace);
              EXPECT_EQ(cache->GetTotalPages(), 4u);
              EXPECT_EQ(cache->GetLastResizeStatus(), CacheResizeStatus::NoSpace);
              CacheDriver driver(*cache, 3);
              EXPECT_TRUE(driver.Run({'W', 1, 0, 0, 1}));
              cache->Close();
          });
}

// Pins taken while a shrink waits for available pages can make it hopeless: it gives up and gives back
// what it took.
TEST_F(CacheResizeTest, PinsTakenDuringAShrinkStopIt)
{
    Make(100);
    Run(
        [&](ScriptActor&)
        {
            Open();
            EXPECT_EQ(cache->TryReservePinnedPages({0, 75}), 75u);
            resize.configured = 50 * DRIVER_PAGE_SIZE;
        });
    CacheResizeStatus status = CacheResizeStatus::Ok;
    auto shrink = StartOn(actor, [&](ScriptActor&) { status = cache->ApplyConfiguredSize(); });
    LogCapture log("DataCache", LogLevel::Warning);
    Run(
        [&](ScriptActor&)
        {
            CacheDriver driver(*cache, 1);
            std::vector<DriverOp> ops;
            for (uint32_t block = 0; block < 66; ++block)
            {
                ops.push_back({'W', 1, block, 0, 1});
                ops.push_back({'P', 1, block});
            }
            Apply(driver, ops);
            cache->OnPagesPinned();
        });
    shrink.get();
    EXPECT_EQ(status, CacheResizeStatus::RetryShrink);
    EXPECT_TRUE(log.Contains("Cannot shrink cache due to 66 pinned pages.")) << log.All();
    Run([&](ScriptActor&) { EXPECT_EQ(cache->GetPoolState(), (Pools{5, 80, 10, 10, 10, 10})); });
}
