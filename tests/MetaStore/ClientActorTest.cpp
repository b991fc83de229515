// The client metadata store actor over a real store stack (cache and synchronizer doubles) with a remote
// key store, a session and a configuration manager as actors of the same system.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ActorDoubles.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "ConfigManager/MetaStoreConfigRegistration.h"
#include "MetaStoreTestSupport.h"
#include "Settings/Settings.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;

namespace
{
struct Peers
{
    bool remote = true;
    bool holdFetches = false;
    bool session = true;
    bool alive = true;
};

class ClientActorTest : public ::testing::Test
{
protected:
    // Builds the store and starts the actor as "GlobalKeystore" with the peers asked for.
    std::shared_ptr<ActorRefBase> Start(Peers peers = {}, std::shared_ptr<Settings> settings = nullptr,
                                        bool failOpen = false, bool keepSuspended = false)
    {
        if (peers.remote)
            remote = system.CreateActorOf(ClientMetaStoreActor::REMOTE_KEYSTORE_NAME,
                                          [&] { return new RemoteKeystore(&journal, peers.holdFetches); });
        if (peers.session)
            session = system.CreateActorOf(ClientMetaStoreActor::SERVER_SESSION_NAME,
                                           [&] { return new ServerSession(&journal, peers.alive); });
        ClientMetaStoreParams params(std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>()), NodeId(7),
                                     settings, MetaStoreHashParams(), ClientSynchronizerParams(), keepSuspended);
        params.hashParams.startEmpty = true;
        auto store = std::make_unique<MetaStore>(params.metaStoreParams);
        ActorTestBuilder builder(params, &journal);
        BuildClientMetaStoreStack(store.get(), params, &builder);
        store->Init();
        cache = builder.cache;
        sync = builder.sync;
        cache->failOpen = failOpen;
        actor = system.CreateActorOf("GlobalKeystore",
                                     [&]
                                     {
                                         return client = new TestClientActor(std::move(store), settings, nullptr,
                                                                             keepSuspended,
                                                                             MakeMetaStoreConfigRegistration());
                                     });
        return actor;
    }

    // Runs `work` on the client actor's coroutine and waits for it.
    void OnActor(std::function<void()> work)
    {
        ExternCall(MessagePriority::Normal, actor, &DriverBase::Run, std::move(work));
    }

    Journal journal;
    ActorSystem system;
    std::shared_ptr<ActorRefBase> remote, session, actor;
    TestClientActor* client = nullptr;
    std::shared_ptr<ActorCache> cache;
    std::shared_ptr<ActorSync> sync;
};

FetchQuery QueryOf(const std::string& key)
{
    return FetchQuery(StageQuery(KeyRangeQuery::MakeSingleton(T(key))));
}

TEST_F(ClientActorTest, StartObservesTheHeartbeatServicesApplySettingsThenSyncAndStopUndoesIt)
{
    auto settings = std::make_shared<BasicSettings>();
    settings->PutSetting("syncInterval", 1);
    auto config =
        system.CreateActorOf("Config",
                             []
                             {
                                 auto* manager = new ConfigManagerDouble();
                                 manager->SetTarget("MetaStore", {Config::Setting("MetaStore.CacheSize", uint64_t(1))});
                                 manager->SetTarget("FsMigration", {Config::Setting("FsMigration.State", uint32_t(2))});
                                 return manager;
                             });
    Start({}, settings);
    // The session answers the registration with its state: online, synchronised.
    ASSERT_TRUE(journal.WaitFor("offline 0"));
    EXPECT_TRUE(sync->adapter != nullptr);
    EXPECT_TRUE(sync->listener != nullptr);

    ExternCall(MessagePriority::Normal, actor, &MetaStoreServices::StartServices, config);
    EXPECT_EQ(journal.Count("config MetaStore.CacheSize FsMigration.State"), 1u);
    // Resumed with a live heartbeat: the scheduler synchronises on its own.
    ASSERT_TRUE(journal.WaitFor("synchronize", 2));

    ExternCall(MessagePriority::Normal, actor, &MetaStoreServices::StopServices);
    EXPECT_EQ(journal.Events().back(), "synced 0");
    EXPECT_THAT(ThrownMessage([&] { ExternCall(MessagePriority::Normal, actor, &SynchronizerControl::Synchronize); }),
                "Metadata synchronization is currently turned off");

    system.StopActor(actor, 30);
    EXPECT_EQ(journal.Count("deregister"), 1u);
    EXPECT_EQ(sync->listener, nullptr);
}

TEST_F(ClientActorTest, HeartbeatSwitchesOfflineModeAndSyncStatus)
{
    Start({.alive = false});
    ASSERT_TRUE(journal.WaitFor("offline 1"));
    journal.Clear();
    ExternCall(MessagePriority::Normal, actor, &HeartbeatObserver::HeartbeatChanged, true);
    ExternCall(MessagePriority::Normal, actor, &HeartbeatObserver::HeartbeatChanged, false);
    EXPECT_THAT(journal.Events(), ElementsAre("synced 1", "offline 0", "synced 0", "offline 1"));
}

TEST_F(ClientActorTest, WithoutRemoteStoreThereIsNoSchedulerButTheCacheIsStillTold)
{
    Start({.remote = false, .session = false});
    EXPECT_EQ(sync->adapter, nullptr);
    ExternCall(MessagePriority::Normal, actor, &SynchronizerControl::Synchronize);
    const auto status = ExternCall(MessagePriority::Normal, actor, &SynchronizerControl::GetCurrentSyncStatus);
    EXPECT_EQ(status.flags, 0u);
    EXPECT_EQ(status.progress, 100u);
    ExternCall(MessagePriority::Normal, actor, &SynchronizerControl::ResumeSync);
    ExternCall(MessagePriority::Normal, actor, &SynchronizerControl::SuspendSync);
    EXPECT_THAT(journal.Events(), ElementsAre("synced 1", "synced 0"));
    EXPECT_EQ(journal.Count("synchronize"), 0u);
}

TEST_F(ClientActorTest, PeriodicFlushIntervalComesFromTheSettings)
{
    struct Case
    {
        std::optional<Poco::Dynamic::Var> value;
        uint64_t interval;
    };
    for (const Case& c : {Case{std::nullopt, 5}, Case{Poco::Dynamic::Var(0), 0}, Case{Poco::Dynamic::Var(2), 2}})
    {
        SCOPED_TRACE(c.interval);
        ActorSystem local;
        auto settings = std::make_shared<BasicSettings>();
        if (c.value)
            settings->PutSetting(ClientMetaStoreActor::PERIODIC_FLUSH_SETTING, *c.value);
        ClientMetaStoreParams params(std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>()), NodeId(7),
                                     settings, MetaStoreHashParams(), ClientSynchronizerParams(), false);
        params.hashParams.startEmpty = true;
        ActorTestBuilder builder(params, &journal);
        auto store = std::make_unique<MetaStore>(params.metaStoreParams);
        BuildClientMetaStoreStack(store.get(), params, &builder);
        store->Init();
        TestClientActor* started = nullptr;
        auto ref = local.CreateActorOf(
            "Store", [&] { return started = new TestClientActor(std::move(store), settings, nullptr, false); });
        uint64_t interval = 99;
        ExternCall(MessagePriority::Normal, ref, &DriverBase::Run,
                   std::function<void()>([&] { interval = started->GetPeriodicFlushInterval(); }));
        EXPECT_EQ(interval, c.interval);
    }
}

TEST_F(ClientActorTest, StartFailureLeavesABadStateStoreThatFailsEveryCallAndStopsCleanly)
{
    LogCapture log("GlobalKeystore", LogLevel::Error);
    auto config = system.CreateActorOf("Config", [] { return new ConfigManagerDouble(); });
    Start({}, nullptr, true);
    EXPECT_EQ(
        ThrownMessage([&] { ExternCall(MessagePriority::Normal, actor, &MetaStoreServices::StartServices, config); }),
        "disk gone");
    EXPECT_EQ(ThrownMessage(
                  [&] {
                      ExternCall(MessagePriority::Normal, actor, &TupleKeyStore::GetIterator,
                                 KeyRangeQuery::MakeSingleton(T("a")));
                  }),
              "disk gone");
    EXPECT_EQ(ThrownMessage([&] { ExternCall(MessagePriority::Normal, actor, &MetaStoreCacheControl::DropCache); }),
              "disk gone");
    // The scheduler went with the failed store: synchronising does nothing instead of reaching it.
    ExternCall(MessagePriority::Normal, actor, &SynchronizerControl::Synchronize);
    EXPECT_EQ(journal.Count("synchronize"), 0u);
    EXPECT_EQ(ThrownMessage(
                  [&]
                  { ExternCall(MessagePriority::Normal, actor, &StaleMetadata::RegisterStaleMetaObserver, actor); }),
              "The metadata store has no stale-metadata registry.");
    EXPECT_EQ(
        ThrownMessage(
            [&] { ExternCall(MessagePriority::Normal, actor, &MetaStoreObservable::DeregisterObserver, uint32_t(1)); }),
        "The metadata store has no change notifier.");
    system.StopActor(actor, 30);
    EXPECT_EQ(log.Count("Failed to start: disk gone"), 1u) << log.All();
}

TEST_F(ClientActorTest, AStoreWhoseCloseThrowsStillLetsTheActorStop)
{
    Start({.remote = false, .session = false});
    cache->failClose = true;
    system.StopActor(actor, 30);
    EXPECT_EQ(system.GetActorFor("GlobalKeystore"), nullptr);
}

TEST_F(ClientActorTest, LowPriorityFetchesPassFourAtATimeAndNothingElseWaits)
{
    Start({.holdFetches = true, .session = false});
    auto completed = std::make_shared<std::vector<std::string>>();
    OnActor(
        [&]
        {
            for (int i = 0; i < 6; ++i)
                client->AsyncRemoteFetchData(MessagePriority::Low, QueryOf("k" + std::to_string(i)),
                                             [completed, i](FutureMessage*)
                                             {
                                                 completed->push_back("k" + std::to_string(i));
                                                 throw std::runtime_error("receiver failed");
                                             });
        });
    ASSERT_TRUE(journal.WaitFor("fetch -5", 4));
    EXPECT_EQ(journal.Count("fetch -5"), 4u);
    // Priority 5 and any apply go direct while the throttler is full.
    OnActor(
        [&]
        {
            client->AsyncRemoteFetchData(MessagePriority::High, QueryOf("urgent"), {});
            client->AsyncRemoteApplyData(MessagePriority::Low, nullptr, StageStoreTime(), {});
            client->AsyncRemoteInvokeProc(
                MessagePriority::High,
                ProcParams("p", Tuple(), Tuple(), ProcParams::UNLIMITED_SIZE, ProcParams::UNLIMITED_KEYS, std::nullopt),
                {});
        });
    ASSERT_TRUE(journal.WaitFor("proc 5 p"));
    ASSERT_TRUE(journal.WaitFor("apply -5"));
    EXPECT_EQ(journal.Count("fetch 5"), 1u);
    EXPECT_EQ(journal.Count("fetch -5"), 4u);

    // Every callback throws: logged, and each completion still lets the next waiting call start.
    ExternCall(MessagePriority::Normal, remote, &RemoteControl::Release, 1);
    ASSERT_TRUE(journal.WaitFor("fetch -5", 5));
    ExternCall(MessagePriority::Normal, remote, &RemoteControl::Release, 1);
    ASSERT_TRUE(journal.WaitFor("fetch -5", 6));
    ExternCall(MessagePriority::Normal, remote, &RemoteControl::Release, 5);
    system.StopActor(remote, 30);
    std::vector<std::string> low;
    for (const auto& event : journal.Events())
        if (event.rfind("fetch -5", 0) == 0)
            low.push_back(event);
    EXPECT_NE(low[4].find("k4"), std::string::npos);
    EXPECT_NE(low[5].find("k5"), std::string::npos);
    system.StopActor(actor, 30);
}

TEST_F(ClientActorTest, StopFailsTheCallsStillWaitingInTheThrottler)
{
    Start({.holdFetches = true, .session = false});
    auto failures = std::make_shared<std::vector<std::string>>();
    OnActor(
        [&]
        {
            for (int i = 0; i < 5; ++i)
                client->AsyncRemoteFetchData(MessagePriority::Low, QueryOf("k" + std::to_string(i)),
                                             [failures](FutureMessage* future)
                                             {
                                                 try
                                                 {
                                                     static_cast<Future<FetchResult>*>(future)->Get();
                                                 }
                                                 catch (const ActorStoppedException&)
                                                 {
                                                     failures->push_back("stopped");
                                                 }
                                             });
        });
    ASSERT_TRUE(journal.WaitFor("fetch -5", 4));
    system.StopActor(actor, 30);
    EXPECT_THAT(*failures, ElementsAre("stopped"));
    ExternCall(MessagePriority::Normal, remote, &RemoteControl::Release, 4);
}

TEST_F(ClientActorTest, AwaitingCallsGoAtTheServedPriorityAndRethrowTheRemoteFailure)
{
    Start({.session = false});
    StageProcResult answer;
    ExternCall(MessagePriority::Critical, actor, &DriverBase::Run,
               std::function<void()>(
                   [&]
                   {
                       answer =
                           client->AwaitRemoteInvokeProc(ProcParams("q", Tuple(), Tuple(), ProcParams::UNLIMITED_SIZE,
                                                                    ProcParams::UNLIMITED_KEYS, std::nullopt));
                   }));
    EXPECT_EQ(journal.Count("proc 10 q"), 1u);
    EXPECT_EQ(answer.result.ToPrettyString(), Tuple::Make(std::string("q")).ToPrettyString());
    OnActor([&] { client->AwaitRemoteFetchData(QueryOf("a")); });
    EXPECT_EQ(journal.Count("fetch 0"), 1u);
}

TEST_F(ClientActorTest, DropCacheTellsOnlyTheLastObserverAndNoneWhenTheDropFails)
{
    Start({.remote = false, .session = false});
    auto first = system.CreateActorOf("First", [&] { return new DropObserver(&journal, "first"); });
    auto second = system.CreateActorOf("Second", [&] { return new DropObserver(&journal, "second"); });
    ExternCall(MessagePriority::Normal, actor, &MetaStoreDropCacheNotifier::DeregisterDropCacheObserver);
    ExternCall(MessagePriority::Normal, actor, &MetaStoreDropCacheNotifier::RegisterDropCacheObserver, first);
    ExternCall(MessagePriority::Normal, actor, &MetaStoreDropCacheNotifier::RegisterDropCacheObserver, second);
    ExternCall(MessagePriority::Normal, actor, &MetaStoreCacheControl::DropCache);
    ASSERT_TRUE(journal.WaitFor("dropped"));
    cache->failDrop = true;
    EXPECT_EQ(ThrownMessage([&] { ExternCall(MessagePriority::Normal, actor, &MetaStoreCacheControl::DropCache); }),
              "drop failed");
    // A message to the observer after the failed drop would arrive before this one.
    ExternCall(MessagePriority::Normal, second, &MetaStoreDropCacheObserver::OnMetaStoreDropCache);
    EXPECT_THAT(journal.Events(), ElementsAre("drop", "dropped second", "dropped second"));
}
} // namespace
