// The local side of the versioned key store through its actor: commits and the records they leave, reads
// under limits, partial values, handlers, the local range clear, the sync time rebuilt at open, the
// refusals (foreign batches, registrations without a filter) and the registrations a stop lets go of.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedWriteBatch.h"
#include "VersionedStoreFixture.h"

using namespace V3;
using namespace VersionedTest;

namespace
{
struct RawRecord
{
    uint8_t space;
    Tuple inner;
    Version version;
    Version creation;
    std::string value;
};

// The state records of the raw store, in key order, each checked against its index record.
std::vector<RawRecord> StateRecords(const RawRecords& raw)
{
    std::vector<RawRecord> out;
    for (const auto& [keyBytes, value] : raw)
    {
        const ConstTuple key(keyBytes);
        const uint8_t space = KeySpace::GetSpace(key);
        if (space != KeySpaceId::Live && space != KeySpaceId::Deleted)
            continue;
        const auto index = raw.find(KeySpace::ToVersionKey(key).ToString());
        EXPECT_TRUE(index != raw.end() && index->second == std::string(1, char(space))) << key;
        out.push_back({space, Tuple(key.Get(1).AsTuple()), key.Get(2).AsVersion(), key.Get(3).AsVersion(), value});
    }
    return out;
}

size_t IndexRecords(const RawRecords& raw)
{
    size_t n = 0;
    for (const auto& [key, value] : raw)
        n += KeySpace::GetSpace(ConstTuple(key)) == KeySpaceId::Version;
    return n;
}
} // namespace

TEST(VersionedKeyStoreCommit, VersionsCreationTimesAndOrder)
{
    TestStore store(Params(7));
    std::vector<std::string> calls;
    for (const char* name : {"first", "second"})
        store.Call(&KeyStoreControl::RegisterLocalKeyUpdateHandler,
                   KeyUpdateHandler([&calls, name](const KeyUpdateInfo& info, ConsistentWriteBatchBase*)
                                    { calls.push_back(name + (":" + info.key.Get(1).AsTuple().ToPrettyString())); }));

    store.Commit({});
    EXPECT_EQ(store.SyncTime()[7], 1u) << "an empty batch takes a counter too";
    store.Commit({{Key("b"), Val("1")}, {Key("a"), std::nullopt}});
    EXPECT_EQ(calls, (std::vector<std::string>{"second:(\"a\")", "first:(\"a\")", "second:(\"b\")", "first:(\"b\")"}))
        << "deletes before puts, the handler registered last first";
    store.Commit({{Key("a"), Val("2")}});
    store.Commit({{Key("b"), std::nullopt}});
    EXPECT_EQ(store.SyncTime()[7], 4u);
    store.Stop();

    const std::vector<RawRecord> records = StateRecords(store.Raw());
    ASSERT_EQ(records.size(), 2u);
    // a: deleted at 2 (no record before: creation 2), put again at 3 keeping the deletion's creation.
    EXPECT_EQ(records[0].space, KeySpaceId::Live);
    EXPECT_TRUE(records[0].inner.BytesEqual(Key("a")));
    EXPECT_EQ(records[0].version, Version(7, 3));
    EXPECT_EQ(records[0].creation, Version(7, 2));
    EXPECT_EQ(records[0].value, Val("2").ToString());
    EXPECT_EQ(records[1].space, KeySpaceId::Deleted);
    EXPECT_EQ(records[1].version, Version(7, 4));
    EXPECT_EQ(records[1].creation, Version(7, 2));
    EXPECT_EQ(records[1].value, "");
    EXPECT_EQ(IndexRecords(store.Raw()), 2u) << "replaced records take their index records with them";
}

TEST(VersionedKeyStoreCommit, PutThenDeleteInOneBatchAndPartialValues)
{
    auto params = Params(3);
    params.partialValues = true;
    TestStore store(params);
    auto batch = store.Call(&TupleKeyStore::CreateWriteBatch);
    batch->Put(Key("x"), Val("1"));
    batch->Delete(Key("x"));
    batch->Put(Key("y"), Tuple::Make(uint32_t{1}, uint32_t{2}, uint32_t{3}));
    batch->PutRange(TupleRange(Key("a"), Key("z")));
    EXPECT_EQ(batch->GetCount(), 2u);
    store.Call(&TupleKeyStore::Commit, batch);
    store.Commit({{Key("y"), Tuple::Make(TupleElementAnyType{}, uint32_t{7})}});
    const auto all = store.ReadAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].second.BytesEqual(Tuple::Make(uint32_t{1}, uint32_t{7})));
    EXPECT_EQ(store.Call(&KeyStoreControl::GetModTimeByInnerKey, Key("y")), Version(3, 2));
    EXPECT_EQ(store.Call(&KeyStoreControl::GetModTimeByInnerKey, Key("x")), Version::Zero);
    const auto [lastKey, lastValue] =
        store.Call(&KeyStoreControl::GetLastKey, KeySpaceId::Deleted, TupleRange(Key("a"), Key("z")));
    EXPECT_TRUE(
        ConstTuple(lastKey.ToMemRange()).BytesEqual(KeySpaceState::Create(2, Key("x"), Version(3, 1), Version(3, 1))));
    EXPECT_TRUE(lastValue.IsEmpty());
}

TEST(VersionedKeyStoreRead, Limits)
{
    TestStore store(Params(1));
    std::vector<std::pair<Tuple, std::optional<Tuple>>> writes;
    for (const char* k : {"a", "b", "c"})
        writes.emplace_back(Key(k), Val("v"));
    store.Commit(writes);
    store.Commit({{Key("d"), std::nullopt}});
    const uint64_t pairSize = Key("a").Size() + Val("v").Size();
    struct Case
    {
        uint64_t maxKeys;
        uint64_t maxSize;
        const char* end;
        size_t count;
        bool truncated;
    };
    const Case cases[] = {
        {QueryLimit::UNLIMITED_KEYS, QueryLimit::UNLIMITED_SIZE, "z", 3, false},
        {0, QueryLimit::UNLIMITED_SIZE, "z", 0, true},
        {0, QueryLimit::UNLIMITED_SIZE, "0", 0, false},
        {2, QueryLimit::UNLIMITED_SIZE, "z", 2, true},
        {3, QueryLimit::UNLIMITED_SIZE, "z", 3, false},
        {QueryLimit::UNLIMITED_KEYS, pairSize - 1, "z", 0, true},
        {QueryLimit::UNLIMITED_KEYS, 2 * pairSize, "z", 2, true},
        {QueryLimit::UNLIMITED_KEYS, 3 * pairSize, "z", 3, false},
    };
    for (const Case& c : cases)
    {
        bool truncated = false;
        const auto got =
            store.Read(Key(c.end[0] == '0' ? "0" : "a"), Key(c.end), QueryLimit{c.maxKeys, c.maxSize}, &truncated);
        EXPECT_EQ(got.size(), c.count) << c.maxKeys << "/" << c.maxSize << " to " << c.end;
        EXPECT_EQ(truncated, c.truncated) << c.maxKeys << "/" << c.maxSize << " to " << c.end;
    }
    // The answer is a copy.
    auto it = store.Call(&TupleKeyStore::GetIterator, KeyRangeQuery(TupleRange(Key("a"), Key("z")), 0, QueryLimit()));
    store.Commit({{Key("a"), std::nullopt}});
    size_t n = 0;
    for (; it->IsValid(); it->MoveNext())
        ++n;
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(store.Call(&KeyStoreControl::GetVersionedKeyStoreStats).getIterators, 9u);
}

TEST(VersionedKeyStoreCommit, RefusesBatchesOfOtherStores)
{
    TestStore one(Params(1));
    TestStore two(Params(2));
    auto foreign = one.Call(&TupleKeyStore::CreateWriteBatch);
    foreign->Put(Key("a"), Val("1"));
    EXPECT_THROW(two.Call(&TupleKeyStore::Commit, foreign), InvalidArgumentException);
    EXPECT_THROW(two.Call(&TupleKeyStore::Commit, std::shared_ptr<TupleWriteBatch>()), InvalidArgumentException);
    EXPECT_EQ(two.SyncTime()[2], 0u) << "a refused batch takes no counter";
    EXPECT_TRUE(two.ReadAll().empty());
}

TEST(VersionedKeyStoreCommit, ClearLocalRange)
{
    TestStore store(Params(4));
    store.Commit({{Key("a"), Val("1")}, {Key("b"), Val("2")}, {Key("c"), std::nullopt}});
    store.Call(&KeyStoreControl::ClearLocalRange, KeyRangeQuery(TupleRange(Key("a"), Key("c")), 0, QueryLimit()));
    store.Call(&KeyStoreControl::ClearLocalRange, KeyRangeQuery(TupleRange(Key("x"), Key("y")), 0, QueryLimit()));
    EXPECT_EQ(store.SyncTime()[4], 1u);
    VersionVector from;
    VersionVector to;
    VersionVector retention;
    auto updates =
        store.Call(&KeyStoreUpdater::FetchUpdates, &from, &to, uint64_t{0}, &retention, FetchUpdatesOptions{});
    EXPECT_FALSE(updates->IsValid());
    store.Stop();
    EXPECT_TRUE(StateRecords(store.Raw()).empty());
    EXPECT_EQ(IndexRecords(store.Raw()), 0u);
}

TEST(VersionedKeyStoreOpen, SyncTimeRebuiltFromTheIndex)
{
    struct Case
    {
        const char* name;
        int commits;
        std::optional<uint64_t> stored; // nothing: [0, 1] removed
        uint64_t expected;
    };
    const Case cases[] = {
        {"index ahead of the record", 12, 10, 12},
        {"record ahead of the index", 9, 10, 10},
        {"record missing", 12, std::nullopt, 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestStore store(Params(7));
        for (int i = 0; i < c.commits; ++i)
            store.Commit({{Key("k" + std::to_string(i)), Val("v")}});
        store.Stop();
        const Tuple key = KeySpaceMeta::GetSyncTimeKey();
        const std::string old = store.Raw().at(key.ToString());
        if (c.stored)
        {
            MutableBuffer value;
            VersionVector{Version(7, *c.stored)}.Serialize(&value, 0);
            store.Consistent().Put(key.ToMemRange(), value.ToMemRange(), OptionalValue(ToMemRange(old)));
        }
        else
            store.Consistent().Delete(key.ToMemRange(), ToMemRange(old));
        store.Start();
        EXPECT_EQ(store.SyncTime()[7], c.expected);
        store.Commit({{Key("next"), Val("v")}});
        EXPECT_EQ(store.Call(&KeyStoreControl::GetModTimeByInnerKey, Key("next")), Version(7, c.expected + 1))
            << "no counter is handed out twice";
        store.Stop();
        EXPECT_EQ(VersionVector::Deserialize(ToMemRange(store.Raw().at(key.ToString())))[7], c.expected + 1);
        EXPECT_TRUE(store.CorruptionReports().empty());
    }
}

TEST(VersionedKeyStoreOpen, AllNodesStoreRebuildsEveryNodeInOnePass)
{
    TestStore store(Params(0));
    store.Stop();
    // Index runs of nodes 3, 5 and a node id near the top of the 32-bit range: probing every id up to
    // the highest would never end.
    const std::pair<NodeId, uint64_t> highest[] = {{3, 4}, {5, 8}, {4000000000u, 2}};
    auto batch = store.Consistent().CreateWriteBatch();
    for (const auto& [node, counter] : highest)
        for (uint64_t c = 1; c <= counter; ++c)
        {
            const Tuple inner = Key("n" + std::to_string(node.value) + "-" + std::to_string(c));
            const Tuple state = KeySpaceState::Create(1, inner, Version(node, c), Version(node, c));
            const Tuple index = KeySpaceVersion::Create(inner, Version(node, c), Version(node, c));
            batch->Put(state.ToMemRange(), Val("v").ToMemRange(), std::nullopt);
            batch->Put(index.ToMemRange(), ToMemRange(std::string(1, '\1')), std::nullopt);
        }
    store.Consistent().CommitWrites(batch);
    store.Start();
    const VersionVector sync = store.SyncTime();
    EXPECT_TRUE(sync.Equal(VersionVector{Version(3, 4), Version(5, 8), Version(4000000000u, 2)})) << sync;
    EXPECT_FALSE(sync.Contains(4));
}

TEST(VersionedKeyStoreRegistration, FiltersAndIds)
{
    TestStore store(Params(1));
    auto self = store.Actor();
    const auto any = [](const ConstTuple&) { return true; };
    EXPECT_THROW(store.Call(&MetaStoreObservable::RegisterObserver, MetaStoreNotificationFilter(), self,
                            MetaStoreObservable::AllKeys),
                 InvalidArgumentException);
    EXPECT_THROW(store.Call(&ConflictResolvable::RegisterResolutionStrategy, ConflictKeyFilter(), self),
                 InvalidArgumentException);
    EXPECT_EQ(store.Call(&MetaStoreObservable::RegisterObserver, MetaStoreNotificationFilter(any), self,
                         MetaStoreObservable::CachedKeys),
              1u);
    EXPECT_EQ(store.Call(&ConflictResolvable::RegisterResolutionStrategy, ConflictKeyFilter(any), self), 2u);
    EXPECT_EQ(store.Call(&MetaStoreObservable::RegisterObserver, MetaStoreNotificationFilter(any), self,
                         MetaStoreObservable::AllKeys),
              3u);
    EXPECT_THROW(store.Call(&MetaStoreObservable::DeregisterObserver, 2u), InvalidArgumentException);
    store.Call(&ConflictResolvable::DeregisterResolutionStrategy, 2u);
    EXPECT_THROW(store.Call(&ConflictResolvable::DeregisterResolutionStrategy, 2u), InvalidArgumentException);
    store.Call(&MetaStoreObservable::DeregisterObserver, 1u);
}

// An observer that holds the store it observes, as the stages above a store do, and tells its destruction.
class HoldingObserver : public CallableActor<MetaStoreObserver>
{
public:
    HoldingObserver(std::shared_ptr<ActorRefBase> store, std::shared_ptr<std::promise<void>> destroyed)
        : m_store(std::move(store)), m_destroyed(std::move(destroyed))
    {
    }
    ~HoldingObserver() override { m_destroyed->set_value(); }
    void OnRemoteUpdates(const MetaStoreRemoteUpdates&) override {}

private:
    std::shared_ptr<ActorRefBase> m_store;
    std::shared_ptr<std::promise<void>> m_destroyed;
};

// A stopped store lets go of the observers and strategies still registered: one that holds the store and
// never deregistered (the store stopped first) is destroyed once the rest of the process lets go of it.
TEST(VersionedKeyStoreRegistration, AStoppedStoreLetsGoOfItsRegistrations)
{
    const auto any = [](const ConstTuple&) { return true; };
    auto destroyed = std::make_shared<std::promise<void>>();
    std::future<void> observerGone = destroyed->get_future();
    {
        TestStore store(Params(1));
        std::shared_ptr<ActorRefBase> observer =
            System().CreateActorOf("HoldingObserver", [&] { return new HoldingObserver(store.Actor(), destroyed); });
        store.Call(&MetaStoreObservable::RegisterObserver, MetaStoreNotificationFilter(any), observer,
                   MetaStoreObservable::AllKeys);
        store.Call(&ConflictResolvable::RegisterResolutionStrategy, ConflictKeyFilter(any), observer);
        store.Stop();
        System().StopActor(observer, 30);
    }
    EXPECT_EQ(observerGone.wait_for(std::chrono::seconds(60)), std::future_status::ready);
}
