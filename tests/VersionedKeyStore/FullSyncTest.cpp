// Full synchronisation: one batch of the hub's listing merged with the local version index, for the
// cases that decide what is deleted; more than 500 deletions (the walk commits and reopens on its way);
// a dangling index record; and the persisted limit.

#include <gtest/gtest.h>

#include "TestSupport/LogCapture.h"
#include "VersionedStoreFixture.h"

using namespace V3;
using namespace VersionedTest;

namespace
{
struct Local
{
    std::string name;
    Version version;
    Version creation;
    bool state = true; // false: the index record alone
};

void WriteLocal(TestStore& store, const std::vector<Local>& records)
{
    auto batch = store.Consistent().CreateWriteBatch();
    for (const Local& r : records)
    {
        const Tuple state = KeySpaceState::Create(1, Key(r.name), r.version, r.creation);
        if (r.state)
            batch->Put(state.ToMemRange(), Val(r.name).ToMemRange(), std::nullopt);
        batch->Put(KeySpace::ToVersionKey(state).ToMemRange(), ToMemRange(std::string(1, '\1')), std::nullopt);
    }
    store.Consistent().CommitWrites(batch);
}

std::set<std::string> LocalNames(TestStore& store)
{
    std::set<std::string> names;
    for (const auto& [key, value] : store.Raw())
    {
        const ConstTuple tuple(key);
        if (KeySpace::GetSpace(tuple) == KeySpaceId::Version)
            names.insert(KeySpace::GetInnerKey(tuple).Get(0).TextAsString());
    }
    return names;
}

std::unique_ptr<TupleIterator> Listing(const std::vector<Local>& keys)
{
    std::vector<std::pair<Tuple, Tuple>> records;
    for (const Local& k : keys)
        records.push_back({KeySpaceState::Create(1, Key(k.name), k.version, k.creation), Tuple()});
    return Stream(records);
}

const Local A{"a", Version(2, 1), Version(2, 1)};
const Local B{"b", Version(2, 2), Version(2, 2)};
const Local C{"c", Version(2, 3), Version(2, 3)};
const Local D{"d", Version(3, 1), Version(3, 1)};
} // namespace

TEST(FullSync, OneBatch)
{
    const VersionVector limit{Version(2, 100), Version(3, 100)};
    const VersionVector notLast{Version(2, 50)};
    struct Case
    {
        const char* name;
        std::vector<Local> local;
        std::vector<Local> theirs;
        VersionVector limit;
        VersionVector updateTime;
        std::set<std::string> left;
        FullSyncStats stats;
        Version progress;
    };
    const Local aOtherCreation{"a", Version(2, 1), Version(1, 7)};
    const Local notHeld{"z", Version(2, 5), Version(2, 5)};
    const Local dangling{"e", Version(2, 4), Version(2, 4), false};
    const Case cases[] = {
        {"equal listing", {A, B, C, D}, {A, B, C, D}, limit, notLast, {"a", "b", "c", "d"}, {4, 0, 0}, Version::Zero},
        {"a key the hub lacks", {A, B, C, D}, {A, C, D}, limit, notLast, {"a", "c", "d"}, {3, 1, 0}, Version::Zero},
        {"a key we lack",
         {A, B, C, D},
         {A, B, C, notHeld, D},
         limit,
         notLast,
         {"a", "b", "c", "d"},
         {4, 0, 1},
         Version::Zero},
        {"other creation time",
         {A, B, C, D},
         {aOtherCreation, B, C, D},
         limit,
         notLast,
         {"b", "c", "d"},
         {3, 1, 1},
         Version::Zero},
        {"keys after the last listed version stay",
         {A, B, C, D},
         {A},
         limit,
         notLast,
         {"a", "b", "c", "d"},
         {1, 0, 0},
         Version(2, 2)},
        {"the last batch deletes the rest", {A, B, C, D}, {A}, limit, limit, {"a"}, {1, 3, 0}, Version::Zero},
        {"past the limit is never deleted",
         {A, B, C, D},
         {},
         VersionVector{Version(2, 2), Version(3, 100)},
         VersionVector{Version(2, 2), Version(3, 100)},
         {"c"},
         {0, 3, 0},
         Version::Zero},
        {"a dangling index record",
         {A, B, C, dangling, D},
         {A, B, C, D},
         limit,
         limit,
         {"a", "b", "c", "d"},
         {4, 1, 0},
         Version::Zero},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestStore store(Params(1));
        store.Stop();
        WriteLocal(store, c.local);
        store.Start();
        LogCapture log("FullSyncUpdater", LogLevel::Warning);
        auto theirs = Listing(c.theirs);
        FullSyncStats stats;
        const Version progress = store.Call(&KeyStoreControl::HandleFullSyncUpdates, theirs.get(), c.updateTime,
                                            Version::Zero, c.limit, &stats);
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(stats.matchingKeys, c.stats.matchingKeys);
        EXPECT_EQ(stats.deletedKeys, c.stats.deletedKeys);
        EXPECT_EQ(stats.locallyUpdatedKeys, c.stats.locallyUpdatedKeys);
        EXPECT_EQ(log.Count("without its state record"), c.local.size() == 5 ? 1u : 0u);
        store.Stop();
        EXPECT_EQ(LocalNames(store), c.left);
        for (const auto& [key, value] : store.Raw())
        {
            if (KeySpace::GetSpace(ConstTuple(key)) == KeySpaceId::Live)
            {
                EXPECT_TRUE(c.left.count(KeySpace::GetInnerKey(ConstTuple(key)).Get(0).TextAsString()));
            }
        }
    }
}

TEST(FullSync, ManyDeletionsAreCommittedOnTheWayAndNotified)
{
    TestStore store(Params(1));
    store.Stop();
    std::vector<Local> local;
    for (uint64_t i = 1; i <= 700; ++i)
        local.push_back({"k" + std::to_string(1000 + i), Version(2, i), Version(2, i)});
    WriteLocal(store, local);
    store.Start();
    auto observed = std::make_shared<RecordingObserver::State>();
    auto observer = MakeObserver(observed);
    store.Call(&MetaStoreObservable::RegisterObserver,
               MetaStoreNotificationFilter([](const ConstTuple&) { return true; }), observer,
               MetaStoreObservable::AllKeys);

    // Not the last batch: the listing holds the first and the last key; all between them go.
    const VersionVector limit{Version(2, 1000)};
    auto theirs = Listing({local.front(), local.back()});
    FullSyncStats stats;
    EXPECT_EQ(store.Call(&KeyStoreControl::HandleFullSyncUpdates, theirs.get(), VersionVector{Version(2, 800)},
                         Version::Zero, limit, &stats),
              Version::Zero);
    EXPECT_EQ(stats.deletedKeys, 698u);
    EXPECT_EQ(stats.matchingKeys, 2u);
    ASSERT_TRUE(observed->WaitFor(698));
    const auto messages = observed->Messages();
    EXPECT_EQ(messages.size(), 698u);
    EXPECT_EQ(messages.front().front()->operation, KeyStoreOperation::Delete);
    EXPECT_TRUE(messages.front().front()->key.BytesEqual(Key(local[1].name)));
    EXPECT_TRUE(messages.front().front()->oldValue->BytesEqual(Val(local[1].name)));
    EXPECT_EQ(store.ReadAll().size(), 2u);
    System().StopActor(observer, 30);
}

TEST(FullSync, Limit)
{
    TestStore store(Params(6));
    EXPECT_TRUE(store.Call(&KeyStoreControl::GetFullSyncLimit).empty());
    store.Call(&KeyStoreControl::PutFullSyncLimit, VersionVector{Version(2, 5)});
    store.Call(&KeyStoreControl::PutFullSyncLimit, VersionVector{Version(2, 7), Version(4, 1)});
    store.Reopen();
    EXPECT_TRUE(store.Call(&KeyStoreControl::GetFullSyncLimit).Equal(VersionVector{Version(2, 7), Version(4, 1)}));
    store.Stop();
    EXPECT_TRUE(store.Raw().count(KeySpaceMeta::GetFullSyncLimitKey(6).ToString()));
    EXPECT_TRUE(store.CorruptionReports().empty());
}

TEST(FullSync, DeletionsOfEarlierCommitsAreNotifiedWhenALaterStepFails)
{
    TestStore store(Params(1));
    store.Stop();
    std::vector<Local> local;
    for (uint64_t i = 1; i <= 600; ++i)
        local.push_back({"k" + std::to_string(1000 + i), Version(2, i), Version(2, i)});
    WriteLocal(store, local);
    // An index record without its one space byte, after the first 500 deletions.
    const Tuple broken = KeySpaceVersion::Create(Key("broken"), Version(2, 700), Version(2, 700));
    auto batch = store.Consistent().CreateWriteBatch();
    batch->Put(broken.ToMemRange(), MemRange(), std::nullopt);
    store.Consistent().CommitWrites(batch);
    store.Start();
    auto observed = std::make_shared<RecordingObserver::State>();
    auto observer = MakeObserver(observed);
    store.Call(&MetaStoreObservable::RegisterObserver,
               MetaStoreNotificationFilter([](const ConstTuple&) { return true; }), observer,
               MetaStoreObservable::AllKeys);
    const VersionVector limit{Version(2, 1000)};
    auto theirs = Listing({});
    FullSyncStats stats;
    EXPECT_ANY_THROW(
        store.Call(&KeyStoreControl::HandleFullSyncUpdates, theirs.get(), limit, Version::Zero, limit, &stats));
    ASSERT_TRUE(observed->WaitFor(500));
    EXPECT_EQ(store.ReadAll().size(), 100u) << "the first commit of 500 deletions stays";
    System().StopActor(observer, 30);
    EXPECT_EQ(observed->Messages().size(), 500u);
}
