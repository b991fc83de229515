#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Actors/NotificationEvent.h"
#include "BlockStore/Cache/CacheFactory.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "CacheDoubles.h"
#include "CacheDriver.h"
#include "EngineFixture.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

using Pools = Cache::PoolState;

BlockInterval Blocks(uint32_t count)
{
    return {0, count};
}

using CachePagePoolsTest = EngineFixture;

struct SetUpCase
{
    uint64_t pages;
    uint64_t locked;
    Pools expected;
};

class PoolSetUpTest : public CachePagePoolsTest, public ::testing::WithParamInterface<SetUpCase>
{
};

} // namespace

// Reserves of 10 % (at least one page each), the rest available; pages locked at open hold their
// reservations, and the free pages fill the reserves first.
TEST_P(PoolSetUpTest, PoolsFollowThePageCountAndTheLockedPages)
{
    const SetUpCase& c = GetParam();
    Make(c.pages);
    Run(
        [&](ScriptActor&)
        {
            Open();
            TransactionScope scope(cache->GetTransaction());
            cache->GetAllocator().Lock(cache->GetAllocator().New(c.locked));
            scope.Commit();
            cache->Close();
            Open();
            EXPECT_EQ(cache->GetPoolState(), c.expected);
        });
}

INSTANTIATE_TEST_SUITE_P(Cases, PoolSetUpTest,
                         ::testing::Values(SetUpCase{4, 0, {2, 2, 1, 1, 1, 1}}, SetUpCase{5, 0, {3, 3, 1, 1, 1, 1}},
                                           SetUpCase{100, 0, {80, 80, 10, 10, 10, 10}},
                                           SetUpCase{100, 85, {0, 80, 10, 10, 5, 10}},
                                           SetUpCase{100, 100, {0, 80, 0, 10, 0, 10}}),
                         [](const auto& info) {
                             return "Pages" + std::to_string(info.param.pages) + "Locked" +
                                    std::to_string(info.param.locked);
                         });

// Reads take the available pages first and the read reserve for the rest, never wait, and give a partial
// grant back; pins take only available pages; released pages refill the reserves before the available
// pages; an interval longer than the file is refused.
TEST_F(CachePagePoolsTest, ReadsAndPinsReserveWithoutWaitingAndReleasesRefillTheReservesFirst)
{
    Make(100);
    Run(
        [&](ScriptActor&)
        {
            Open();
            EXPECT_EQ(cache->TryReserveReadPages({7, 7}), 0u);
            EXPECT_EQ(cache->GetPoolState(), (Pools{80, 80, 10, 10, 10, 10}));
            EXPECT_EQ(cache->TryReservePinnedPages(Blocks(75)), 75u);

            updater->enabled = true;
            EXPECT_EQ(cache->TryReserveReadPages(Blocks(16)), 0u); // 5 + 10 < 16
            EXPECT_EQ(updater->forcedPasses, 1);                   // write-back is prodded
            EXPECT_EQ(cache->GetPoolState(), (Pools{5, 80, 10, 10, 10, 10}));
            EXPECT_EQ(cache->TryReserveReadPages(Blocks(15)), 15u);
            EXPECT_EQ(cache->GetPoolState(), (Pools{0, 80, 0, 10, 10, 10}));

            // Nothing available: a pin gets nothing although the write reserve is full.
            EXPECT_EQ(cache->TryReservePinnedPages(Blocks(1)), 0u);

            EXPECT_EQ(cache->AwaitReserveWritePages(Blocks(3)), 3u);
            cache->ReleasePages(12); // 10 to the read reserve, 2 to the write reserve
            EXPECT_EQ(cache->GetPoolState(), (Pools{0, 80, 10, 10, 9, 10}));
            cache->ReleasePages(6); // 1 to the write reserve, 5 available
            EXPECT_EQ(cache->GetPoolState(), (Pools{5, 80, 10, 10, 10, 10}));

            EXPECT_EQ(ThrownMessage([&] { cache->TryReserveReadPages(Blocks(101)); }),
                      "The request is too big to fit in the cache.");
            EXPECT_EQ(ThrownMessage([&] { cache->AwaitReserveWritePages(Blocks(101)); }),
                      "The request is too big to fit in the cache.");
            EXPECT_EQ(ThrownMessage([&] { cache->TryReservePinnedPages(Blocks(101)); }),
                      "The request is too big to fit in the cache.");
        });
}

namespace
{
struct FullWriteCase
{
    const char* name;
    uint32_t limit;
    bool enabled;
    uint64_t configuredPages;
    const char* thrown; // nullptr: the write waits
};

class FullWriteTest : public CachePagePoolsTest, public ::testing::WithParamInterface<FullWriteCase>
{
};
} // namespace

// A write that finds too few pages: it waits while write-back can free pages or the file can still grow;
// otherwise it fails at once, retriably, and gives back what it took.
TEST_P(FullWriteTest, AWriteAtAFullCacheWaitsOnlyWhenPagesCanComeBack)
{
    const FullWriteCase& c = GetParam();
    Make(100);
    Run(
        [&](ScriptActor&)
        {
            Open();
            resize.configured = c.configuredPages * DRIVER_PAGE_SIZE;
            updater->limit = c.limit;
            updater->enabled = c.enabled;
            EXPECT_EQ(cache->TryReservePinnedPages(Blocks(78)), 78u);
            EXPECT_EQ(cache->AwaitReserveWritePages(Blocks(12)), 12u); // 2 available + 10 reserved
        });
    if (c.thrown)
    {
        Run(
            [&](ScriptActor&)
            {
                cache->ReleasePages(2); // the write reserve has 2 of 10 pages, nothing is available
                EXPECT_EQ(ThrownMessage([&] { cache->AwaitReserveWritePages(Blocks(3)); }), c.thrown);
                EXPECT_EQ(cache->GetPoolState(), (Pools{0, 80, 10, 10, 2, 10}));
                try
                {
                    cache->AwaitReserveWritePages(Blocks(3));
                }
                catch (const ObjectStoreException& e)
                {
                    EXPECT_TRUE(e.IsRetriable());
                }
            });
        return;
    }
    auto writer = StartOn(actor, [&](ScriptActor&) { EXPECT_EQ(cache->AwaitReserveWritePages(Blocks(3)), 3u); });
    Run(
        [&](ScriptActor&)
        {
            EXPECT_EQ(cache->GetPoolState().writeFree, 0u); // it waits: nothing counts as free
            cache->ReleasePages(3);
        });
    writer.get();
    Run([&](ScriptActor&) { EXPECT_EQ(cache->GetPoolState(), (Pools{0, 80, 10, 10, 0, 10})); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullWriteTest,
    ::testing::Values(FullWriteCase{"ObjectStoreUnreachable", 0, true, 100, "Object store is not accessible."},
                      FullWriteCase{"WriteBackDisabled", 4, false, 100, "Offline mode - cache full!"},
                      FullWriteCase{"WriteBackRuns", 4, true, 100, nullptr},
                      FullWriteCase{"FileBelowConfiguredSize", 0, false, 200, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Waiting writes fail when the put limit drops to 0, when write-back is disabled and when the cache
// closes; a later limit lets new writes wait again.
TEST_F(CachePagePoolsTest, WaitingWritesFailWhenTheirPagesCannotComeBack)
{
    Make(100);
    Run(
        [&](ScriptActor&)
        {
            Open();
            updater->enabled = true;
            EXPECT_EQ(cache->TryReservePinnedPages(Blocks(80)), 80u);
            EXPECT_EQ(cache->AwaitReserveWritePages(Blocks(10)), 10u);
        });
    struct Step
    {
        std::function<void()> fail;
        std::string expected;
    };
    const std::vector<Step> steps = {
        {[&] { cache->SetBackendPutLimit(0); }, "Object store is not accessible."},
        {[&] { cache->DisableBackendWrites(); }, "Backend writes disabled"},
        {[&] { cache->Close(); }, "Cache stopping."},
    };
    for (const Step& step : steps)
    {
        Run(
            [&](ScriptActor&)
            {
                if (!cache->IsOpen())
                    Open();
                cache->SetBackendPutLimit(4);
                updater->enabled = true;
            });
        std::string first, second;
        auto writer1 = StartOn(actor, [&](ScriptActor&)
                               { first = ThrownMessage([&] { cache->AwaitReserveWritePages(Blocks(2)); }); });
        auto writer2 = StartOn(actor, [&](ScriptActor&)
                               { second = ThrownMessage([&] { cache->AwaitReserveWritePages(Blocks(1)); }); });
        Run([&](ScriptActor&) { step.fail(); });
        writer1.get();
        writer2.get();
        EXPECT_EQ(first, step.expected);
        EXPECT_EQ(second, step.expected);
    }
    // Reopened, the pools count the pages locked in the allocator only: none here.
    Run(
        [&](ScriptActor&)
        {
            Open();
            EXPECT_EQ(cache->GetPoolState(), (Pools{80, 80, 10, 10, 10, 10}));
        });
}

// The blocks missing from a range get new pages, in use while the guard lives, placed in block order;
// pages a request did not use are unmapped and freed.
TEST_F(CachePagePoolsTest, MissingPagesFillTheRangeInBlockOrder)
{
    Make(16);
    Run(
        [&](ScriptActor&)
        {
            Open();
            const ExtendedObjectId object(DriverFile(3));
            TransactionScope scope(cache->GetTransaction());
            PageDescriptors existing;
            {
                PagesInUseGuard first(cache->GetInUsePages());
                PageDescriptors one, three;
                cache->AddMissingPages(object, &one, {1, 2}, &first);
                cache->AddMissingPages(object, &three, {3, 4}, &first);
                existing = cache->GetMapper().GetPages(object, {0, 5});
            }
            ASSERT_EQ(existing.size(), 2u);
            PagesInUseGuard guard(cache->GetInUsePages());
            const PageDescriptors added = cache->AddMissingPages(object, &existing, {0, 5}, &guard);
            ASSERT_EQ(added.size(), 3u);
            std::vector<uint32_t> blocks, addedBlocks;
            for (const PageDescriptor& page : existing)
                blocks.push_back(page.blockId);
            for (const PageDescriptor& page : added)
            {
                addedBlocks.push_back(page.blockId);
                EXPECT_TRUE(cache->GetInUsePages().Get(page.pageId));
                EXPECT_EQ(page.objectId, object);
            }
            EXPECT_THAT(blocks, ::testing::ElementsAre(0, 1, 2, 3, 4));
            EXPECT_THAT(addedBlocks, ::testing::ElementsAre(0, 2, 4));
            EXPECT_EQ(cache->GetMapper().GetPages(object, {0, 5}).size(), 5u);
            EXPECT_TRUE(cache->AddMissingPages(object, &existing, {0, 5}, &guard).empty());

            const uint64_t freeBefore = cache->GetAllocator().GetFreePageCount();
            cache->UnmapUnusedPages(object, added);
            EXPECT_EQ(cache->GetMapper().GetPages(object, {0, 5}).size(), 2u);
            EXPECT_EQ(cache->GetAllocator().GetFreePageCount(), freeBefore + 3);
            scope.Commit();
        });
}

// Range locks keep overlapping ranges of one object apart and let others through.
TEST_F(CachePagePoolsTest, FrontendLocksSerialiseOverlappingRanges)
{
    Make(8);
    std::vector<std::string> events;
    std::unique_ptr<NotificationEvent> release;
    Run(
        [&](ScriptActor&)
        {
            Open();
            release = std::make_unique<NotificationEvent>();
        });
    const ExtendedObjectId object(DriverFile(1));
    auto holder = StartOn(actor,
                          [&](ScriptActor&)
                          {
                              auto lock = cache->LockFrontend(object, {0, 4});
                              events.push_back("held");
                              release->Await();
                              events.push_back("released");
                          });
    auto waiter = StartOn(actor,
                          [&](ScriptActor&)
                          {
                              auto lock = cache->LockFrontend(object, {3, 5});
                              events.push_back("overlap locked");
                          });
    Run(
        [&](ScriptActor&)
        {
            {
                auto other = cache->LockFrontend(object, {4, 8});
                auto backend = cache->LockBackend(object, {0, 4});
                events.push_back("apart locked");
            }
            release->Signal();
        });
    holder.get();
    waiter.get();
    Run([&](ScriptActor&) { release.reset(); });
    EXPECT_THAT(events, ::testing::ElementsAre("held", "apart locked", "released", "overlap locked"));
}
