// The metadata store actor's own work over a real store stack: iterator copies under limits, notifier
// registrations, dispatch of unknown interfaces, the "metastore" events and backups on LMDB while commits
// go on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "ActorDoubles.h"
#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/EventTracer.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStoreTestSupport.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;

namespace
{
class UnservedInterface
{
public:
    virtual ~UnservedInterface() = default;
    virtual void Nothing() = 0;
};

class MetaStoreActorTest : public ::testing::Test
{
protected:
    std::shared_ptr<ActorRefBase> Start(std::shared_ptr<KeyStore> keyStore = nullptr)
    {
        if (!keyStore)
            keyStore = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
        ClientMetaStoreParams params(keyStore, NodeId(7), nullptr, MetaStoreHashParams(), ClientSynchronizerParams(),
                                     false);
        params.hashParams.startEmpty = true;
        auto store = std::make_unique<MetaStore>(params.metaStoreParams);
        ActorTestBuilder builder(params, &journal);
        BuildClientMetaStoreStack(store.get(), params, &builder);
        store->Init();
        sync = builder.sync;
        actor = system.CreateActorOf("GlobalKeystore",
                                     [&] { return new TestClientActor(std::move(store), nullptr, nullptr, false); });
        return actor;
    }

    void Put(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        auto batch = ExternCall(MessagePriority::Normal, actor, &TupleKeyStore::CreateWriteBatch);
        for (const auto& [key, value] : pairs)
            batch->Put(T(key), T(value));
        ExternCall(MessagePriority::Normal, actor, &TupleKeyStore::Commit, batch);
    }

    Journal journal;
    TempDir dir;
    ActorSystem system;
    std::shared_ptr<ActorRefBase> actor;
    std::shared_ptr<ActorSync> sync;
};

std::string Read(TupleIterator& it)
{
    std::string out;
    for (; it.IsValid(); it.MoveNext())
        out += it.GetKey().ToPrettyString() + ";";
    return out + (it.IsTruncated() ? "truncated" : "complete");
}

TEST_F(MetaStoreActorTest, GetIteratorCopiesUnderTheQueryLimitsAndOutlivesTheActor)
{
    Start();
    Put({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    const TupleRange all(Tuple::Make(std::string("a")), Tuple::Make(std::string("z")));
    struct Case
    {
        const char* name;
        QueryLimit limit;
        TupleRange range;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no keys allowed", QueryLimit{0, QueryLimit::UNLIMITED_SIZE}, all, "truncated"},
        {"first entry over the byte limit", QueryLimit{QueryLimit::UNLIMITED_KEYS, 3}, all, "truncated"},
        {"two of three", QueryLimit{2, QueryLimit::UNLIMITED_SIZE}, all, "(\"a\");(\"b\");truncated"},
        {"everything", QueryLimit(), all, "(\"a\");(\"b\");(\"c\");complete"},
        {"empty range", QueryLimit(), TupleRange(Tuple::Make(std::string("x")), Tuple::Make(std::string("y"))),
         "complete"},
    };
    std::vector<std::unique_ptr<TupleIterator>> copies;
    for (const Case& c : cases)
    {
        KeyRangeQuery query(c.range, KeyRangeQuery::LIVE_SNAPSHOT, c.limit);
        copies.push_back(ExternCall(MessagePriority::Normal, actor, &TupleKeyStore::GetIterator, query));
    }
    system.StopActor(actor, 30);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(Read(*copies[i]), cases[i].expected) << cases[i].name;
}

TEST_F(MetaStoreActorTest, ObserverIdsUnknownInterfacesAndEmptySnapshotIterators)
{
    Start();
    const auto filter = MakeNotificationFilter(TupleRange(T("a"), T("z")));
    EXPECT_EQ(ExternCall(MessagePriority::Normal, actor, &MetaStoreObservable::RegisterObserver, filter, actor,
                         MetaStoreObservable::AllKeys),
              1u);
    EXPECT_EQ(ExternCall(MessagePriority::Normal, actor, &MetaStoreObservable::RegisterObserver, filter, actor,
                         MetaStoreObservable::CachedKeys),
              2u);
    ExternCall(MessagePriority::Normal, actor, &MetaStoreObservable::DeregisterObserver, uint32_t(1));
    EXPECT_EQ(
        ThrownMessage(
            [&] { ExternCall(MessagePriority::Normal, actor, &MetaStoreObservable::DeregisterObserver, uint32_t(1)); }),
        "Invalid registration id");
    EXPECT_EQ(ThrownMessage([&] { ExternCall(MessagePriority::Normal, actor, &UnservedInterface::Nothing); }),
              "This operation is not implemented.");
    ExternCall(MessagePriority::Normal, actor, &MetaStorePing::Ping);
    auto snapshots = ExternCall(MessagePriority::Normal, actor, &SnapshotInternals::GetPhysicalSnapshotIterator,
                                KeyRangeQuery(TupleRange(T("a"), T("z")), KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    ASSERT_NE(snapshots, nullptr);
    EXPECT_FALSE(snapshots->IsValid());
}

TEST_F(MetaStoreActorTest, SyncStoreCallsRecordBeginAndEndEventsWithTheirTraceIds)
{
    Start();
    auto& manager = Singleton<EventTracerManager>::Instance();
    const bool wasEnabled = manager.IsTracingEnabled();
    manager.EnableTracing();
    EventTracer* tracer = GetEventTracer("metastore");
    tracer->Start();
    std::ostringstream drained;
    tracer->DumpEvents(drained);

    FetchQuery query(StageQuery(KeyRangeQuery::MakeSingleton(T("k"))));
    query.traceId = 17;
    ExternCall(MessagePriority::Normal, actor, &SyncStore::FetchData, query);
    ProcParams params("missing", Tuple(), Tuple(), ProcParams::UNLIMITED_SIZE, ProcParams::UNLIMITED_KEYS,
                      std::nullopt);
    params.traceId = 18;
    EXPECT_EQ(ThrownMessage([&] { ExternCall(MessagePriority::Normal, actor, &SyncStore::InvokeStageProc, params); }),
              "Stored procedure does not exist");

    std::ostringstream out;
    tracer->DumpEvents(out);
    if (!wasEnabled)
        manager.DisableTracing();
    std::vector<std::string> events;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
        if (const auto at = line.find("(UTC) "); at != std::string::npos)
            events.push_back(line.substr(line.find(", ", at) + 2));
    EXPECT_THAT(events, ElementsAre("17, \"MetaStoreActor::FetchData BEGIN\", \"" + query.range.ToString() + "\")",
                                    "17, \"MetaStoreActor::FetchData END\")",
                                    "18, \"MetaStoreActor::InvokeStageProc BEGIN\", \"missing()\")",
                                    "18, \"MetaStoreActor::InvokeStageProc END\")"));
}

TEST_F(MetaStoreActorTest, BackupWhileCommitsGoOnCopiesOneCommittedState)
{
    Start(OpenLmdb(dir.Path()));
    // Every commit writes all ten keys with the commit's number: a consistent copy holds one number only.
    auto round0 = std::vector<std::pair<std::string, std::string>>();
    for (int key = 0; key < 10; ++key)
        round0.emplace_back("k" + std::to_string(key), "0");
    Put(round0);
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            for (int round = 1; !done.load() || round < 20; ++round)
            {
                std::vector<std::pair<std::string, std::string>> pairs;
                for (int key = 0; key < 10; ++key)
                    pairs.emplace_back("k" + std::to_string(key), std::to_string(round));
                Put(pairs);
            }
        });
    const boost::filesystem::path target = dir.Path() / "backup";
    ExternCall(MessagePriority::Normal, actor, &MetaStoreBackup::Backup, target);
    done = true;
    writer.join();
    system.StopActor(actor, 30);

    auto copy = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
    copy->Open(target, PersistentKeyStore::ResourcePolicy::Reuse);
    std::set<std::string> values;
    size_t keys = 0;
    for (const auto& [key, value] : RawEntries(*copy))
    {
        const ConstTuple boxed(key);
        if (boxed.Get(0).GetScalar() != KeyPartition::App)
            continue;
        ++keys;
        values.insert(ConstTuple(value).ToPrettyString());
    }
    EXPECT_EQ(keys, 10u);
    EXPECT_EQ(values.size(), 1u);
}
} // namespace
