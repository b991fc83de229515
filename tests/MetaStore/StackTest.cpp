// The store as a stack: lifecycle order, role lookup, operations without a serving stage, transactions,
// the write batch, statistics; the adapter's preparation and counters; stage iterators.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClientStack.h"
#include "MetaStore/Common/IteratorLimiter.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/Common/StagePersistentIterator.h"
#include "MetaStore/MetaStore/BadStateMetaStore.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStore/MetaStore/MetaStoreWriteBatch.h"
#include "MetaStoreTestSupport.h"
#include "Settings/Setting.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{
constexpr const char* NOT_IMPLEMENTED = "This operation is not implemented.";

// A stage that records its lifecycle calls and the sets it is given, and passes everything down.
class RecordingStage : public MetaStoreStage, public MetaStoreUpdater
{
public:
    RecordingStage(const Logger* parent, std::string name, std::vector<std::string>* log)
        : MetaStoreStage(parent, name, false), m_name(std::move(name)), m_log(log)
    {
    }
    void Create() override
    {
        Record("Create");
        MetaStoreStage::Create();
    }
    void Open() override
    {
        Record("Open");
        MetaStoreStage::Open();
    }
    void ShutDown() override
    {
        Record("ShutDown");
        if (failShutDown)
            VELOR_THROW(IoException("disk gone"));
        MetaStoreStage::ShutDown();
    }
    void Close() override
    {
        Record("Close");
        MetaStoreStage::Close();
    }
    void PrepareUpdates(const MetaStoreUpdatesList& updates) override
    {
        m_log->push_back(m_name + ".Prepare" + std::to_string(updates.size()) + ":" +
                         std::to_string(updates[0]->GetCount()));
        FindBelow<MetaStoreUpdater>()->PrepareUpdates(updates);
    }
    void CommitUpdates(const MetaStoreUpdatesList& updates) override
    {
        m_log->push_back(m_name + ".Commit" + std::to_string(updates.size()) + ":" +
                         std::to_string(updates[0]->GetCount()));
        if (failCommit)
            VELOR_THROW(IoException());
        FindBelow<MetaStoreUpdater>()->CommitUpdates(updates);
    }
    void Flush() override
    {
        if (failFlush)
            VELOR_THROW(IoException("disk gone"));
        FindBelow<MetaStoreUpdater>()->Flush();
    }

    bool failCommit = false;
    bool failFlush = false;
    bool failShutDown = false;

private:
    void Record(const char* what) { m_log->push_back(m_name + "." + what); }
    std::string m_name;
    std::vector<std::string>* m_log;
};

struct SmallStack
{
    SmallStack()
    {
        MetaStoreParams params;
        params.keyStore = keyStore;
        store = std::make_unique<MetaStore>(params);
        store->RegisterStage(std::make_shared<MetaStoreAdapter>(&logger, keyStore, false));
        store->RegisterStage(nullptr);
        lower = std::make_shared<RecordingStage>(&logger, "Lower", &log);
        upper = std::make_shared<RecordingStage>(&logger, "Upper", &log);
        store->RegisterStage(lower);
        store->RegisterStage(upper);
        store->Init();
    }

    Logger logger{"MetaStore"};
    std::shared_ptr<MemKeyStore> keyStore = std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>());
    std::vector<std::string> log;
    std::shared_ptr<RecordingStage> lower;
    std::shared_ptr<RecordingStage> upper;
    std::unique_ptr<MetaStore> store;
};

TEST(MetaStoreStackTest, LifecycleRunsFromTheTopOnceAndTheDestructorClosesAnOpenStore)
{
    SmallStack s;
    EXPECT_EQ(s.upper->GetFirstStage(), s.upper.get());
    EXPECT_EQ(s.lower->GetFirstStage(), s.upper.get());
    EXPECT_EQ(s.store->GetStages().back()->GetNextStage(), nullptr);
    s.store->Open();
    s.store->Open();
    EXPECT_THAT(s.log, ElementsAre("Upper.Create", "Lower.Create", "Upper.Open", "Lower.Open"));
    s.log.clear();
    s.store->Close();
    s.store->Close();
    EXPECT_THAT(s.log, ElementsAre("Upper.ShutDown", "Lower.ShutDown", "Upper.Close", "Lower.Close"));
    s.store->Open();
    s.log.clear();
    s.store.reset();
    EXPECT_THAT(s.log, ElementsAre("Upper.ShutDown", "Lower.ShutDown", "Upper.Close", "Lower.Close"));
    EXPECT_EQ(s.upper->GetNextStage(), nullptr); // the stages were unlinked
}

// Closing in the destructor can fail (a full disk); the failure is logged and nothing leaves it.
TEST(MetaStoreStackTest, DestroyingAStoreWhoseCloseFailsDoesNotThrow)
{
    SmallStack s;
    s.store->Open();
    s.upper->failShutDown = true;
    LogCapture log("", LogLevel::Error);
    EXPECT_NO_THROW(s.store.reset());
    EXPECT_TRUE(log.Contains("Closing the metadata store failed: disk gone")) << log.All();
}

TEST(MetaStoreStackTest, CommitsRunBothPhasesOnceOnTheTopUpdaterAlsoForEmptyBatches)
{
    SmallStack s;
    s.store->Open();
    s.log.clear();
    s.store->Commit(s.store->CreateWriteBatch());
    EXPECT_THAT(s.log, ElementsAre("Upper.Prepare1:0", "Lower.Prepare1:0", "Upper.Commit1:0", "Lower.Commit1:0"));

    // A range update without a range-updating stage commits an empty set.
    s.log.clear();
    auto ranges = s.store->CreateWriteBatch();
    ranges->PutRange(TupleRange(T("a"), T("b")));
    EXPECT_EQ(ranges->GetCount(), 0u);
    s.store->Commit(ranges);
    EXPECT_EQ(s.log[0], "Upper.Prepare1:0");
    EXPECT_EQ(s.store->GetPerformance().store.commits, 2u);

    // Failures count and pass through unchanged; nothing is written.
    s.lower->failCommit = true;
    auto batch = s.store->CreateWriteBatch();
    batch->Put(T("a"), T("1"));
    EXPECT_THROW(s.store->Commit(batch), IoException);
    EXPECT_EQ(s.store->GetPerformance().store.commits, 3u);
    EXPECT_THAT(RawEntries(*s.keyStore), IsEmpty());
}

// The store's own counters start at 0; reads count, flushes count only when they complete.
TEST(MetaStoreStackTest, CountersOfReadsAndCompletedFlushes)
{
    SmallStack s;
    s.store->Open();
    MetaStorePerf perf = s.store->GetPerformance();
    EXPECT_EQ(perf.store.getIterators + perf.store.commits + perf.store.flushes + perf.store.flushTime, 0u);
    s.store->GetIterator(KeyRangeQuery::MakeSingleton(T("a")));
    s.store->Flush();
    perf = s.store->GetPerformance();
    EXPECT_EQ(perf.store.getIterators, 1u);
    EXPECT_EQ(perf.store.flushes, 1u);

    s.lower->failFlush = true;
    EXPECT_EQ(ThrownMessage([&] { s.store->Flush(); }), "disk gone");
    const MetaStorePerf failed = s.store->GetPerformance();
    EXPECT_EQ(failed.store.flushes, 1u);
    EXPECT_EQ(failed.store.flushTime, perf.store.flushTime);
    // No notifier and no stage of those roles: their parts stay 0.
    EXPECT_EQ(failed.cachedKeysNotifications + failed.allKeysNotifications, 0u);
    EXPECT_EQ(failed.version.first + failed.version.second + failed.version.third, 0u);
    EXPECT_EQ(failed.syncTime, Version::Zero);
    s.lower->failFlush = false;
}

TEST(MetaStoreStackTest, BatchesFromElsewhereAreRefusedAndRepeatedCommitsLogged)
{
    SmallStack s;
    SmallStack other;
    s.store->Open();
    other.store->Open();
    EXPECT_THROW(s.store->Commit(other.store->CreateWriteBatch()), InvalidArgumentException);
    EXPECT_THROW(s.store->Commit(std::make_shared<MetaStoreWriteBatch>()), InvalidArgumentException);

    LogCapture log("", LogLevel::Warning);
    auto batch = s.store->CreateWriteBatch();
    batch->Put(T("a"), T("1"));
    s.store->Commit(batch);
    s.store->Commit(batch);
    EXPECT_EQ(log.Count("Received already committed write batch in the metastore!"), 1u);
    EXPECT_EQ(log.Count("First KeyValue in already committed write batch: "), 0u);
    batch->Put(T("b"), T("2"));
    s.store->Commit(batch);
    EXPECT_EQ(log.Count("Received already committed write batch in the metastore!"), 2u);
    EXPECT_EQ(log.Count("First KeyValue in already committed write batch: [App|1](\"b\") -> ((\"2\")"), 1u);
    EXPECT_EQ(ThrownMessage([&] { batch->Visit({}); }), NOT_IMPLEMENTED);
}

TEST(MetaStoreStackTest, OperationsWithoutAServingStage)
{
    SmallStack s;
    s.store->Open();
    MetaStore& store = *s.store;
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"CreateSnapshot", [&] { store.CreateSnapshot("s"); }},
        {"ListSnapshots", [&] { store.ListSnapshots(); }},
        {"Synchronize", [&] { store.Synchronize(); }},
        {"GetOurTime", [&] { store.GetOurTime(); }},
        {"FetchData", [&] { store.FetchData(FetchQuery(KeyRangeQuery::MakeSingleton(T("a")))); }},
        {"InvokeProc", [&] { store.InvokeProc(ProcParams("p", Tuple(), Tuple(), 1, 1, {})); }},
        {"RegisterIndex", [&] { store.RegisterIndex(RecordIndex()); }},
        {"GetInfo", [&] { store.GetInfo(); }},
        {"DropCache", [&] { store.DropCache(); }},
        {"SetNotifier", [&] { store.SetNotifier(nullptr); }},
        {"PerformIntegrityCheck", [&] { store.PerformIntegrityCheck(); }},
    };
    for (const auto& [name, call] : refused)
        EXPECT_EQ(ThrownMessage(call), NOT_IMPLEMENTED) << name;
    store.DeregisterResolutionStrategy(5);
    EXPECT_EQ(store.RegisterEvictionObserver([](const TupleRange&) { return true; }, nullptr), 0u);
    store.DeregisterEvictionObserver(1);
    store.OnAllMetadataInvalidated();
    store.OnConfigChanged({});
    store.OnHighLoad(1);
    store.SetUp(MetaStoreSetupParams());
    EXPECT_EQ(store.GetPhysicalSnapshotIterator(KeyRangeQuery::MakeSingleton(T("a"))), nullptr);
    EXPECT_EQ(store.GetPerformance().store.getPhysicalIterators, 1u);
    EXPECT_EQ(ThrownMessage([&] { store.PinRanges({}, MetaStorePinType::Soft); }),
              "No stage of the metadata store pins ranges.");
}

TEST(MetaStoreStackTest, ReadsAndWritesBeforeOpenOrAfterCloseAreRefused)
{
    SmallStack s;
    EXPECT_THROW(s.store->GetIterator(KeyRangeQuery::MakeSingleton(T("a"))), InvalidStateException);
    EXPECT_THROW(s.store->Commit(s.store->CreateWriteBatch()), InvalidStateException);
    s.store->Open();
    s.store->Close();
    EXPECT_THROW(s.store->Flush(), InvalidStateException);
    EXPECT_THROW(s.store->PinRanges({}, MetaStorePinType::Hard), InvalidStateException);
}

TEST(MetaStoreStackTest, BadStateStoreRethrowsTheStartFailureExceptFromClose)
{
    std::exception_ptr failure;
    try
    {
        VELOR_THROW(IoException("disk gone"));
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    BadStateMetaStore store(failure);
    EXPECT_THROW(store.Open(), IoException);
    EXPECT_EQ(ThrownMessage([&] { store.GetIterator(KeyRangeQuery::MakeSingleton(T("a"))); }), "disk gone");
    EXPECT_EQ(ThrownMessage([&] { store.CreateWriteBatch(); }), "disk gone");
    EXPECT_EQ(ThrownMessage([&] { store.Synchronize(); }), "disk gone");
    EXPECT_EQ(ThrownMessage([&] { store.GetInfo(); }), "disk gone");
    EXPECT_EQ(ThrownMessage([&] { store.GetPerformance(); }), "disk gone");
    store.Close();
    store.Close();
}

// ---- adapter

class AdapterTest : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        keyStore = GetParam().open(dir.Path());
        adapter = std::make_unique<MetaStoreAdapter>(&logger, keyStore, false);
    }
    void Store(const std::vector<const char*>& keys)
    {
        MetaStoreUpdates set(MetaStoreUpdates::Local);
        for (const char* key : keys)
            set.AddPut(BoxedKey::FromUnboxed(1, T(key)),
                       BoxedValue::FromUnboxed(T(std::string("stored ") + key), nullptr));
        Run(&set);
    }
    void Run(MetaStoreUpdates* set)
    {
        const MetaStoreUpdatesList list{set};
        adapter->PrepareUpdates(list);
        adapter->CommitUpdates(list);
    }
    std::vector<std::string> Keys()
    {
        std::vector<std::string> keys;
        for (auto it = adapter->GetIterator(StageQuery(BoxedRange::MakeEntireRange(1))); it->IsValid(); it->MoveNext())
            keys.push_back(it->GetKey().Unboxed().Get(0).TextAsString());
        return keys;
    }

    TempDir dir;
    Logger logger{"MetaStore"};
    std::shared_ptr<KeyStore> keyStore;
    std::unique_ptr<MetaStoreAdapter> adapter;
};

// Stored {a, b, c} and remote {b, d} over [a, z]: delete a, update b, delete c, put d. An update of the set
// outside its range still gets its stored value as old value.
TEST_P(AdapterTest, RemoteDataReplacesItsRangeAndOutsideUpdatesGetOldValues)
{
    Store({"a", "b", "c", "y", "zz"});
    MetaStoreUpdates remote(MetaStoreUpdates::RemoteData);
    remote.SetRange(BoxedRange::MakeAppRange(T("a"), T("x")));
    for (const char* key : {"b", "d", "zz"})
        remote.AddPut(BoxedKey::FromUnboxed(1, T(key)), BoxedValue::FromUnboxed(T("remote"), nullptr));
    const MetaStoreUpdatesList list{&remote};
    adapter->PrepareUpdates(list);
    std::vector<std::string> prepared;
    for (const MetaStoreUpdate& update : remote)
        prepared.push_back(update.key.Unboxed().Get(0).TextAsString() + (update.IsPut() ? " put" : " delete") +
                           (update.oldValue ? " old=" + update.oldValue->Unboxed().Get(0).TextAsString() : ""));
    EXPECT_THAT(prepared, ElementsAre("a delete old=stored a", "b put old=stored b", "c delete old=stored c", "d put",
                                      "zz put old=stored zz"));
    adapter->CommitUpdates(list);
    EXPECT_THAT(Keys(), ElementsAre("b", "d", "y", "zz"));

    MetaStoreUpdates noRange(MetaStoreUpdates::RemoteData);
    const MetaStoreUpdatesList bad{&noRange};
    EXPECT_EQ(ThrownMessage([&] { adapter->PrepareUpdates(bad); }), "No range in updates");

    MetaStoreUpdates emptying(MetaStoreUpdates::RemoteData);
    emptying.SetRange(BoxedRange::MakeAppRange(T("a"), T("x")));
    Run(&emptying);
    EXPECT_THAT(Keys(), ElementsAre("y", "zz"));
}

TEST_P(AdapterTest, CountersByPartitionAndKind)
{
    Store({"a"});
    MetaStoreUpdates set(MetaStoreUpdates::Local);
    BoxedValue tomb = BoxedValue::FromUnboxed(T("t"), nullptr);
    tomb.SetKeyState(1);
    set.AddPut(BoxedKey::FromUnboxed(1, T("a")), BoxedValue(tomb));
    set.AddPut(BoxedKey::FromUnboxed(1, T("new")), BoxedValue(tomb));
    set.AddPut(BoxedKey::FromUnboxed(81, T("i")), BoxedValue::FromUnboxed(T("v"), nullptr));
    set.AddDelete(BoxedKey::FromUnboxed(82, T("i")));
    set.AddDelete(BoxedKey::FromUnboxed(1, T("b")));
    Run(&set);
    const MetaStoreAdapterPerf perf = adapter->GetPerformance();
    EXPECT_EQ(perf.appLiveKeys, 1u);
    EXPECT_EQ(perf.appDeletedKeys, 1u);
    EXPECT_EQ(perf.appNonProductiveDeletes, 1u);
    EXPECT_EQ(perf.internalPuts, 1u);
    EXPECT_EQ(perf.internalDeletes, 1u);
    EXPECT_EQ(perf.appDeletes, 1u);
    EXPECT_EQ(perf.AppPuts(), 3u);

    auto it = adapter->GetIterator(StageQuery(BoxedRange::MakeEntireRange(1)));
    EXPECT_EQ(it->GetSnapshotId(), StageIteratorCommon::NO_SNAPSHOT);
    it->MoveNext();
    it->MoveFirst();
    EXPECT_EQ(it->GetKey().Unboxed().ToPrettyString(), "(\"a\")");

    // The stored size: LMDB's pages in use; an engine without page figures reports 0.
    const KeyStoreStats stats = keyStore->GetStats();
    ASSERT_EQ(stats.lmdbStats.has_value(), GetParam().name == "LMDB");
    if (stats.lmdbStats)
    {
        EXPECT_GT(adapter->GetSize(), 0u);
        EXPECT_EQ(adapter->GetSize() % stats.lmdbStats->pageSize, 0u);
    }
    else
        EXPECT_EQ(adapter->GetSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, AdapterTest, ::testing::ValuesIn(Engines()),
                         [](const auto& info) { return info.param.name; });

// ---- stage iterators

std::unique_ptr<StagePersistentIterator> Numbers(size_t count, std::unique_ptr<IteratorLimiterBase> limiter)
{
    size_t next = 0;
    return std::make_unique<StagePersistentIterator>(
        [&next, count]
        {
            return next < count
                       ? BoxedKeyValue::FromUnboxed(1, Tuple::Make(uint32_t(next++)), T(std::string(20, 'v')), nullptr)
                       : BoxedKeyValue();
        },
        std::move(limiter));
}

TEST(StageIteratorTest, LimiterAdmitsTwoFirstAndTheEntryThatCrossesTheByteLimit)
{
    struct Case
    {
        QueryLimit limit;
        size_t admitted;
    };
    const uint64_t entry = Numbers(1, nullptr)->GetTotalSize();
    for (const Case& c :
         {Case{{0, QueryLimit::UNLIMITED_SIZE}, 2}, Case{{QueryLimit::UNLIMITED_KEYS, 1}, 2},
          Case{{4, QueryLimit::UNLIMITED_SIZE}, 4}, Case{{QueryLimit::UNLIMITED_KEYS, 3 * entry - 1}, 3},
          Case{{QueryLimit::UNLIMITED_KEYS, 3 * entry}, 3}, Case{QueryLimit(), 10}})
    {
        auto copy = Numbers(10, std::make_unique<IteratorLimiter>(c.limit));
        EXPECT_EQ(copy->GetCount(), c.admitted) << c.limit.maxKeys << " " << c.limit.maxSize;
        EXPECT_EQ(copy->IsTruncated(), c.admitted < 10);
    }
}

TEST(StageIteratorTest, PersistentCopiesWrapAroundAndEmptyIteratorsRefuseAccess)
{
    auto source = Numbers(10, nullptr);
    source->MoveNext();
    StagePersistentIterator copy(source.get(), QueryLimit{4, QueryLimit::UNLIMITED_SIZE});
    EXPECT_EQ(copy.GetCount(), 4u);
    EXPECT_TRUE(copy.IsTruncated());
    EXPECT_EQ(copy.GetKey().Unboxed().ToPrettyString(), "(0)");
    copy.MoveLast();
    for (int i = 0; i < 4; ++i)
        copy.MovePrev();
    EXPECT_FALSE(copy.IsValid());
    copy.MoveFirst();
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(Numbers(0, nullptr)->GetSnapshotId(), 0xFFFFFFFFu);

    auto empty = StageIterator::CreateEmpty();
    EXPECT_FALSE(empty->IsValid());
    EXPECT_EQ(ThrownMessage([&] { empty->GetKey(); }), "The current state is not valid for this operation.");
}
} // namespace
