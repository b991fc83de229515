// The client stack over both engines: the clock, tombstones and the read filter, partial values, the
// index, views and stored procedures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "ClientStack.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/MetaStoreIndex.h"
#include "MetaStore/MetaStore/MetaStoreProcedure.h"
#include "MetaStore/MetaStore/VersionSpace.h"
#include "MetaStoreTestSupport.h"
#include "RawChecksum.h"
#include "Settings/Setting.h"
#include "Settings/Settings.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
constexpr NodeId NODE = 7;

void Put(TupleKeyStore& store, const ConstTuple& key, const ConstTuple& value)
{
    auto batch = store.CreateWriteBatch();
    batch->Put(key, value);
    store.Commit(batch);
}

void Delete(TupleKeyStore& store, const ConstTuple& key)
{
    auto batch = store.CreateWriteBatch();
    batch->Delete(key);
    store.Commit(batch);
}

std::optional<std::string> Get(const TupleKeyStore& store, const ConstTuple& key)
{
    auto it = store.GetIterator(KeyRangeQuery::MakeSingleton(key));
    it->MoveFirst();
    if (!it->IsValid())
        return std::nullopt;
    return it->GetValue().ToPrettyString();
}

// The stored form of one App key below the version stage (tombstones and times included).
std::optional<BoxedValue> Stored(MetaStore& store, const ConstTuple& key)
{
    auto* version = store.FindRole<MetaStoreVersion>();
    StageQuery query = StageQuery::MakeSingleton(BoxedKey::FromUnboxed(KeyPartition::App, key));
    query.stageFlags = StageQuery::UNFILTERED;
    auto found = version->GetIterator(query);
    found->MoveFirst();
    if (!found->IsValid())
        return std::nullopt;
    return BoxedValue::FromBoxed(found->GetValue());
}

// The stored time record of `node`.
std::optional<Version> TimeRecord(KeyStore& keyStore, NodeId node)
{
    const BoxedKey key = VersionSpace::KeyHelper::MakeTimeKey(node);
    auto it = keyStore.GetIterator(KeyRange(key.Boxed(), key.Boxed()), nullptr);
    if (!it->IsValid())
        return std::nullopt;
    return VersionSpace::KeyHelper::ReadTimeValue(ConstBoxedValue::FromBoxed(ConstTuple(it->GetValue())));
}

// A copy of every entry of a key store: what a crash would leave on disk at this moment.
std::shared_ptr<KeyStore> CopyOf(KeyStore& source)
{
    auto copy = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
    auto batch = copy->CreateWriteBatch();
    for (auto it = source.GetIterator(KeyRange(), nullptr); it->IsValid(); it->MoveNext())
        batch->Put(it->GetKey(), it->GetValue());
    copy->CommitWrites(batch);
    return copy;
}

class ClientStackTest : public ::testing::TestWithParam<Engine>
{
protected:
    std::unique_ptr<ClientStack> Open(std::shared_ptr<KeyStore> keyStore = nullptr, Version remote = Version::Zero,
                                      std::shared_ptr<Settings> settings = nullptr)
    {
        auto stack = std::make_unique<ClientStack>(keyStore ? keyStore : this->keyStore, NODE, true,
                                                   ExecutableVersion::SemVer{1, 25, 0}, std::move(settings));
        stack->sync->remote = remote;
        stack->store->Open();
        return stack;
    }

    TempDir dir;
    std::shared_ptr<KeyStore> keyStore = GetParam().open(dir.Path());
};

// ---- clock

TEST_P(ClientStackTest, ClockReservesAheadAndResumesAfterCleanAndUncleanStops)
{
    auto stack = Open();
    EXPECT_EQ(TimeRecord(*keyStore, NODE), Version(NODE, 10000));
    Put(*stack->store, T("a"), T("1"));
    EXPECT_EQ(Stored(*stack->store, T("a"))->GetModTime(), Version(NODE, 1));
    for (int i = 1; i < 57; ++i)
        Put(*stack->store, T("a"), T("1"));
    EXPECT_EQ(stack->store->GetOurTime(), Version(NODE, 57));
    stack->store->Close();
    EXPECT_EQ(TimeRecord(*keyStore, NODE), Version(NODE, 57));

    stack = Open();
    EXPECT_EQ(TimeRecord(*keyStore, NODE), Version(NODE, 10057));
    Put(*stack->store, T("b"), T("2"));
    EXPECT_EQ(Stored(*stack->store, T("b"))->GetModTime(), Version(NODE, 58));
    for (int i = 58; i < 123; ++i)
        Put(*stack->store, T("b"), T("2"));

    // An unclean stop: the next open starts from the last reservation.
    auto crashed = CopyOf(*keyStore);
    stack->store->Close();
    auto reopened = Open(crashed);
    EXPECT_EQ(reopened->store->GetOurTime(), Version(NODE, 10057));
    EXPECT_EQ(TimeRecord(*crashed, NODE), Version(NODE, 20057));
    Put(*reopened->store, T("c"), T("3"));
    EXPECT_EQ(Stored(*reopened->store, T("c"))->GetModTime(), Version(NODE, 10058));
}

TEST_P(ClientStackTest, TheHubsRecordOfOurTimeIsAdoptedOnlyWithOurNodeId)
{
    struct Case
    {
        std::optional<Version> local;
        Version remote;
        Version expected;
    };
    const Case cases[] = {
        {Version(NODE, 500), Version(NODE, 900), Version(NODE, 900)},
        {Version(NODE, 900), Version(NODE, 500), Version(NODE, 900)},
        {std::nullopt, Version(NODE, 42), Version(NODE, 42)},
        {Version(NODE, 5), Version(NODE + 1, 5000), Version(NODE, 5)},
        {std::nullopt, Version::Zero, Version(NODE, 0)},
    };
    for (const Case& c : cases)
    {
        auto store = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
        if (c.local)
        {
            auto batch = store->CreateWriteBatch();
            const BoxedKey key = VersionSpace::KeyHelper::MakeTimeKey(NODE);
            batch->Put(key.Boxed().ToMemRange(), VersionSpace::KeyHelper::MakeTimeValue(*c.local).Boxed().ToMemRange());
            store->CommitWrites(batch);
        }
        auto stack = Open(store, c.remote);
        EXPECT_EQ(stack->store->GetOurTime(), c.expected) << c.remote;
        EXPECT_EQ(TimeRecord(*store, NODE), c.expected + 10000) << c.remote;
        Put(*stack->store, T("k"), T("v"));
        EXPECT_EQ(Stored(*stack->store, T("k"))->GetModTime()->GetNodeId(), NODE);
    }
}

// A remote stamp of our own node past the reservation moves the clock and reserves at once, so a crash
// right after it never reissues a stamp.
TEST_P(ClientStackTest, RemoteCatchUpPastTheReservationReservesAgain)
{
    auto stack = Open();
    MetaStoreUpdates remote(MetaStoreUpdates::RemoteTime);
    BoxedValue value = BoxedValue::FromUnboxed(T("r"), nullptr);
    value.SetModTime(Version(NODE, 15000));
    remote.AddPut(BoxedKey::FromUnboxed(KeyPartition::App, T("r")), std::move(value));
    stack->sync->remote = Version(NODE, 15000);
    stack->sync->ApplyRemote(std::move(remote));
    EXPECT_EQ(stack->store->GetOurTime(), Version(NODE, 15000));
    EXPECT_EQ(TimeRecord(*keyStore, NODE), Version(NODE, 25000));

    auto crashed = CopyOf(*keyStore);
    stack->store->Close();
    auto reopened = Open(crashed);
    Put(*reopened->store, T("n"), T("v"));
    EXPECT_GT(Stored(*reopened->store, T("n"))->GetModTime()->GetValue(), 15000u);
}

TEST_P(ClientStackTest, RemoteBatchesAreCleanedBeforeTheyAreStored)
{
    auto stack = Open();
    Put(*stack->store, T("stored"), T("1"));
    stack->sync->remote = Version(NODE, 1000);
    auto stamped = [](const char* text, Version mod, uint8_t state)
    {
        BoxedValue value = BoxedValue::FromUnboxed(T(text), nullptr);
        value.SetModTime(mod);
        value.SetKeyState(state);
        return value;
    };
    MetaStoreUpdates remote(MetaStoreUpdates::RemoteTime);
    remote.AddPut(BoxedKey::FromUnboxed(1, T("stored")), stamped("x", Version(9, 5), 1));
    remote.AddPut(BoxedKey::FromUnboxed(1, T("absent")), stamped("x", Version(9, 5), 1));
    remote.AddPut(BoxedKey::FromUnboxed(1, T("foreign")), stamped("f", Version(9, 5), 0));
    remote.AddPut(BoxedKey::FromUnboxed(1, T("ours")), stamped("o", Version(NODE, 1000), 0));
    remote.AddPut(BoxedKey::FromUnboxed(1, T("older")), stamped("o", Version(NODE, 999), 0));
    stack->sync->ApplyRemote(std::move(remote));

    EXPECT_EQ(Stored(*stack->store, T("stored")), std::nullopt); // the tombstone deleted the record
    EXPECT_EQ(Stored(*stack->store, T("absent")), std::nullopt); // and was dropped where none was stored
    EXPECT_EQ(Stored(*stack->store, T("foreign"))->GetModTime(), std::nullopt);
    EXPECT_EQ(Stored(*stack->store, T("ours"))->GetModTime(), Version(NODE, 1000));
    EXPECT_EQ(Stored(*stack->store, T("older"))->GetModTime(), std::nullopt);
}

// ---- tombstones and reads

TEST_P(ClientStackTest, DeletesBecomeTombstonesThatReadersNeverSee)
{
    auto stack = Open();
    Put(*stack->store, T("a"), T("keep me"));
    Put(*stack->store, T("b"), T("b"));
    Delete(*stack->store, T("a"));
    Delete(*stack->store, T("never"));

    EXPECT_EQ(Get(*stack->store, T("a")), std::nullopt);
    EXPECT_THAT(ReadAll(*stack->store), ElementsAre("(\"b\")=(\"b\")"));
    const std::optional<BoxedValue> tomb = Stored(*stack->store, T("a"));
    ASSERT_TRUE(tomb);
    EXPECT_EQ(tomb->GetKeyState(), 1);
    EXPECT_EQ(tomb->Unboxed().ToPrettyString(), "(\"keep me\")");
    EXPECT_EQ(tomb->GetModTime(), Version(NODE, 3));
    EXPECT_EQ(stack->store->GetPerformance().adapter.appNonProductiveDeletes, 1u);

    // Reverse reads are always filtered; internal partitions never show.
    auto reverse = stack->store->FindRole<StageAccessor>()->GetReverseIterator(
        StageQuery(BoxedRange::MakeEntireDataRange<KeyPartitionHash>()));
    std::vector<std::string> seen;
    for (; reverse->IsValid(); reverse->MovePrev())
        seen.push_back(reverse->GetKey().ToPrettyString());
    EXPECT_THAT(seen, ElementsAre("[App|1](\"b\")"));

    const MetaStoreProcResult state =
        stack->store->InvokeProc(ProcParams("GetKeyState", Tuple::Make(ConstTuple(T("a"))), Tuple(), 1, 1, {}));
    EXPECT_EQ(state.result.ToPrettyString(), "(1)");
    EXPECT_EQ(stack->store->InvokeProc(ProcParams("GetKeyState", Tuple::Make(ConstTuple(T("b"))), Tuple(), 1, 1, {}))
                  .result.ToPrettyString(),
              "(0)");
    EXPECT_TRUE(stack->store->InvokeProc(ProcParams("GetKeyState", Tuple::Make(ConstTuple(T("zz"))), Tuple(), 1, 1, {}))
                    .result.IsEmpty());

    // The collection filter takes the tombstones.
    stack->sync->ExecuteAndScheduleGC(100);
    EXPECT_EQ(Stored(*stack->store, T("a")), std::nullopt);
    EXPECT_EQ(Get(*stack->store, T("b")), "(\"b\")");
}

TEST_P(ClientStackTest, NotificationsReportTombstonesAsDeletesAndOldValuesOnlyForCachedKeys)
{
    auto stack = Open();
    MetaStoreUpdates batch(MetaStoreUpdates::RemoteData);
    BoxedValue tomb = BoxedValue::FromUnboxed(T("t"), nullptr);
    tomb.SetKeyState(1);
    batch.AddPut(BoxedKey::FromUnboxed(1, T("gone")), std::move(tomb), BoxedValue::FromUnboxed(T("was"), nullptr));
    batch.AddPut(BoxedKey::FromUnboxed(1, T("live")), BoxedValue::FromUnboxed(T("v"), nullptr));
    batch.AddPut(BoxedKey::FromUnboxed(81, T("internal")), BoxedValue::FromUnboxed(T("v"), nullptr));
    MetaStoreVersion& version = stack->VersionStage();
    const MetaStoreNotifications all = version.GetNotifications(batch, MetaStoreObservable::AllKeys, nullptr);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0]->IsDelete());
    EXPECT_FALSE(all[0]->oldValue);
    EXPECT_TRUE(all[1]->IsPut());
    const MetaStoreNotifications cached = version.GetNotifications(batch, MetaStoreObservable::CachedKeys, nullptr);
    ASSERT_EQ(cached.size(), 2u);
    EXPECT_EQ(cached[0]->oldValue->Unboxed().ToPrettyString(), "(\"was\")");
    EXPECT_EQ(version
                  .GetNotifications(batch, MetaStoreObservable::AllKeys,
                                    [](const MetaStoreUpdate& u) { return u.IsPut() && u.oldValue; })
                  .size(),
              1u);
}

// ---- partial values

TEST_P(ClientStackTest, PartialValuesMergeWithTheStoredValue)
{
    const Tuple e = Tuple::Make(std::string("e1"), std::string("e2"), std::string("e3"), std::string("e4"));
    struct Case
    {
        std::optional<Tuple> stored;
        Tuple partial;
        const char* expected;
    };
    const Case cases[] = {
        {e, Tuple::Make(TupleElementAny, std::string("x1"), TupleElementAnySuffix), "(\"e1\", \"x1\", \"e3\", \"e4\")"},
        {Tuple::Make(std::string("e1"), std::string("e2"), std::string("e3")),
         Tuple::Make(TupleElementAny, std::string("x1")), "(\"e1\", \"x1\")"},
        {Tuple(), Tuple::Make(TupleElementAny, std::string("x1")), "(__empty__, \"x1\")"},
        {std::nullopt, Tuple::Make(std::string("x1"), TupleElementAnySuffix), "(\"x1\")"},
        {e, Tuple::Make(std::string("x1"), std::string("x2")), "(\"x1\", \"x2\")"},
        {e, Tuple(), "()"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        auto stack = Open(std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>()));
        const Tuple key = Tuple::Make(uint32_t(n++));
        if (c.stored)
            Put(*stack->store, key, *c.stored);
        Put(*stack->store, key, c.partial);
        EXPECT_EQ(Get(*stack->store, key), c.expected) << c.partial.ToPrettyString();
    }
}

// A deleted record's fields stay gone, and two partial puts of one key in one batch equal both in order.
TEST_P(ClientStackTest, PartialPutsOverTombstonesAndTwiceInOneBatch)
{
    auto stack = Open();
    Put(*stack->store, T("k"), Tuple::Make(std::string("a"), std::string("b"), std::string("c")));
    Delete(*stack->store, T("k"));
    Put(*stack->store, T("k"), Tuple::Make(TupleElementAny, std::string("x"), TupleElementAnySuffix));
    EXPECT_EQ(Get(*stack->store, T("k")), "(__empty__, \"x\")");

    Put(*stack->store, T("m"), Tuple::Make(std::string("a"), std::string("b"), std::string("c")));
    auto batch = stack->store->CreateWriteBatch();
    batch->Put(T("m"), Tuple::Make(TupleElementAny, std::string("x"), TupleElementAnySuffix));
    batch->Put(T("m"), Tuple::Make(std::string("y"), TupleElementAnySuffix));
    stack->store->Commit(batch);
    EXPECT_EQ(Get(*stack->store, T("m")), "(\"y\", \"x\", \"c\")");

    auto afterDelete = stack->store->CreateWriteBatch();
    afterDelete->Delete(T("m"));
    afterDelete->Put(T("m"), Tuple::Make(TupleElementAny, std::string("z")));
    stack->store->Commit(afterDelete);
    EXPECT_EQ(Get(*stack->store, T("m")), "(__empty__, \"z\")");

    // Remote data keeps its markers as they are.
    MetaStoreUpdates remote(MetaStoreUpdates::RemoteTime);
    remote.AddPut(BoxedKey::FromUnboxed(1, T("r")),
                  BoxedValue::FromUnboxed(Tuple::Make(TupleElementAny, std::string("q")), nullptr));
    stack->sync->ApplyRemote(std::move(remote));
    EXPECT_EQ(Get(*stack->store, T("r")), "(__any__, \"q\")");
}

// ---- index

Tuple Rec(uint32_t id)
{
    return Tuple::Make(std::string("rec"), id);
}

Tuple Name(const std::string& name)
{
    return Tuple::Make(name);
}

std::vector<std::string> Index(const TupleKeyStore& store)
{
    return ReadAll(store, TupleRange::MakeEntireRange(Tuple::Make(std::string("idx"))));
}

TEST_P(ClientStackTest, IndexFollowsRecordsAndSwapsKeysWithinOneBatch)
{
    auto stack = Open();
    stack->store->RegisterIndex(RecordIndex());
    Put(*stack->store, Rec(1), Name("k1"));
    Put(*stack->store, Rec(2), Name("k2"));
    EXPECT_THAT(Index(*stack->store), ElementsAre("(\"idx\", \"k1\", 1)=(1)", "(\"idx\", \"k2\", 2)=(2)"));

    Put(*stack->store, Rec(1), Name("k3"));
    EXPECT_THAT(Index(*stack->store), ElementsAre("(\"idx\", \"k2\", 2)=(2)", "(\"idx\", \"k3\", 1)=(1)"));
    Delete(*stack->store, Rec(2));
    EXPECT_THAT(Index(*stack->store), ElementsAre("(\"idx\", \"k3\", 1)=(1)"));

    // Index entries carry the record's times; the same key again gives a replace with the old value.
    Put(*stack->store, Rec(1), Name("k3"));
    EXPECT_THAT(Index(*stack->store), ElementsAre("(\"idx\", \"k3\", 1)=(1)"));
}

// An index keyed by name alone: record A moves K1 -> K2 while B moves K2 -> K3, in one batch.
TEST_P(ClientStackTest, IndexKeyReleasedAndTakenInOneBatchAndCollisions)
{
    auto stack = Open();
    MetaStoreIndexBuilder byName;
    byName.filter = [](const ConstTuple&) { return true; };
    byName.maker = [](const ConstKeyValue& record) -> KeyValue
    {
        if (record.key.ElementCount() != 2 || record.value.ElementCount() == 0)
            return KeyValue();
        return KeyValue(Tuple::Make(std::string("idx")).Combine(record.value.Get(0)), Tuple::Make(record.key.Get(1)));
    };
    stack->store->RegisterIndex(byName);
    Put(*stack->store, Rec(1), Name("K1"));
    Put(*stack->store, Rec(2), Name("K2"));
    auto batch = stack->store->CreateWriteBatch();
    batch->Put(Rec(1), Name("K2"));
    batch->Put(Rec(2), Name("K3"));
    stack->store->Commit(batch);
    EXPECT_THAT(Index(*stack->store), ElementsAre("(\"idx\", \"K2\")=(1)", "(\"idx\", \"K3\")=(2)"));

    auto clash = stack->store->CreateWriteBatch();
    clash->Put(Rec(3), Name("K9"));
    clash->Put(Rec(4), Name("K9"));
    EXPECT_EQ(ThrownMessage([&] { stack->store->Commit(clash); }), "Index key not unique!");
    EXPECT_EQ(Get(*stack->store, Rec(3)), std::nullopt);
}

// Remote data replaces its range, but the hub holds no index entries: those in the range stay as the
// records of the store make them.
TEST_P(ClientStackTest, RemoteDataOverIndexEntriesKeepsThemInStepWithTheRecords)
{
    struct Case
    {
        const char* name;
        const char* end;                  // of the remote range, which begins at ("i")
        std::optional<std::string> name1; // the remote record 1, when the range holds it
        std::vector<std::string> index;
    };
    const Case cases[] = {
        {"index entries only", "r", std::nullopt, {"(\"idx\", \"k1\", 1)=(1)", "(\"idx\", \"k2\", 2)=(2)"}},
        {"records as well", "s", std::string("k9"), {"(\"idx\", \"k9\", 1)=(1)"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        auto stack = Open(GetParam().open(caseDir.Path()));
        stack->store->RegisterIndex(RecordIndex());
        Put(*stack->store, Rec(1), Name("k1"));
        Put(*stack->store, Rec(2), Name("k2"));
        MetaStoreUpdates remote(MetaStoreUpdates::RemoteData);
        remote.SetRange(BoxedRange::MakeAppRange(T("i"), T(c.end)));
        if (c.name1)
            remote.AddPut(BoxedKey::FromUnboxed(KeyPartition::App, Rec(1)),
                          BoxedValue::FromUnboxed(Name(*c.name1), nullptr));
        stack->sync->ApplyRemote(std::move(remote));
        EXPECT_EQ(Index(*stack->store), c.index);
        EXPECT_EQ(std::memcmp(stack->Hash().GetCurrentChecksum().data(), RawChecksum(*stack->keyStore).data(), 16), 0);
    }
}

// The cache asks whether a range lies wholly in one index's key space: both ends must pass one builder's
// filter, in the App partition.
TEST_P(ClientStackTest, IndexRangesHaveBothEndsInOneIndex)
{
    auto stack = Open();
    auto* index = stack->store->FindRole<StageIndexControl>();
    const auto idx = [](const char* name) { return Tuple::Make(std::string("idx"), std::string(name)); };
    EXPECT_FALSE(index->IsIndexRange(BoxedRange::MakeAppRange(idx("a"), idx("z")))); // no index yet
    stack->store->RegisterIndex(RecordIndex());
    struct Case
    {
        const char* name;
        BoxedRange range;
        bool expected;
    };
    const Case cases[] = {
        {"inside", BoxedRange::MakeAppRange(idx("a"), idx("z")), true},
        {"one key", BoxedRange::MakeAppRange(idx("m"), idx("m")), true},
        {"end outside", BoxedRange::MakeAppRange(idx("a"), Rec(1)), false},
        {"begin outside", BoxedRange::MakeAppRange(Rec(1), idx("z")), false},
        {"records", BoxedRange::MakeAppRange(Rec(1), Rec(9)), false},
        {"other partition", BoxedRange(BoxedKey::FromUnboxed(81, idx("a")), BoxedKey::FromUnboxed(81, idx("z"))),
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(index->IsIndexRange(c.range), c.expected) << c.name;
}

TEST_P(ClientStackTest, ExtraChecksRefuseAnIndexPutOverADifferentStoredEntry)
{
    auto settings = std::make_shared<BasicSettings>();
    settings->PutSetting("keyStore.ExtraChecks", true);
    auto stack = Open(nullptr, Version::Zero, settings);
    stack->store->RegisterIndex(RecordIndex());
    Put(*stack->store, Tuple::Make(std::string("idx"), std::string("n"), uint32_t(5)), Tuple::Make(uint32_t(6)));
    EXPECT_EQ(ThrownMessage([&] { Put(*stack->store, Rec(5), Name("n")); }), "Index key not unique!");
}

// Dropping a range goes through the index stage's own prepare: the adapter fills old values and the
// dropped records' index entries go with them.
TEST_P(ClientStackTest, ClearLocalRangeDropsRecordsWithTheirIndexEntries)
{
    auto stack = Open();
    stack->store->RegisterIndex(RecordIndex());
    Put(*stack->store, Rec(1), Name("a"));
    Put(*stack->store, Rec(2), Name("b"));
    Put(*stack->store, T("other"), T("x"));
    stack->store->ClearLocalRange(
        KeyRangeQuery(TupleRange::MakeEntireRange(Tuple::Make(std::string("rec"))), KeyRangeQuery::LIVE_SNAPSHOT, {}));
    EXPECT_THAT(ReadAll(*stack->store), ElementsAre("(\"other\")=(\"x\")"));
}

// ---- views

class CountingGenerator : public MetaStoreKvGenerator
{
public:
    CountingGenerator(TupleKeyStore* store, TupleRange range) : m_store(store), m_range(std::move(range)) {}
    KeyValue GenerateNext(bool first) override
    {
        if (first)
        {
            // Reading its own range reads what is stored, not the view again.
            m_stored = ReadAll(*m_store, m_range).size();
            m_next = 0;
        }
        if (m_next >= 3)
            return KeyValue();
        const uint32_t n = m_next++;
        return KeyValue(Tuple::Make(std::string("view"), n), Tuple::Make(uint64_t(m_stored)));
    }

private:
    TupleKeyStore* m_store;
    TupleRange m_range;
    size_t m_stored = 0;
    uint32_t m_next = 0;
};

TEST_P(ClientStackTest, ViewsServeReadsThatBeginInsideThem)
{
    auto stack = Open();
    Put(*stack->store, Tuple::Make(std::string("view"), uint32_t(9)), T("stored"));
    const TupleRange range = TupleRange::MakeEntireRange(Tuple::Make(std::string("view")));
    stack->store->RegisterView(range, [](TupleKeyStore* store, const TupleRange& r)
                               { return std::make_unique<CountingGenerator>(store, r); });
    EXPECT_THAT(ReadAll(*stack->store, range),
                ElementsAre("(\"view\", 0)=(1)", "(\"view\", 1)=(1)", "(\"view\", 2)=(1)"));
    EXPECT_EQ(ThrownMessage([&] { stack->store->RegisterView(TupleRange(range.End(), T("zzz")), {}); }),
              "Internal error.");
    // A read that begins before the view goes below.
    EXPECT_THAT(ReadAll(*stack->store, TupleRange(T("a"), range.End())), ElementsAre("(\"view\", 9)=(\"stored\")"));
}

// ---- procedures

// Lists the entries of a range through the store, within the call's budget.
void ListingProcedure(MetaStoreProcContext* context, const ProcParams& params)
{
    const TupleRange range(params.first, TupleRange::EntireRange.End());
    auto it =
        context->GetIterator(std::make_unique<KeyRangeQuery>(range, KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()).get());
    const ProcDataResultStatus status = context->AddDataResult(range, params.first, it.get(), true, false);
    context->SetScalarResult(Tuple::Make(uint32_t(status.isTruncated)));
    context->SetCursor(status.nextKey);
}

TEST_P(ClientStackTest, ProceduresAnswerWithinTheirBudget)
{
    auto stack = Open();
    for (uint32_t i = 0; i < 25; ++i)
        Put(*stack->store, Tuple::Make(uint32_t(i)), T("v"));
    stack->store->RegisterReadOnlyProcedure("List", ListingProcedure);
    EXPECT_EQ(ThrownMessage([&] { stack->store->RegisterReadWriteProcedure("List", ListingProcedure); }),
              "A procedure with this name is already registered.");
    EXPECT_EQ(ThrownMessage([&] { stack->store->InvokeProc(ProcParams("list", Tuple(), Tuple(), 1, 1, {})); }),
              "Stored procedure does not exist");

    const MetaStoreProcResult limited = stack->store->InvokeProc(
        ProcParams("List", Tuple::Make(uint32_t(0)), Tuple(), ProcParams::UNLIMITED_SIZE, 10, {}));
    EXPECT_EQ(limited.result.ToPrettyString(), "(1)");
    EXPECT_EQ(limited.cursor.ToPrettyString(), "(9)");
    ASSERT_EQ(limited.data.size(), 1u);
    EXPECT_EQ(limited.data[0].data->GetCount(), 10u);
    EXPECT_EQ(limited.data[0].range.End().ToPrettyString(), "(9)");

    const MetaStoreProcResult all = stack->store->InvokeProc(ProcParams(
        "List", Tuple::Make(uint32_t(0)), Tuple(), ProcParams::UNLIMITED_SIZE, ProcParams::UNLIMITED_KEYS, {}));
    EXPECT_EQ(all.result.ToPrettyString(), "(0)");
    EXPECT_TRUE(all.cursor.IsEmpty());
    EXPECT_EQ(all.data[0].data->GetCount(), 25u);
    EXPECT_EQ(stack->store->GetPerformance().procedures.procedures.at("List").calls, 2u);
}

// Deleted entries travel in a data result only when they are newer than the call's version.
TEST_P(ClientStackTest, DataResultsCarryDeletionsNewerThanTheFetchVersion)
{
    auto stack = Open();
    for (const char* key : {"a", "b"})
    {
        BoxedValue tomb = BoxedValue::FromUnboxed(T("t"), nullptr);
        tomb.SetSyncTime(Version(5, 10));
        tomb.SetKeyState(1);
        MetaStoreUpdates remote(MetaStoreUpdates::RemoteData);
        remote.AddPut(BoxedKey::FromUnboxed(1, T(key)), std::move(tomb));
        remote.SetRange(BoxedRange::MakeSingleton(BoxedKey::FromUnboxed(1, T(key))));
        stack->sync->ApplyRemote(std::move(remote));
    }
    Put(*stack->store, T("c"), T("live"));
    stack->store->RegisterReadOnlyProcedure("List", ListingProcedure);
    auto count = [&](std::optional<Version> version)
    {
        return stack->store
            ->InvokeProc(
                ProcParams("List", T("a"), Tuple(), ProcParams::UNLIMITED_SIZE, ProcParams::UNLIMITED_KEYS, version))
            .data[0]
            .data->GetCount();
    };
    EXPECT_EQ(count(std::nullopt), 3u); // node 0 with the largest counter is below 5:10
    EXPECT_EQ(count(Version(5, 9)), 3u);
    EXPECT_EQ(count(Version(5, 10)), 1u);
    EXPECT_EQ(count(Version(6, 0)), 1u);
}

TEST_P(ClientStackTest, ProcessingTimeSettingReachesProcedures)
{
    auto stack = Open();
    bool timedOut = false;
    stack->store->RegisterReadOnlyProcedure("Time", [&](MetaStoreProcContext* context, const ProcParams&)
                                            { timedOut = context->IsTimedOut(); });
    stack->store->InvokeProc(ProcParams("Time", Tuple(), Tuple(), 1, 1, {}));
    EXPECT_FALSE(timedOut);
    stack->store->OnConfigChanged({Config::Setting("Other.ServerMaxProcessingTime", uint32_t(0))});
    stack->store->InvokeProc(ProcParams("Time", Tuple(), Tuple(), 1, 1, {}));
    EXPECT_FALSE(timedOut);
    stack->store->OnConfigChanged({Config::Setting("MetaStore.ServerMaxProcessingTime", uint32_t(0))});
    stack->store->InvokeProc(ProcParams("Time", Tuple(), Tuple(), 1, 1, {}));
    EXPECT_TRUE(timedOut);
}

INSTANTIATE_TEST_SUITE_P(Engines, ClientStackTest, ::testing::ValuesIn(Engines()),
                         [](const auto& info) { return info.param.name; });
} // namespace
