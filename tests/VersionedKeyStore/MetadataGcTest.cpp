// The metadata garbage collectors and the atomic counter records.

#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/V3/VersionedKeyStore/KeyStoreAtomicCounter.h"
#include "KeyStore/V3/VersionedKeyStore/MetadataGC.h"
#include "Settings/Settings.h"
#include "VersionedStoreFixture.h"

using namespace V3;
using namespace VersionedTest;

namespace
{
std::shared_ptr<ConsistentKeyStore> NewConsistent()
{
    auto mem = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
    return std::make_shared<ConsistentKeyStore>(ConsistentKeyStoreParams(0, mem, true, CurrentNode(), {}));
}

void PutState(ConsistentKeyStoreBase& store, uint8_t space, const Tuple& inner, Version version)
{
    auto batch = store.CreateWriteBatch();
    const Tuple state = KeySpaceState::Create(space, inner, version, version);
    batch->Put(state.ToMemRange(), (space == 1 ? Val("v") : Tuple()).ToMemRange(), std::nullopt);
    const char kind = static_cast<char>(space);
    batch->Put(KeySpace::ToVersionKey(state).ToMemRange(), MemRange(&kind, 1), std::nullopt);
    store.CommitWrites(batch);
}

size_t Count(ConsistentKeyStoreBase& store, uint8_t space)
{
    size_t n = 0;
    for (auto it = store.GetIterator(KeyRange()); it->IsValid(); it->MoveNext())
        n += KeySpace::GetSpace(ConstTuple(it->GetKey())) == space;
    return n;
}
} // namespace

TEST(MetadataGC, ClientCollectsWhatBothVectorsCover)
{
    auto store = NewConsistent();
    const Tuple base = Tuple::Make(uint8_t{2}, uint8_t{2});
    PutState(*store, 2, Key("both"), Version(1, 3));
    PutState(*store, 2, Key("from only"), Version(1, 8));
    PutState(*store, 1, Tuple::Make(uint8_t{2}, uint8_t{2}, uint64_t{1}), Version(2, 2)); // a garbage marker
    PutState(*store, 1, Key("live"), Version(1, 1));
    ClientMetadataGC gc(base, store.get());
    EXPECT_TRUE(gc.CanDiscardKey(Key("any")));
    VersionVector retention{Version(5, 5)};
    EXPECT_FALSE(gc.RetrieveRetentionTime(&retention));
    EXPECT_TRUE(retention.Equal(VersionVector{Version(5, 5)}));
    gc.OnFetchUpdates(VersionVector{Version(1, 9), Version(2, 2)}, VersionVector{Version(1, 5), Version(2, 2)});
    EXPECT_EQ(Count(*store, 2), 1u) << "the deletion record the saved sync time does not cover stays";
    EXPECT_EQ(Count(*store, 1), 1u) << "the covered garbage marker goes, the other live record stays";
    EXPECT_EQ(Count(*store, 255), 2u) << "index records go with their state records";
    EXPECT_THROW(gc.PerformGCIteration(1), NotImplementedException);
    EXPECT_THROW(gc.UpdateSettings(nullptr), NotImplementedException);
}

TEST(MetadataGC, ClientStoreDoesNotKeepRemoteDeletionRecords)
{
    auto params = Params(3);
    params.gcPolicy = GarbageCollectionPolicy::Client;
    TestStore store(params);
    auto stream = Stream({Record(1, Key("a"), Version(2, 1), Version(2, 1), Val("1"))});
    store.Call(&KeyStoreUpdater::ApplyUpdates, stream.get(), VersionVector{Version(2, 1)}, VersionVector());
    auto deletion = Stream({Record(2, Key("a"), Version(2, 2), Version(2, 1), Tuple())});
    EXPECT_EQ(store.Call(&KeyStoreUpdater::ApplyUpdates, deletion.get(), VersionVector{Version(2, 2)}, VersionVector()),
              0u);
    EXPECT_TRUE(store.ReadAll().empty());
    EXPECT_EQ(store.SyncTime()[2], 2u);
    store.Stop();
    EXPECT_EQ(Count(store.Consistent(), 2), 0u);
    EXPECT_EQ(Count(store.Consistent(), 255), 0u);
}

TEST(MetadataGC, HubMarkersCollectionAndSettings)
{
    auto store = NewConsistent();
    uint64_t now = 1000000000;
    std::vector<std::pair<int64_t, uint64_t>> scheduled;
    VersionVector syncTime{Version(1, 4)};
    HubMetadataGC gc(
        store.get(), [&] { return syncTime; },
        [&](int64_t delay, uint64_t iteration) { scheduled.emplace_back(delay, iteration); }, nullptr,
        [&] { return now; });
    EXPECT_EQ(gc.GetRetentionPeriod(), 432000000u);
    EXPECT_EQ(gc.GetMarkerInterval(), 21600000u);

    BasicSettings settings;
    struct Case
    {
        std::optional<uint64_t> retention;
        std::optional<uint64_t> interval;
        bool refused;
    };
    const Case cases[] = {{100, std::nullopt, true}, {100, 100, true}, {0, 50, false}, {200, 100, false}};
    for (const Case& c : cases)
    {
        BasicSettings s;
        if (c.retention)
            s.PutSetting("metadataGC.retentionPeriod", *c.retention);
        if (c.interval)
            s.PutSetting("metadataGC.markerInterval", *c.interval);
        if (c.refused)
            EXPECT_THROW(gc.UpdateSettings(&s), InvalidArgumentException);
        else
            EXPECT_NO_THROW(gc.UpdateSettings(&s));
    }
    EXPECT_EQ(gc.GetRetentionPeriod(), 200u);
    EXPECT_EQ(gc.GetMarkerInterval(), 100u);
    ASSERT_EQ(scheduled.size(), 2u);
    EXPECT_EQ(scheduled.back(), std::make_pair(int64_t{0}, uint64_t{2})) << "no marker yet: at once";

    VersionVector none{Version(9, 9)};
    EXPECT_FALSE(gc.RetrieveRetentionTime(&none)) << "no collection yet: no retention time, and no failure";
    EXPECT_TRUE(none.Equal(VersionVector{Version(9, 9)}));

    PutState(*store, 2, Key("old"), Version(1, 2));
    gc.PerformGCIteration(1); // stale
    EXPECT_EQ(scheduled.size(), 2u);
    gc.PerformGCIteration(2); // saves the first marker; none is old enough
    EXPECT_EQ(Count(*store, 2), 1u);
    syncTime = VersionVector{Version(1, 9)};
    PutState(*store, 2, Key("new"), Version(1, 7));
    now += 250;
    gc.PerformGCIteration(3); // the first marker ({1:4}) is older than the retention period now
    EXPECT_EQ(Count(*store, 2), 1u) << "the record the marker covers goes, the newer one stays";
    VersionVector retention;
    EXPECT_TRUE(gc.RetrieveRetentionTime(&retention));
    EXPECT_TRUE(retention.Equal(VersionVector{Version(1, 4)}));
    size_t markers = 0;
    for (auto it = store->GetIterator(KeySpaceMeta::GetGcMarkerRange(0, UINT64_MAX)); it->IsValid(); it->MoveNext())
        ++markers;
    EXPECT_EQ(markers, 1u) << "the marker used is deleted, the newer one stays";
}

TEST(AtomicCounters, RecordsAndOperations)
{
    auto store = NewConsistent();
    {
        auto batch = store->CreateWriteBatch();
        batch->Put(KeySpaceMeta::GetAtomicCounterKey("stored").ToMemRange(),
                   Tuple::Make(static_cast<uint64_t>(int64_t{-5})).ToMemRange(), std::nullopt);
        batch->Put(KeySpaceMeta::GetAtomicCounterKey("extra").ToMemRange(), Tuple::Make(uint64_t{3}).ToMemRange(),
                   std::nullopt);
        store->CommitWrites(batch);
    }
    KeyStoreAtomicCounter counters(store.get(), {{"stored", 10}, {"fresh", 7}, {"", 1}});
    counters.Open();
    EXPECT_TRUE(counters.IsOpen());
    const std::unordered_map<std::string, int64_t> expected{{"stored", -5}, {"fresh", 7}, {"", 1}, {"extra", 3}};
    EXPECT_EQ(counters.GetCounters(), expected);
    KeyStoreAtomicCounter reloaded(store.get(), {});
    reloaded.Open();
    EXPECT_EQ(reloaded.GetCounters(), expected) << "initial counters were stored";
    counters.SaveCounter("fresh", 8, 7);
    KeyStoreAtomicCounter third(store.get(), {});
    third.Open();
    EXPECT_EQ(third.GetCounters().at("fresh"), 8);
    EXPECT_THROW(counters.Exchange("fresh", 1), NotImplementedException);
    EXPECT_THROW(counters.Increment("fresh", 1), NotImplementedException);
    EXPECT_THROW(counters.ClampToMin("fresh", 1), NotImplementedException);
    EXPECT_THROW(counters.SetNodeIdReservedCount(1), NotImplementedException);
}

TEST(MetadataGC, HubStoreFetchesBeforeItsFirstCollection)
{
    BasicSettings settings;
    settings.PutSetting("metadataGC.retentionPeriod", uint64_t{0});
    settings.PutSetting("metadataGC.markerInterval", uint64_t{1000000000});
    auto params = Params(0);
    params.gcPolicy = GarbageCollectionPolicy::Hub;
    params.gcSettings = &settings;
    TestStore store(params);
    store.Commit({{Key("a"), Val("1")}});
    // The first iteration was scheduled at once by the start; whichever of the two runs first saves the
    // marker, the other is stale.
    store.Call(&KeyStoreControl::PerformGCIteration, uint64_t{1});
    VersionVector from;
    VersionVector to;
    VersionVector retention{Version(9, 9)};
    auto updates =
        store.Call(&KeyStoreUpdater::FetchUpdates, &from, &to, uint64_t{0}, &retention, FetchUpdatesOptions{});
    EXPECT_TRUE(updates->IsValid());
    EXPECT_TRUE(retention.Equal(VersionVector{Version(9, 9)}));
    store.Stop();
    size_t markers = 0;
    for (auto it = store.Consistent().GetIterator(KeySpaceMeta::GetGcMarkerRange(0, UINT64_MAX)); it->IsValid();
         it->MoveNext())
        ++markers;
    EXPECT_GE(markers, 1u);
}
