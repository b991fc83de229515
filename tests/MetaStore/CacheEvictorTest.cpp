// The metadata cache's evictor and its line iterator over a stack of adapter and index stage (the index
// stage keeps the age lines from the range records): scheduling from the fill ratio and idleness, the
// floating sweep with its second chance, locks, unsynchronised values, pins, the stale drop, full drops
// and a sweep held below the time at which synchronisation was switched off.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "AdapterIndexStages.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStore/MetaStore/MetaStoreIndex.h"
#include "MetaStore/MetaStoreCache/CacheEvictor.h"
#include "MetaStore/MetaStoreCache/CacheLineIterator.h"
#include "MetaStore/MetaStoreCache/LruAccessTimeCache.h"
#include "MetaStoreTestSupport.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using CacheSpace::KeyHelper;

namespace
{
BoxedKey AppKey(const std::string& key)
{
    return BoxedKey::FromUnboxed(KeyPartition::App, T(key));
}

BoxedRange AppRange(const std::string& begin, const std::string& end)
{
    return BoxedRange(AppKey(begin), AppKey(end));
}

// A fixed size, or one computed when `compute` is set.
struct FakeSize : StageStoreSize
{
    uint64_t GetSize() const override { return compute ? compute() : size; }
    uint64_t size = 0;
    std::function<uint64_t()> compute;
};

struct FakeControl : CacheEvictorControl
{
    void ScheduleAfter(int64_t milliseconds) override { delays.push_back(milliseconds); }
    void OnAllMetadataInvalidated() override { ++invalidations; }
    std::vector<int64_t> delays;
    int invalidations = 0;
};

// Values whose text is "dirty" hold unsynchronised changes while `dirty` is set.
struct FakeDirtyData : MetaStoreDirtyData
{
    bool IsValueDirty(const ConstBoxedValue& value) const override
    {
        return value.Unboxed().ElementCount() == 1 && value.Unboxed().Get(0).TextAsString() == "dirty";
    }
    bool HasDirtyData() const override { return dirty; }
    Version GetLastSyncTime() override { return Version(); }
    bool dirty = false;
};

class CacheEvictorTest : public ::testing::Test
{
protected:
    CacheEvictorTest() { Build(); }
    // A new stack, registry and evictor over the same key store, as after a restart.
    void Build()
    {
        if (metaStore)
            metaStore->Close();
        evictor.reset();
        std::tie(metaStore, adapter, index) = OpenAdapterIndexStages(&logger, keyStore);
        registry = std::make_unique<CacheRegistry>(
            adapter.get(), index.get(), [this] { return evictor->AdvanceCacheTime(); }, &logger);
        accessTimes = std::make_unique<LruAccessTimeCache>(2500, 10, registry.get());
        evictor = std::make_unique<CacheEvictor>(CacheEvictorParams{&logger, registry.get(), adapter.get(), index.get(),
                                                                    &size, &control, &dirty, accessTimes.get()});
        evictor->Open(index.get());
        evictor->SetMaxCacheSize(1000);
    }
    ~CacheEvictorTest() override { metaStore->Close(); }

    void Commit(MetaStoreUpdates* set)
    {
        const MetaStoreUpdatesList list{set};
        index->PrepareUpdates(list);
        index->CommitUpdates(list);
    }
    // Writes the keys begin..end (one-letter names) with `value` and records their range at a new time.
    uint64_t Cache(char begin, char end, const std::string& value = "v")
    {
        MetaStoreUpdates set;
        for (char c = begin; c <= end; ++c)
            set.AddPut(AppKey(std::string(1, c)), BoxedValue::FromUnboxed(T(value), nullptr));
        const uint64_t time = evictor->AdvanceCacheTime();
        registry->UpdateRanges({RangeUpdate{KeyStoreOperation::Put, AppRange({begin}, {end})}}, &set, time);
        Commit(&set);
        return time;
    }
    void Pin(char begin, char end, MetaStorePinType type)
    {
        MetaStoreUpdates set;
        ASSERT_TRUE(registry->PinRange(RangeUpdate{KeyStoreOperation::Put, AppRange({begin}, {end})}, &set, type));
        Commit(&set);
    }
    // The application keys present, as one string.
    std::string Keys()
    {
        std::string out;
        for (auto it = adapter->GetIterator(StageQuery(BoxedRange::MakeEntireRange(KeyPartition::App))); it->IsValid();
             it->MoveNext())
            out += it->GetKey().Unboxed().Get(0).TextAsString();
        return out;
    }
    // "begin..end@time" of every line of the floating and soft-pinned indexes.
    std::vector<std::string> Lines(CacheLineIterator::Type type, uint64_t limit = UINT64_MAX, uint32_t batch = 10)
    {
        std::vector<std::string> out;
        for (CacheLineIterator it(adapter.get(), type, BoxedKey(), limit, batch); it.IsValid(); it.MoveNext())
        {
            const BoxedRange range = KeyHelper::GetCacheRangeFromIndexKey(it.GetKey());
            out.push_back(range.Begin().Unboxed().Get(0).TextAsString() + ".." +
                          range.End().Unboxed().Get(0).TextAsString() + "@" +
                          std::to_string(KeyHelper::GetTimeFromIndexKey(it.GetKey())));
        }
        return out;
    }
    // Scheduled passes stop after 1 ms once a range was visited, so a sweep may take several: runs passes
    // until one reaches the end of the index (or stops without moving on).
    void Sweep()
    {
        for (int pass = 0; pass < 1000; ++pass)
        {
            evictor->EvictMetadata();
            if (evictor->IsFloatingCursorAtStart())
                return;
        }
        FAIL() << "the sweep never reached the end of the index";
    }
    uint64_t RecordCount()
    {
        uint64_t n = 0;
        for (auto it = adapter->GetIterator(StageQuery(KeyHelper::MakeCacheRange())); it->IsValid(); it->MoveNext())
            ++n;
        return n;
    }

    Logger logger{"MetaStore"};
    std::shared_ptr<KeyStore> keyStore = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
    std::unique_ptr<MetaStore> metaStore;
    std::shared_ptr<MetaStoreAdapter> adapter;
    std::shared_ptr<MetaStoreIndex> index;
    FakeSize size;
    FakeControl control;
    FakeDirtyData dirty;
    std::unique_ptr<CacheRegistry> registry;
    std::unique_ptr<LruAccessTimeCache> accessTimes;
    std::unique_ptr<CacheEvictor> evictor;
};

TEST_F(CacheEvictorTest, ClockStartsAboveTheNewestLine)
{
    EXPECT_EQ(evictor->GetCacheTime(), 2u);
    Cache('a', 'b');
    Cache('d', 'e');
    Pin('d', 'e', MetaStorePinType::Hard);
    // A pin keeps the range's time; a later floating range is newer.
    Cache('g', 'g');
    const uint64_t newest = evictor->GetCacheTime() - 1;
    Build();
    EXPECT_EQ(evictor->GetCacheTime(), newest + 1);
}

TEST_F(CacheEvictorTest, SchedulingFollowsRatioIdlenessAndStaleDrops)
{
    struct Case
    {
        uint64_t size;
        uint32_t thresholdPercent;
        bool busy;
        bool stale;
        std::vector<int64_t> delays;
    };
    const std::vector<Case> cases = {
        {500, 90, false, false, {}},   {899, 90, true, false, {}},   {900, 90, false, false, {0}},
        {900, 90, true, false, {50}},  {950, 90, true, false, {50}}, {1000, 90, true, false, {1}},
        {1000, 90, false, false, {0}}, {999, 100, true, false, {}},  {1000, 100, true, false, {1}},
        {100, 90, true, true, {1}},    {100, 90, false, true, {0}},
    };
    for (const Case& c : cases)
    {
        Build();
        control.delays.clear();
        CacheEvictor& fresh = *evictor;
        fresh.SetNonEvictableThreshold(c.thresholdPercent);
        size.size = c.size;
        if (c.stale)
            fresh.MarkAllStale();
        if (c.busy)
            fresh.OnMetaStoreOperation();
        fresh.Start();
        EXPECT_EQ(control.delays, c.delays) << c.size << " " << c.thresholdPercent << " busy " << c.busy;
        // Armed once: a second request while scheduled adds nothing.
        fresh.SetEnabled(true);
        EXPECT_EQ(control.delays, c.delays);
        fresh.Stop();
        // The stale mark survives in its record; clear it for the next case.
        StaleTimeProvider(index.get(), adapter.get()).Reset();
    }
}

TEST_F(CacheEvictorTest, FloatingSweepEvictsOldestFirstWithSecondChanceLocksAndDirtyValues)
{
    Cache('a', 'a');
    const uint64_t bTime = Cache('b', 'b', "dirty");
    Cache('c', 'c');
    const uint64_t dTime = Cache('d', 'd');
    Cache('e', 'e');
    Pin('e', 'e', MetaStorePinType::Soft);
    accessTimes->Touch(AppRange("c", "c"));
    dirty.dirty = true;
    evictor->LockCacheTime(dTime);
    evictor->LockCacheTime(dTime);
    evictor->Start();
    std::vector<BoxedRange> told;
    evictor->RegisterEvictionObserver([](const BoxedRange&) { return true; },
                                      [&](const BoxedRange& range) { told.push_back(range); });
    size.size = 2000;
    Sweep();
    // a goes; b holds an unsynchronised value; c was read and is stamped anew; d is locked; e is pinned.
    EXPECT_EQ(Keys(), "bcde");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], AppRange("a", "a"));
    EXPECT_THAT(Lines(CacheLineIterator::Type::Floating),
                ::testing::ElementsAre("b..b@" + std::to_string(bTime), "d..d@" + std::to_string(dTime),
                                       "c..c@" + std::to_string(evictor->GetCacheTime() - 1)));
    EXPECT_EQ(evictor->GetPerformance().evictedRanges, 1u);
    EXPECT_EQ(evictor->GetPerformance().evictedKeys, 2u);

    // One unlock of a time locked twice releases it; synchronised values go too.
    evictor->UnlockCacheTime(dTime);
    dirty.dirty = false;
    Sweep();
    EXPECT_EQ(Keys(), "e");
    EXPECT_EQ(RecordCount(), 1u);
    EXPECT_TRUE(Lines(CacheLineIterator::Type::Floating).empty());
    // Below the threshold nothing more is scheduled.
    size.size = 100;
    control.delays.clear();
    evictor->EvictMetadata();
    EXPECT_TRUE(control.delays.empty());
}

TEST_F(CacheEvictorTest, DeletesGoInBatchesOfMoreThanTheBatchSize)
{
    for (char c = 'a'; c <= 'j'; ++c)
        Cache(c, c);
    evictor->SetEvictionBatchSize(3);
    evictor->Start();
    std::vector<size_t> commits;
    evictor->RegisterEvictionObserver([](const BoxedRange&) { return true; },
                                      [&](const BoxedRange&) { commits.push_back(RecordCount()); });
    size.size = 2000;
    evictor->EvictAllMetadata();
    EXPECT_EQ(Keys(), "");
    // Each range adds two updates (key and record): commits after 2 ranges (4 > 3), 4, 6, 8 and 10.
    EXPECT_THAT(commits, ::testing::ElementsAre(8, 8, 6, 6, 4, 4, 2, 2, 0, 0));
}

TEST_F(CacheEvictorTest, FullDropKeepsPinnedLockedAndDirtyRangesAndIgnoresTheSwitch)
{
    Cache('a', 'a');
    Cache('b', 'b');
    Pin('b', 'b', MetaStorePinType::Hard);
    Cache('c', 'c');
    Pin('c', 'c', MetaStorePinType::Soft);
    Cache('d', 'd', "dirty");
    const uint64_t eTime = Cache('e', 'e');
    Cache('f', 'f');
    accessTimes->Touch(AppRange("f", "f"));
    dirty.dirty = true;
    evictor->LockCacheTime(eTime);
    evictor->SetEnabled(false);
    evictor->EvictAllMetadata();
    EXPECT_EQ(Keys(), "bcdef");
    evictor->UnlockCacheTime(eTime);
    evictor->EvictAllMetadata();
    EXPECT_EQ(Keys(), "bcd");
}

TEST_F(CacheEvictorTest, StaleDropEvictsUpToTheStaleTimeThenEnds)
{
    Cache('a', 'a');
    Cache('b', 'b');
    Pin('b', 'b', MetaStorePinType::Soft);
    Cache('c', 'c');
    Pin('c', 'c', MetaStorePinType::Hard);
    evictor->Start();
    const uint64_t staleTime = evictor->GetCacheTime() - 1;
    evictor->MarkAllStale();
    EXPECT_EQ(control.invalidations, 1);
    EXPECT_EQ(evictor->GetPerformance().staleMarks, 1u);
    EXPECT_TRUE(evictor->IsStaleDropActive());
    EXPECT_TRUE(evictor->IsStale(AppRange("a", "a")));
    const uint64_t later = Cache('d', 'd');
    EXPECT_GT(later, staleTime);
    EXPECT_FALSE(evictor->IsStale(AppRange("d", "d")));
    // The stale drop survives a restart in its record, and the start announces it again.
    Build();
    EXPECT_TRUE(evictor->IsStaleDropActive());
    evictor->Start();
    EXPECT_EQ(control.invalidations, 2);

    size.size = 0;
    // Passes go on (at high urgency whatever the size) until nothing stale is left; the pass after that
    // ends the stale drop.
    for (int pass = 0; pass < 1000 && evictor->IsStaleDropActive(); ++pass)
        evictor->EvictMetadata();
    EXPECT_FALSE(evictor->IsStaleDropActive());
    // Floating and soft-pinned ranges up to the stale time went, the hard pin and the newer range stay.
    EXPECT_EQ(Keys(), "cd");
    EXPECT_FALSE(StaleTimeProvider(index.get(), adapter.get()).Get().has_value());
}

TEST_F(CacheEvictorTest, SyncSwitchedOffHoldsEvictionBelowThatTime)
{
    Cache('a', 'a');
    Cache('b', 'b');
    Cache('c', 'c');
    evictor->Start();
    // The switch remembers the newest time, c's: a sweep whose cursor stops on c or later ends eviction.
    evictor->SyncEnabled(false);
    Cache('d', 'd');
    Cache('e', 'e');
    // Each range commits alone and the store shrinks with every evicted key, so a pass stops once the
    // ratio falls below 0.9: after a and b, on c. A pass whose time slice ends earlier stops on a line
    // older than the switch, and the next pass goes on.
    evictor->SetEvictionBatchSize(1);
    uint64_t extra = 0;
    size.compute = [&] { return 250 * Keys().size() + extra; };
    for (int pass = 0; pass < 100; ++pass)
        evictor->EvictMetadata();
    EXPECT_EQ(Keys(), "cde");
    // Stopped on c: however full the store, no pass and no timer until synchronisation is back.
    extra = 5000;
    control.delays.clear();
    for (int pass = 0; pass < 10; ++pass)
        evictor->EvictMetadata();
    EXPECT_EQ(Keys(), "cde");
    EXPECT_TRUE(control.delays.empty());
    evictor->SyncEnabled(true);
    EXPECT_EQ(control.delays.size(), 1u);
    Sweep();
    EXPECT_EQ(Keys(), "");
}

TEST_F(CacheEvictorTest, LimitCheckerAllowsOneRangeThenTheTimeBudget)
{
    bool stop = false;
    EvictionLimitChecker checker(std::chrono::milliseconds(0), [&] { return stop; });
    checker.Init();
    EXPECT_FALSE(checker.IsLimitReached());
    checker.OnRangeVisited();
    EXPECT_FALSE(checker.IsLimitReached());
    stop = true;
    EXPECT_TRUE(checker.IsLimitReached());
}

TEST_F(CacheEvictorTest, LineIteratorReadsBatchesAndSeesDeletionsBetweenThem)
{
    for (char c = 'a'; c <= 'g'; ++c)
        Cache(c, c);
    struct Case
    {
        uint32_t batch;
        uint64_t limit;
        size_t lines;
    };
    for (const Case& c : {Case{1, UINT64_MAX, 7}, Case{3, UINT64_MAX, 7}, Case{7, UINT64_MAX, 7},
                          Case{10, UINT64_MAX, 7}, Case{3, 4, 3}, Case{3, 1, 0}})
        EXPECT_EQ(Lines(CacheLineIterator::Type::Floating, c.limit, c.batch).size(), c.lines) << c.batch;
    EXPECT_TRUE(Lines(CacheLineIterator::Type::SoftPinned).empty());

    CacheLineIterator it(adapter.get(), CacheLineIterator::Type::Floating, BoxedKey(), UINT64_MAX, 3);
    EXPECT_FALSE(it.IsTruncated());
    it.SetIsOffline(true);
    EXPECT_FALSE(it.IsOffline());
    // Ranges d and e are deleted while the first batch (a, b, c) is held: the next batch starts at d's
    // line, which is gone, and goes on with f.
    for (char c : {'d', 'e'})
    {
        MetaStoreUpdates set;
        registry->DeleteRange(AppRange({c}, {c}), &set);
        Commit(&set);
    }
    std::string seen;
    BoxedKey resume;
    for (; it.IsValid(); it.MoveNext())
    {
        seen += KeyHelper::GetCacheRangeFromIndexKey(it.GetKey()).Begin().Unboxed().Get(0).TextAsString();
        if (seen.size() == 4)
            resume = BoxedKey::FromBoxed(it.GetKey());
    }
    EXPECT_EQ(seen, "abcfg");
    // A start key in the middle resumes there.
    std::string tail;
    for (CacheLineIterator from(adapter.get(), CacheLineIterator::Type::Floating, resume, UINT64_MAX, 2);
         from.IsValid(); from.MoveNext())
        tail += KeyHelper::GetCacheRangeFromIndexKey(from.GetKey()).Begin().Unboxed().Get(0).TextAsString();
    EXPECT_EQ(tail, "fg");
}
} // namespace
