// The metadata cache stage end to end: the client metadata store actor over LMDB with the real cache, a
// synchronizer double and a hub double ("RemoteKeystore") holding a plain map. Misses fetch and then read
// locally, hits do not fetch, writes fetch first, remote time updates touch cached keys only, and the
// prefetch manager coalesces, continues partial answers, times out, fails, cancels and prefetches.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <random>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "CacheDoubles.h"
#include "Common/Utils/Singleton.h"
#include "ConfigManager/MetaStoreConfigRegistration.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "MetaStore/BlockingTupleKeyStore.h"
#include "MetaStoreTestSupport.h"
#include "Service/ServiceExceptions.h"
#include "TestSupport/SetDebugCondition.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;

namespace
{
BoxedKey AppKey(const std::string& key)
{
    return BoxedKey::FromUnboxed(KeyPartition::App, T(key));
}

BoxedRange AppRange(const std::string& begin, const std::string& end)
{
    return BoxedRange::MakeAppRange(T(begin), T(end));
}

// A hub value: written by another node.
BoxedValue HubValue(const std::string& text)
{
    BoxedValue value = BoxedValue::FromUnboxed(T(text), nullptr);
    value.SetModTime(Version(9, 5));
    return value;
}

class CacheStageTest : public ::testing::Test
{
protected:
    void Start(std::vector<TupleRange> writeOnly = {})
    {
        hub = system.CreateActorOf(ClientMetaStoreActor::REMOTE_KEYSTORE_NAME,
                                   [&] { return new HubKeystore(&journal, model); });
        ClientMetaStoreParams params(OpenLmdb(dir.Path()), NodeId(7), nullptr, MetaStoreHashParams(),
                                     ClientSynchronizerParams(), false);
        params.hashParams.startEmpty = true;
        params.metaStoreParams.writeOnlyRanges = std::move(writeOnly);
        auto store = std::make_unique<MetaStore>(params.metaStoreParams);
        CacheTestBuilder builder(params, &journal);
        BuildClientMetaStoreStack(store.get(), params, &builder);
        store->Init();
        cache = builder.cache;
        sync = builder.sync;
        actor = system.CreateActorOf("GlobalKeystore",
                                     [&] {
                                         return new TestClientActor(std::move(store), nullptr, nullptr, false,
                                                                    MakeMetaStoreConfigRegistration());
                                     });
        // No session: no heartbeat switches the cache offline behind a test's back. A first call waits
        // for the start.
        OnActor([] {});
    }
    void TearDown() override
    {
        if (actor)
            system.StopActor(actor, 30);
    }

    void Hub(const std::string& keys, const std::string& prefix = "hub-")
    {
        for (char c : keys)
            model->entries[AppKey(std::string(1, c))] = HubValue(prefix + c);
    }
    void OnActor(std::function<void()> work)
    {
        ExternCall(MessagePriority::Normal, actor, &DriverBase::Run, std::move(work));
    }
    // "k=v" of the application entries the store answers for [begin, end].
    std::vector<std::string> Read(const std::string& begin, const std::string& end)
    {
        BlockingTupleKeyStore store(actor);
        std::vector<std::string> out;
        auto it =
            store.GetIterator(KeyRangeQuery(TupleRange(T(begin), T(end)), KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
        for (it->MoveFirst(); it->IsValid(); it->MoveNext())
            out.push_back(it->GetKey().Get(0).TextAsString() + "=" + it->GetValue().Get(0).TextAsString());
        return out;
    }
    MetaStoreCachePerf Perf()
    {
        MetaStoreCachePerf perf;
        OnActor([&] { perf = cache->GetPerformance(); });
        return perf;
    }
    CachePrefetchManager& Manager() { return cache->GetAccessor()->GetPrefetchManager(); }

    TempDir dir;
    Journal journal;
    std::shared_ptr<HubKeystore::Model> model = std::make_shared<HubKeystore::Model>();
    ActorSystem system;
    std::shared_ptr<ActorRefBase> hub, actor;
    std::shared_ptr<MetaStoreCache> cache;
    std::shared_ptr<CacheSync> sync;
};

TEST_F(CacheStageTest, MissFetchesThenHitsReadLocally)
{
    Hub("abcdefz");
    Start();
    EXPECT_THAT(Read("b", "d"), ElementsAre("b=hub-b", "c=hub-c", "d=hub-d"));
    EXPECT_EQ(journal.Count("fetch 5 "), 1u);
    struct Case
    {
        std::string begin, end;
        std::vector<std::string> expected;
        size_t fetches;
    };
    const std::vector<Case> cases = {
        {"b", "d", {"b=hub-b", "c=hub-c", "d=hub-d"}, 1}, // the range itself
        {"c", "d", {"c=hub-c", "d=hub-d"}, 1},            // inside it
        {"c", "c", {"c=hub-c"}, 1},                       // a key present
        {"bb", "bb", {}, 1},                              // a key absent inside the range
        {"z", "z", {"z=hub-z"}, 2},                       // a key outside: fetched
        {"a", "c", {"a=hub-a", "b=hub-b", "c=hub-c"}, 3}, // overlapping: fetched, merged with [b, d]
        {"a", "d", {"a=hub-a", "b=hub-b", "c=hub-c", "d=hub-d"}, 3},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Read(c.begin, c.end), c.expected) << c.begin << ".." << c.end;
        EXPECT_EQ(journal.Count("fetch "), c.fetches) << c.begin << ".." << c.end;
    }
    const MetaStoreCachePerf perf = Perf();
    EXPECT_EQ(perf.fetches, 3u);
    EXPECT_EQ(perf.fetchedKeys, 3u + 1u + 3u);
    EXPECT_EQ(perf.hits, 5u);
    EXPECT_EQ(perf.totalRangesCount, 2u);
}

TEST_F(CacheStageTest, WritesFetchUncachedKeysFirstAndRemoteTimeCommitsCachedKeysOnly)
{
    Hub("ab");
    Start();
    BlockingTupleKeyStore store(actor);
    auto batch = store.CreateWriteBatch();
    batch->Put(T("a"), T("ours"));
    store.Commit(batch);
    EXPECT_EQ(journal.Count("fetch 5 {[App|1](\"a\")"), 1u);
    EXPECT_THAT(Read("a", "a"), ElementsAre("a=ours"));
    // A second write of a cached key fetches nothing; a delete of an uncached one neither.
    batch = store.CreateWriteBatch();
    batch->Put(T("a"), T("again"));
    batch->Delete(T("q"));
    store.Commit(batch);
    EXPECT_EQ(journal.Count("fetch "), 1u);

    OnActor(
        [&]
        {
            MetaStoreUpdates remote(MetaStoreUpdates::RemoteTime);
            remote.AddPut(AppKey("a"), HubValue("remote-a"));
            remote.AddPut(AppKey("b"), HubValue("remote-b"));
            sync->ApplyRemote(std::move(remote));
        });
    EXPECT_THAT(Read("a", "a"), ElementsAre("a=remote-a"));
    // b was not cached: its remote time update was dropped, and reading it fetches the hub's value.
    EXPECT_THAT(Read("b", "b"), ElementsAre("b=hub-b"));
}

TEST_F(CacheStageTest, OfflineWritesRegisterTheirKeysAndWriteOnlyRangesAreNeverFetched)
{
    Hub("abw");
    Start({TupleRange(T("w"), T("x"))});
    OnActor([&] { cache->SetOfflineMode(true); });
    BlockingTupleKeyStore store(actor);
    auto batch = store.CreateWriteBatch();
    batch->Put(T("a"), T("local"));
    batch->Put(T("w"), T("only-written"));
    store.Commit(batch);
    // Offline reads are served locally and count as hits.
    EXPECT_THAT(Read("b", "b"), ElementsAre());
    OnActor([&] { cache->SetOfflineMode(false); });
    // Both keys were registered as cached, the write-only one too: neither is fetched online.
    EXPECT_THAT(Read("a", "a"), ElementsAre("a=local"));
    EXPECT_THAT(Read("w", "w"), ElementsAre("w=only-written"));
    EXPECT_EQ(journal.Count("fetch "), 0u);
    // Online, a write to the write-only range fetches nothing either.
    batch = store.CreateWriteBatch();
    batch->Put(T("wa"), T("x"));
    store.Commit(batch);
    EXPECT_EQ(journal.Count("fetch "), 0u);
    EXPECT_EQ(Perf().hits, 3u);
}

TEST_F(CacheStageTest, HardPinsAreRefusedOnceTheConfigurationStartedEviction)
{
    Hub("ab");
    Start();
    Read("a", "b");
    OnActor(
        [&]
        {
            MetaStoreUpdates updates;
            cache->PinRange(RangeUpdate{KeyStoreOperation::Put, AppRange("a", "b")}, &updates, MetaStorePinType::Hard);
            // The range record changes its type; the index stage moves its age line when it commits.
            EXPECT_EQ(updates.GetCount(), 1u);
            cache->OnConfigChanged({});
            EXPECT_EQ(ThrownMessage(
                          [&] {
                              cache->PinRange(RangeUpdate{KeyStoreOperation::Put, AppRange("a", "b")}, &updates,
                                              MetaStorePinType::Hard);
                          }),
                      "Hard pin range after eviction has started");
            EXPECT_EQ(ThrownMessage(
                          [&] {
                              cache->PinRange(RangeUpdate{KeyStoreOperation::Put, AppRange("c", "d")}, &updates,
                                              MetaStorePinType::Soft);
                          }),
                      "Pin range not found.");
            EXPECT_EQ(
                ThrownMessage(
                    [&]
                    { cache->OnConfigChanged({Config::Setting("MetaStore.PrefetcherFrontendTimeout", uint64_t(0))}); }),
                "Prefetcher frontend timeout must be greater than 0");
        });
}

TEST_F(CacheStageTest, ReadersOfOneRangeShareOneFetch)
{
    Hub("abc");
    model->hold = true;
    Start();
    OnActor(
        [&]
        {
            ResumableActor* self = CurrentActor();
            const StageQuery query(AppRange("a", "c"));
            std::vector<std::shared_ptr<FutureMessage>> futures;
            for (uint64_t time : {5u, 9u, 7u})
                futures.push_back(Manager().AsyncFetchRange(query, time));
            EXPECT_EQ(Manager().GetFetchIoCount(), 1u);
            EXPECT_EQ(Manager().GetPerformance().activeRequests, 1u);
            // A different, overlapping range is not merged.
            futures.push_back(Manager().AsyncFetchRange(StageQuery(AppRange("b", "c")), 1));
            EXPECT_EQ(Manager().GetFetchIoCount(), 2u);
            self->Async(MessagePriority::Normal, hub, &HubControl::Release, 2);
            self->AwaitAll(futures.begin(), futures.end());
            // The most recent cache time is answered first and alone gets the data sets.
            std::vector<size_t> dataSets;
            for (size_t i = 0; i < 3; ++i)
                dataSets.push_back(static_cast<Future<RemoteStageProcResult>&>(*futures[i]).Get().result.data.size());
            EXPECT_EQ(dataSets, (std::vector<size_t>{0, 1, 0}));
            EXPECT_EQ(Manager().GetPerformance().activeRequests, 0u);
        });
    EXPECT_EQ(journal.Count("fetch 5 {[App|1](\"a\")"), 1u);
}

TEST_F(CacheStageTest, PartialAnswersAreContinuedAndAnsweredOnce)
{
    Hub("abcde");
    model->partSize = 2;
    Start();
    EXPECT_THAT(Read("a", "e"), ElementsAre("a=hub-a", "b=hub-b", "c=hub-c", "d=hub-d", "e=hub-e"));
    EXPECT_EQ(journal.Count("fetch 5 "), 3u);
    EXPECT_EQ(sync->applies, 3);
    const MetaStoreCachePerf perf = Perf();
    EXPECT_EQ(perf.fetches, 3u);
    EXPECT_EQ(perf.totalRangesCount, 1u);
    OnActor([&] { cache->AwaitOutstandingFetches(); });
    // Cached now: nothing more goes to the hub.
    Read("b", "d");
    EXPECT_EQ(journal.Count("fetch "), 3u);
}

TEST_F(CacheStageTest, PartialFetchPastTheTimeoutFailsItsReadersAndKeepsWhatArrived)
{
    Hub("abcde");
    model->partSize = 2;
    Start();
    {
        SetDebugCondition timeout(DebugConditionNames::MetaStoreForceCacheFetchTimeout);
        EXPECT_THAT(ThrownMessage([&] { Read("a", "e"); }),
                    ::testing::HasSubstr("Fetching all partial request timed out"));
    }
    EXPECT_EQ(journal.Count("fetch "), 1u);
    const MetaStoreCachePerf perf = Perf();
    EXPECT_EQ(perf.failedFetches, 1u);
    // The first part stays applied and cached; the fetch I/O and its ticket are gone.
    EXPECT_THAT(Read("a", "b"), ElementsAre("a=hub-a", "b=hub-b"));
    EXPECT_EQ(journal.Count("fetch "), 1u);
    OnActor(
        [&]
        {
            EXPECT_EQ(Manager().GetFetchIoCount(), 0u);
            cache->AwaitOutstandingFetches();
        });
}

TEST_F(CacheStageTest, FailedFetchFailsEveryReaderAndReleasesItsTicket)
{
    Hub("ab");
    model->hold = true;
    model->failures = 1;
    Start();
    OnActor(
        [&]
        {
            ResumableActor* self = CurrentActor();
            const StageQuery query(AppRange("a", "b"));
            std::vector<std::shared_ptr<FutureMessage>> futures{Manager().AsyncFetchRange(query, 1),
                                                                Manager().AsyncFetchRange(query, 2)};
            self->Async(MessagePriority::Normal, hub, &HubControl::Release, 1);
            self->AwaitAll(futures.begin(), futures.end());
            for (auto& future : futures)
                EXPECT_EQ(ThrownMessage([&] { static_cast<Future<RemoteStageProcResult>&>(*future).Get(); }),
                          "hub refused");
            EXPECT_EQ(Manager().GetPerformance().activeRequests, 0u);
            EXPECT_EQ(Manager().GetPerformance().totalFailedCacheFetches, 1u);
            cache->AwaitOutstandingFetches();
        });
    model->hold = false;
    EXPECT_THAT(Read("a", "b"), ElementsAre("a=hub-a", "b=hub-b"));
}

TEST_F(CacheStageTest, CloseCancelsWaitingReadersAndAnOfflineFlapLeavesNoWaiter)
{
    Hub("ab");
    model->hold = true;
    Start();
    OnActor(
        [&]
        {
            ResumableActor* self = CurrentActor();
            auto future = Manager().AsyncFetchRange(StageQuery(AppRange("a", "b")), 1);
            // A switch-off waits for the fetch in flight; coming back online releases that waiter.
            auto offline = self->Async(MessagePriority::Normal, self->GetSelf(), &DriverBase::Run,
                                       std::function<void()>([&] { Manager().EnablePrefetching(false); }));
            self->AwaitFor(0);
            EXPECT_FALSE(offline->IsReady());
            Manager().EnablePrefetching(true);
            self->Await(offline);
            Manager().Close();
            EXPECT_EQ(Manager().GetFetchIoCount(), 0u);
            EXPECT_EQ(ThrownMessage([&] { self->Await(future); }), "Operation cancelled");
            // Offline (nothing in flight: the switch returns at once), prefetches send nothing.
            Manager().EnablePrefetching(false);
            Manager().Prefetch({AppRange("x", "y")}, 0, PrefetchContext());
            EXPECT_EQ(Manager().GetFetchIoCount(), 0u);
            Manager().EnablePrefetching(true);
        });
    ASSERT_TRUE(journal.WaitFor("fetch "));
    EXPECT_EQ(journal.Count("fetch "), 1u);
    ExternCall(MessagePriority::Normal, hub, &HubControl::Release, 1);
}

TEST_F(CacheStageTest, PrefetchesSkipRangesInFlightAndDuplicatesAndAnswerReadersThatJoin)
{
    Hub("abcdefgh");
    model->hold = true;
    Start();
    OnActor(
        [&]
        {
            ResumableActor* self = CurrentActor();
            auto reader = Manager().AsyncFetchRange(StageQuery(AppRange("a", "b")), 1);
            // [a, b] is being fetched: the prefetch is built from the other two, the first of them.
            Manager().Prefetch({AppRange("a", "b"), AppRange("c", "d"), AppRange("e", "f")}, 0, PrefetchContext());
            EXPECT_EQ(Manager().GetFetchIoCount(), 2u);
            // Every range is being fetched: nothing new.
            Manager().Prefetch({AppRange("e", "f"), AppRange("c", "d")}, 0, PrefetchContext());
            EXPECT_EQ(Manager().GetFetchIoCount(), 2u);
            // Two ranges a builder widens to one request: the second is a duplicate of the first in flight.
            cache->RegisterRequestBuilder(
                [](const std::vector<BoxedRange>& ranges, uint32_t) -> FetchRequest<BoxedRange>
                {
                    if (ranges.front().Begin() >= AppKey("g"))
                        return AppRange("g", "h");
                    return std::monostate();
                });
            Manager().Prefetch({AppRange("g", "g")}, 0, PrefetchContext());
            Manager().Prefetch({AppRange("h", "h")}, 0, PrefetchContext());
            EXPECT_EQ(Manager().GetFetchIoCount(), 3u);
            // A reader of a range the prefetch registered joins it.
            auto joined = Manager().AsyncFetchRange(StageQuery(AppRange("c", "d")), 2);
            EXPECT_EQ(Manager().GetFetchIoCount(), 3u);
            self->Async(MessagePriority::Normal, hub, &HubControl::Release, 3);
            std::vector<std::shared_ptr<FutureMessage>> futures{reader, joined};
            self->AwaitAll(futures.begin(), futures.end());
            reader->Get();
            joined->Get();
            EXPECT_EQ(Manager().GetPerformance().totalCacheFetches, 1u);
        });
    EXPECT_EQ(journal.Count("fetch 5 "), 1u);
    EXPECT_EQ(journal.Count("fetch -5 "), 2u);
    model->hold = false;
    EXPECT_THAT(Read("c", "d"), ElementsAre("c=hub-c", "d=hub-d"));
    EXPECT_THAT(Read("g", "h"), ElementsAre("g=hub-g", "h=hub-h"));
    EXPECT_EQ(journal.Count("fetch "), 3u);
}

// Data that land inside an older cached range keep its older time, which the reader's lock does not
// cover: an eviction between the answer and the reader's resumption takes them. Here the eviction runs in
// the same completion, after the reader was answered: a second caller of the fetch I/O, whose range the
// answer did not cover, is sent again, and the request builder asked for it drops the cache.
TEST_F(CacheStageTest, ReaderWhoseFetchedRangeIsEvictedBeforeItResumesFetchesAgain)
{
    Hub("abcdefgh");
    Start();
    Read("a", "e");
    model->hold = true;
    std::vector<std::string> read;
    OnActor(
        [&]
        {
            ResumableActor* self = CurrentActor();
            bool armed = false;
            cache->RegisterRequestBuilder(
                [&](const std::vector<BoxedRange>& ranges, uint32_t) -> FetchRequest<BoxedRange>
                {
                    if (armed && ranges.front() == AppRange("x", "y"))
                    {
                        armed = false;
                        cache->DropCache();
                    }
                    return std::monostate();
                });
            Manager().Prefetch({AppRange("d", "h"), AppRange("x", "y")}, 0, PrefetchContext());
            auto reader = self->Async(MessagePriority::Normal, self->GetSelf(), &DriverBase::Run,
                                      std::function<void()>(
                                          [&]
                                          {
                                              auto it =
                                                  cache->GetAccessor()->GetIterator(StageQuery(AppRange("d", "h")));
                                              for (; it->IsValid(); it->MoveNext())
                                                  read.push_back(it->GetKey().Unboxed().Get(0).TextAsString());
                                          }));
            self->AwaitFor(0);
            auto other = Manager().AsyncFetchRange(StageQuery(AppRange("x", "y")), 1);
            armed = true;
            self->Async(MessagePriority::Normal, hub, &HubControl::Release, 3);
            self->Await(reader);
            self->Await(other);
        });
    EXPECT_THAT(read, ElementsAre("d", "e", "f", "g", "h"));
    // The prefetch, the second caller sent again, and the reader's second fetch.
    EXPECT_EQ(journal.Count("fetch "), 4u);
    EXPECT_GT(Perf().evictedRanges, 0u);
}

TEST_F(CacheStageTest, ClearedLocalRangeIsFetchedAgain)
{
    Hub("abcde");
    Start();
    Read("a", "e");
    ExternCall(MessagePriority::Normal, actor, &UpgradeProcedure::ClearLocalRange,
               KeyRangeQuery(TupleRange(T("b"), T("c")), KeyRangeQuery::LIVE_SNAPSHOT, QueryLimit()));
    EXPECT_THAT(Read("a", "e"), ElementsAre("a=hub-a", "b=hub-b", "c=hub-c", "d=hub-d", "e=hub-e"));
    EXPECT_EQ(journal.Count("fetch "), 2u);
    EXPECT_EQ(Perf().totalRangesCount, 1u);
}

// With a 1 MiB budget the store is always over it: eviction runs on every hundredth commit and on its
// timers, and whatever is read still equals the hub.
TEST_F(CacheStageTest, SmallCacheEvictsWhileEveryReadEqualsTheHub)
{
    const unsigned seed = static_cast<unsigned>(TestSeed());
    SCOPED_TRACE("VELOR_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const std::string big(8000, 'v');
    for (int i = 0; i < 1000; ++i)
        model->entries[AppKey("k" + std::to_string(1000 + i))] = HubValue(big + std::to_string(i));
    Start();
    OnActor([&] { cache->OnConfigChanged({Config::Setting("MetaStore.CacheSize", uint64_t(1) << 20)}); });
    for (int step = 0; step < 300; ++step)
    {
        const int first = static_cast<int>(random() % 1000);
        const int last = std::min(999, first + static_cast<int>(random() % 4));
        const std::vector<std::string> got =
            Read("k" + std::to_string(1000 + first), "k" + std::to_string(1000 + last));
        ASSERT_EQ(got.size(), size_t(last - first + 1)) << "seed " << seed << " step " << step;
        for (int i = first; i <= last; ++i)
            ASSERT_EQ(got[i - first], "k" + std::to_string(1000 + i) + "=" + big + std::to_string(i))
                << "seed " << seed << " step " << step;
    }
    EXPECT_GT(Perf().evictedRanges, 0u);
}
// A hub face that answers inside the call, as the client actor's adapter does for a future that is
// complete already: each answer, and each continuation's, arrives before AsyncExecute returns.
class ImmediateHub : public AwaitableSyncStoreAdapter
{
public:
    explicit ImmediateHub(std::shared_ptr<HubKeystore::Model> model) : m_model(std::move(model)) {}

    void AsyncRemoteFetchData(MessagePriority, const FetchQuery& query,
                              FutureMessage::CompleteCallback callback) override
    {
        ++fetches;
        auto future = std::make_shared<Future<FetchResult>>(std::weak_ptr<ActorRefBase>());
        future->Complete(std::make_unique<ResultMessage<FetchResult>>(HubKeystore::Answer(*m_model, query)));
        future->SetDelivered();
        callback(future.get());
    }
    void AsyncRemoteApplyData(MessagePriority, StageKeyRangeData*, const StageStoreTime&,
                              FutureMessage::CompleteCallback) override
    {
    }
    void AsyncRemoteInvokeProc(MessagePriority, const ProcParams&, FutureMessage::CompleteCallback) override {}
    FetchResult AwaitRemoteFetchData(const FetchQuery&) override { return {}; }
    ApplyDataResult AwaitRemoteApplyData(StageKeyRangeData*, const StageStoreTime&) override { return {}; }
    StageProcResult AwaitRemoteInvokeProc(const ProcParams&) override { return {}; }

    int fetches = 0;

private:
    std::shared_ptr<HubKeystore::Model> m_model;
};

TEST_F(CacheStageTest, AnswersArrivingInsideTheCallFindTheirFetch)
{
    Hub("abcdefg");
    model->partSize = 2;
    Start();
    ImmediateHub immediate(model);
    std::vector<std::string> read;
    OnActor(
        [&]
        {
            cache->GetAccessor()->SetSyncStoreAdapter(&immediate);
            // A prefetch answered in parts before its start returned is continued too.
            Manager().Prefetch({AppRange("e", "g")}, 0, PrefetchContext());
            EXPECT_EQ(immediate.fetches, 2);
            EXPECT_EQ(Manager().GetFetchIoCount(), 0u);
            for (auto it = cache->GetAccessor()->GetIterator(StageQuery(AppRange("a", "d"))); it->IsValid();
                 it->MoveNext())
                read.push_back(it->GetKey().Unboxed().Get(0).TextAsString());
            EXPECT_EQ(Manager().GetFetchIoCount(), 0u);
            EXPECT_EQ(Manager().GetPerformance().totalCacheFetches, 2u);
            cache->AwaitOutstandingFetches();
        });
    EXPECT_THAT(read, ElementsAre("a", "b", "c", "d"));
    EXPECT_EQ(immediate.fetches, 4);
}

} // namespace
