// Range locks (model-based, many coroutines) and the block memory LRU (model-based against a list and a
// map, plus its edge cases).

#include <cstdlib>
#include <future>
#include <list>
#include <map>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <boost/numeric/conversion/cast.hpp>

#include "BlockStore/Common/AwaitableBlockRangeGuard.h"
#include "BlockStore/Common/RangeLock.h"
#include "BlockStore/MemCache/BlockMemCache.h"
#include "ChainDoubles.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace ChainTest;

namespace
{
uint32_t Seed()
{
    static const uint32_t seed = []
    {
        const char* text = std::getenv("VELOR_TEST_SEED");
        return text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : std::random_device()();
    }();
    return seed;
}
} // namespace

TEST(RangeLockTest, EdgeCases)
{
    ActorRef runner = TestSystem().CreateActorOf(UniqueName("Runner"), [] { return new RunnerActor(); });
    const ExtendedObjectId f(FileId(Version(1, 1)));
    std::unique_ptr<RangeLockManager<unsigned int>> manager;
    RunOn(runner, [&] { manager = std::make_unique<RangeLockManager<unsigned int>>(CurrentActor()); });

    std::vector<std::string> events;
    auto lockHold = [&](BlockInterval range, const std::string& name, std::shared_ptr<NotificationEvent>* release)
    {
        return StartOn(runner,
                       [&, range, name, release]
                       {
                           AwaitableRangeGuard<unsigned int> guard(manager.get(), f, range);
                           events.push_back(name + " locked");
                           if (release)
                           {
                               *release = std::make_shared<NotificationEvent>(CurrentActor(), false);
                               auto keep = *release;
                               keep->Await();
                           }
                           events.push_back(name + " unlocked");
                       });
    };
    std::shared_ptr<NotificationEvent> releaseA, releaseC;
    auto a = lockHold(BlockInterval(0, 10), "A", &releaseA);
    auto c = lockHold(BlockInterval(20, 30), "C", &releaseC);
    RunOn(runner, [] {});
    RunOn(runner,
          [&]
          {
              EXPECT_TRUE(manager->IsRangeLocked(f, BlockInterval(9, 10)));
              EXPECT_FALSE(manager->IsRangeLocked(f, BlockInterval(10, 11)));
              EXPECT_FALSE(manager->IsRangeLocked(ExtendedObjectId(f.fileId, 3), BlockInterval(0, 10)));
              // Adjacent is free at once; another snapshot does not interfere; an empty range locks nothing.
              AwaitableRangeGuard<unsigned int> adjacent(manager.get(), f, BlockInterval(10, 20));
              AwaitableRangeGuard<unsigned int> snapshot(manager.get(), ExtendedObjectId(f.fileId, 3),
                                                         BlockInterval(0, 10));
              AwaitableRangeGuard<unsigned int> empty(manager.get(), f, BlockInterval(5, 5));
              events.push_back("free ranges locked");
          });
    // B spans both held intervals: it waits for A, then for C.
    auto b = lockHold(BlockInterval(5, 25), "B", nullptr);
    RunOn(runner, [] {});
    EXPECT_EQ(events.back(), "free ranges locked");
    RunOn(runner, [&] { releaseA->Signal(); });
    RunOn(runner, [] {});
    RunOn(runner, [&] { EXPECT_TRUE(manager->IsRangeLocked(f, BlockInterval(20, 21))); });
    EXPECT_EQ(std::count(events.begin(), events.end(), "B locked"), 0);
    RunOn(runner, [&] { releaseC->Signal(); });
    a.get();
    c.get();
    b.get();
    EXPECT_EQ(events.back(), "B unlocked");
    RunOn(runner, [&] { EXPECT_EQ(manager->GetEntryCount(), 0u); });
    TestSystem().StopActor(runner, 30);
}

// Many coroutines of one actor lock and unlock random ranges of three objects, yielding while they hold
// them. The model of held intervals never sees an overlap, every waiter is granted, and the manager is
// empty afterwards.
TEST(RangeLockTest, ModelBasedRandomLockingByManyCoroutines)
{
    const uint32_t seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VELOR_TEST_SEED reproduces it)");
    ActorRef runner = TestSystem().CreateActorOf(UniqueName("Runner"), [] { return new RunnerActor(); });
    std::unique_ptr<RangeLockManager<unsigned int>> manager;
    RunOn(runner, [&] { manager = std::make_unique<RangeLockManager<unsigned int>>(CurrentActor()); });
    std::map<ExtendedObjectId, std::vector<BlockInterval>> held;
    int overlaps = 0;
    int grants = 0;
    std::vector<std::future<void>> workers;
    constexpr int kWorkers = 16;
    constexpr int kRounds = 200;
    for (int w = 0; w < kWorkers; ++w)
    {
        workers.push_back(StartOn(runner,
                                  [&, w]
                                  {
                                      std::mt19937 random(seed + w);
                                      for (int round = 0; round < kRounds; ++round)
                                      {
                                          const ExtendedObjectId id(FileId(Version(1, random() % 3 + 1)));
                                          const uint32_t begin = random() % 60;
                                          const BlockInterval range(begin, begin + 1 + random() % 12);
                                          AwaitableRangeGuard<unsigned int> guard(manager.get(), id, range);
                                          ++grants;
                                          for (const auto& other : held[id])
                                              if (other.Overlaps(range))
                                                  ++overlaps;
                                          held[id].push_back(range);
                                          for (uint32_t yields = random() % 3; yields > 0; --yields)
                                              CurrentActor()->AwaitFor(0);
                                          auto& list = held[id];
                                          list.erase(std::find(list.begin(), list.end(), range));
                                      }
                                  }));
    }
    for (auto& worker : workers)
        worker.get();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(grants, kWorkers * kRounds);
    RunOn(runner, [&] { EXPECT_EQ(manager->GetEntryCount(), 0u); });
    TestSystem().StopActor(runner, 30);
}

TEST(RangeLockTest, BlockRangeGuardLogsLockingAndUnlocking)
{
    ActorRef runner = TestSystem().CreateActorOf(UniqueName("Runner"), [] { return new RunnerActor(); });
    LogCapture log("", LogLevel::Debug);
    RunOn(runner,
          [&]
          {
              CacheLockManager manager(CurrentActor());
              AwaitableBlockRangeGuard guard(&manager, ExtendedObjectId(FileId(Version(2, 5))), BlockInterval(3, 7));
          });
    EXPECT_EQ(log.Count("LOCKED block range id=(2:5), range=(3, 7)"), 1u);
    EXPECT_EQ(log.Count("] UNLOCKING block range"), 1u);
    TestSystem().StopActor(runner, 30);
}

namespace
{
BlockBufferAllocator& Allocator()
{
    static BlockBufferAllocator allocator(1 << 20);
    return allocator;
}

Block MakeBlock(uint32_t id, char fill)
{
    Block block(id, BlockBuffer(size_t(16), &Allocator()));
    std::memset(block.buffer.MutableData(), fill, 16);
    return block;
}
} // namespace

TEST(BlockMemCacheTest, CapacityAndEdgeCases)
{
    BlockMemCache cache(1 << 20);
    cache.Start(256ull << 20);
    EXPECT_EQ(cache.Capacity(), 256u);
    cache.ResetInternal(1);
    EXPECT_EQ(cache.Capacity(), 1u);
    cache.ResetInternal(0);
    EXPECT_FALSE(cache.IsEnabled());
    EXPECT_EQ(cache.Capacity(), 0u);
    BlockMemCache tiny(1);
    EXPECT_THROW(tiny.Start(0x100000000ull), boost::numeric::positive_overflow);
    EXPECT_FALSE(tiny.IsEnabled());
    tiny.Start(0xFFFFFFFFull);
    EXPECT_EQ(tiny.Capacity(), 0xFFFFFFFFu);

    const ExtendedObjectId f(FileId(Version(1, 2)));
    int32_t reads = -5;
    Block untouched = MakeBlock(1, 'u');
    EXPECT_EQ(cache.Get(f, 1, &reads), nullptr);
    EXPECT_EQ(cache.Put(f, 1, std::move(untouched)), nullptr);
    EXPECT_EQ(reads, -5);
    EXPECT_EQ(untouched.buffer.Size(), 16u);

    cache.Start(2 << 20); // two blocks
    EXPECT_EQ(ThrownMessage([&] { cache.Start(2 << 20); }), "Already running!");
    cache.Put(f, 1, MakeBlock(1, 'a'));
    cache.Put(f, 2, MakeBlock(2, 'b'));
    cache.Get(f, 1);
    cache.Put(f, 3, MakeBlock(3, 'c'));
    EXPECT_EQ(cache.Get(f, 2), nullptr);
    EXPECT_NE(cache.Get(f, 1), nullptr);
    EXPECT_NE(cache.Get(f, 3), nullptr);

    // Reads count 1, 2, 3; a replacing put starts again at 0 and keeps the count of entries.
    cache.ResetInternal(8 << 20);
    cache.Put(f, 7, MakeBlock(7, 'x'));
    for (int expected = 1; expected <= 3; ++expected)
    {
        cache.Get(f, 7, &reads);
        EXPECT_EQ(reads, expected);
    }
    cache.Put(f, 7, MakeBlock(7, 'y'));
    EXPECT_EQ(cache.GetEntryCount(), 1u);
    EXPECT_EQ(cache.Get(f, 7, &reads)->buffer.Data()[0], 'y');
    EXPECT_EQ(reads, 1);

    // Invalidations: by range, by file (other snapshots and files stay), the metadata block index too.
    const ExtendedObjectId snap(f.fileId, 7);
    const ExtendedObjectId other(FileId(Version(9, 9)));
    for (uint32_t i : {3u, 4u, 7u, 8u})
        cache.Put(f, i, MakeBlock(i, 'r'));
    cache.InvalidateRange(f, BlockInterval(4, 8));
    EXPECT_NE(cache.Get(f, 3), nullptr);
    EXPECT_EQ(cache.Get(f, 4), nullptr);
    EXPECT_EQ(cache.Get(f, 7), nullptr);
    EXPECT_NE(cache.Get(f, 8), nullptr);
    cache.Put(f, METADATA_BLOCK_ID, MakeBlock(METADATA_BLOCK_ID, 'm'));
    cache.Put(snap, 1, MakeBlock(1, 's'));
    cache.Put(other, 1, MakeBlock(1, 'o'));
    cache.InvalidateFile(f);
    EXPECT_EQ(cache.Get(f, METADATA_BLOCK_ID), nullptr);
    EXPECT_EQ(cache.Get(f, 3), nullptr);
    EXPECT_NE(cache.Get(snap, 1), nullptr);
    EXPECT_NE(cache.Get(other, 1), nullptr);
    cache.InvalidateBlocks(other, {1, 2});
    EXPECT_EQ(cache.Get(other, 1), nullptr);
    cache.Stop();
    cache.Stop();
    EXPECT_FALSE(cache.IsEnabled());
}

// Random puts, gets and invalidations against a plain model (recency list plus map with read counts):
// contents, order and read counts agree after every operation.
TEST(BlockMemCacheTest, ModelBasedAgainstAListAndAMap)
{
    const uint32_t seed = Seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VELOR_TEST_SEED reproduces it)");
    std::mt19937 random(seed);
    constexpr uint32_t kCapacity = 8;
    BlockMemCache cache(1 << 20);
    cache.Start(uint64_t(kCapacity) << 20);
    struct ModelEntry
    {
        BlockMemCachePage page;
        char fill;
        int32_t reads;
    };
    std::list<ModelEntry> model; // front = most recent
    auto find = [&](const BlockMemCachePage& page)
    { return std::find_if(model.begin(), model.end(), [&](const ModelEntry& e) { return e.page == page; }); };

    for (int step = 0; step < 5000; ++step)
    {
        const ExtendedObjectId id(FileId(Version(1, random() % 2 + 1)), random() % 2 ? LIVE_SNAPSHOT_ID : 4);
        const uint32_t index = random() % 12;
        const BlockMemCachePage page{id.fileId, id.snapshotId, index};
        switch (random() % 6)
        {
        case 0:
        case 1:
        {
            const char fill = static_cast<char>('a' + random() % 26);
            cache.Put(id, index, MakeBlock(index, fill));
            if (auto found = find(page); found != model.end())
                model.erase(found);
            model.push_front(ModelEntry{page, fill, 0});
            while (model.size() > kCapacity)
                model.pop_back();
            break;
        }
        case 2:
        case 3:
        {
            int32_t reads = 0;
            const Block* block = cache.Get(id, index, &reads);
            auto found = find(page);
            ASSERT_EQ(block != nullptr, found != model.end()) << "step " << step;
            if (found != model.end())
            {
                ++found->reads;
                EXPECT_EQ(reads, found->reads);
                EXPECT_EQ(block->buffer.Data()[0], found->fill);
                model.splice(model.begin(), model, found);
            }
            break;
        }
        case 4:
        {
            const uint32_t end = index + random() % 5;
            cache.InvalidateRange(id, BlockInterval(index, end));
            model.remove_if(
                [&](const ModelEntry& e)
                {
                    return e.page.fileId == id.fileId && e.page.snapshotId == id.snapshotId &&
                           e.page.blockIndex >= index && e.page.blockIndex < end;
                });
            break;
        }
        default:
        {
            cache.InvalidateBlocks(id, {index, index + 1});
            model.remove_if(
                [&](const ModelEntry& e)
                {
                    return e.page.fileId == id.fileId && e.page.snapshotId == id.snapshotId &&
                           (e.page.blockIndex == index || e.page.blockIndex == index + 1);
                });
            break;
        }
        }
        std::vector<std::pair<BlockMemCachePage, int32_t>> actual;
        cache.ForEach([&](const BlockMemCachePage& p, const BlockMemCache::CacheEntry& e)
                      { actual.emplace_back(p, e.readCount); });
        ASSERT_EQ(actual.size(), model.size()) << "step " << step;
        auto expected = model.begin();
        for (const auto& [p, reads] : actual)
        {
            ASSERT_TRUE(p == expected->page) << "step " << step;
            ASSERT_EQ(reads, expected->reads) << "step " << step;
            ++expected;
        }
    }
}
