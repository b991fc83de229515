// The scheduler's request windows, throttling, cancellation of queued calls, rate limits and settings.

#include <gtest/gtest.h>

#include <future>

#include "ObjectStore/SchedulerFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ThrownMessage.h"

namespace
{

using namespace SchedulerTest;

TEST(CongestionControlTest, AimdAndFixedWindows)
{
    CongestionControl aimd(1, 64, std::make_unique<AIMDStrategy>(0.1, 2.0));
    EXPECT_EQ(aimd.GetRequestsLimit(), 32u);
    for (int i = 0; i < 9; ++i)
        aimd.RequestSucceeded();
    EXPECT_EQ(aimd.GetRequestsLimit(), 32u);
    aimd.RequestSucceeded();
    EXPECT_EQ(aimd.GetRequestsLimit(), 33u);
    aimd.RequestFailed();
    EXPECT_EQ(aimd.GetRequestsLimit(), 16u);
    for (int i = 0; i < 20; ++i)
        aimd.RequestFailed();
    EXPECT_EQ(aimd.GetRequestsLimit(), 1u);
    for (int i = 0; i < 1000; ++i)
        aimd.RequestSucceeded();
    EXPECT_EQ(aimd.GetRequestsLimit(), 64u);
    aimd.SetMaxRequests(10);
    EXPECT_EQ(aimd.GetRequestsLimit(), 10u);
    aimd.SetMaxRequests(40);
    EXPECT_EQ(aimd.GetRequestsLimit(), 10u);
    EXPECT_EQ(ThrownMessage([&] { aimd.SetMaxRequests(0); }), "Max requests cannot be smaller than min requests.");
    EXPECT_EQ(aimd.GetMaxRequests(), 40u);

    EXPECT_EQ(CongestionControl(1, 1, std::make_unique<AIMDStrategy>(0.1, 2.0)).GetRequestsLimit(), 1u);
    EXPECT_EQ(CongestionControl(1, 3, std::make_unique<AIMDStrategy>(0.1, 2.0)).GetRequestsLimit(), 1u);

    // Without congestion control the window is the maximum, and follows it both ways.
    CongestionControl fixed(1, 64, std::make_unique<NoCongestionControl>());
    fixed.RequestFailed();
    fixed.RequestSucceeded();
    EXPECT_EQ(fixed.GetRequestsLimit(), 64u);
    fixed.SetMaxRequests(8);
    EXPECT_EQ(fixed.GetRequestsLimit(), 8u);
    fixed.SetMaxRequests(100);
    EXPECT_EQ(fixed.GetRequestsLimit(), 100u);
}

TEST(SchedulerWindowTest, TwoHundredReadsNeverExceedTheWindowAtTheStore)
{
    BenchOptions options;
    options.settings = {{"MaxDownloadConns", 4u}};
    options.congestion = 0;
    SchedulerBench bench(options);
    bench.Start();
    bench.store->SetObject("k", "0123456789");
    bench.store->Hold("GetObject", true);

    constexpr int READS = 200;
    std::vector<std::string> bytes(READS, std::string(10, '\0'));
    std::vector<BasicMutableBuffer> buffers;
    for (std::string& b : bytes)
        buffers.emplace_back(b.data(), b.size());
    std::vector<std::future<MemRange>> reads;
    for (int i = 0; i < READS; ++i)
        reads.push_back(ExternAsync(MessagePriority::Normal, bench.schedulerRef, &ObjectStore::GetObject,
                                    std::string("bucket"), std::string("k"), &buffers[i], uint64_t(0),
                                    GetObjectOptions()));
    ASSERT_TRUE(bench.store->WaitHeld("GetObject", 4));
    // Answered after every read above has reached its throttler.
    const ObjectStorePerformance queued = bench.face->GetPerformance();
    EXPECT_EQ(queued.getObject.scheduled, uint64_t(READS));
    EXPECT_EQ(queued.getObject.active, 4u);
    EXPECT_EQ(bench.store->Count("GetObject"), 4u);

    bench.store->Hold("GetObject", false);
    bench.ReleaseAll();
    for (auto& read : reads)
        EXPECT_EQ(read.get().ToString(), "0123456789");
    EXPECT_EQ(bench.store->Count("GetObject"), size_t(READS));
    EXPECT_EQ(bench.store->MaxInFlight("GetObject"), 4u);
    EXPECT_EQ(bench.face->GetPerformance().getObject.requests, uint64_t(READS));
}

TEST(SchedulerWindowTest, ReattemptsQueueAtPriorityFiveFirstAttemptsAtZero)
{
    SchedulerBench bench;
    bench.Start();
    bench.store->SetObject("k", "v");
    bench.store->FailNext("GetObject", Throw<ObjectStoreInaccessibleException>());
    bench.store->FailNext("PutObject", Throw<ObjectStoreConnectionResetException>());
    EXPECT_EQ(bench.Get("k", 1), "v");
    bench.Put("p", "x");
    std::vector<MessagePriority> priorities;
    for (const ScriptedObjectStore::Call& call : bench.store->Calls())
        if (call.operation == "GetObject" || call.operation == "PutObject")
            priorities.push_back(call.priority);
    EXPECT_EQ(priorities, (std::vector<MessagePriority>{MessagePriority::Normal, MessagePriority::High,
                                                        MessagePriority::Normal, MessagePriority::High}));
}

TEST(SchedulerWindowTest, ACallWaitingInTheThrottlerIsCancelledOnceAndACallAtTheStoreIsNot)
{
    BenchOptions options;
    options.settings = {{"MaxDownloadConns", 1u}};
    options.congestion = 0;
    SchedulerBench bench(options);
    bench.Start();
    // Calls that arrive while the start is still running wait for it and are not served in their order
    // of arrival: the first call below must be the one that takes the window.
    bench.face->GetPerformance();
    bench.store->SetObject("k", "abcdefgh");
    bench.store->Hold("GetObject", true);
    auto script = bench.system.CreateActorOf("Script", [] { return new ScriptActor(); });

    std::string firstBytes(8, '\0'), secondBytes(8, '\0');
    BasicMutableBuffer firstBuffer(firstBytes.data(), 8), secondBuffer(secondBytes.data(), 8);
    std::shared_ptr<Future<MemRange>> first, second;
    GetObjectOptions retrying;
    retrying.retryStrategy = ObjectStoreRetryStrategy::RetryUntilTimeout;
    RunOn(script,
          [&](ScriptActor& self)
          {
              first = self.Async(MessagePriority::Normal, bench.schedulerRef, &ObjectStore::GetObject,
                                 std::string("bucket"), std::string("k"), &firstBuffer, uint64_t(0), retrying);
              second = self.Async(MessagePriority::Normal, bench.schedulerRef, &ObjectStore::GetObject,
                                  std::string("bucket"), std::string("k"), &secondBuffer, uint64_t(0), retrying);
          });
    ASSERT_TRUE(bench.store->WaitHeld("GetObject", 1));
    EXPECT_EQ(bench.face->GetPerformance().getObject.scheduled, 2u);

    RunOn(script,
          [&](ScriptActor& self)
          {
              first->Cancel(); // already at the store: goes on
              second->Cancel();
              EXPECT_EQ(ThrownMessage([&] { self.Await(second); }), "Operation was cancelled!");
          });
    bench.ReleaseAll();
    RunOn(script, [&](ScriptActor& self) { EXPECT_EQ(self.Await(first).ToString(), "abcdefgh"); });

    const ObjectStorePerformance performance = bench.face->GetPerformance();
    EXPECT_EQ(performance.getObject.canceled, 1u);
    EXPECT_EQ(performance.getObject.requests, 1u);
    EXPECT_EQ(performance.getObject.failed, 0u);
    EXPECT_EQ(bench.store->Count("GetObject"), 1u);
    EXPECT_TRUE(bench.face->GetInfo().accessible);
}

TEST(SchedulerWindowTest, AnObjectDearerThanTheRateBucketStillGoesUnderALowRate)
{
    // 1 KB/s with a burst of 1024 bytes: the bucket holds 2024 bytes, and a put of a block with a full
    // level-1 descriptor (128 data pointers) costs more than that.
    BenchOptions options;
    options.settings = {{"MaxUploadRate", uint64_t(1000)}};
    SchedulerBench bench(options);
    bench.Start();
    const std::string object(32 + 12 + 9 + 128 * 36 + 1024 + 4096, 'o');
    std::future<void> put =
        ExternAsync(MessagePriority::Normal, bench.schedulerRef, &ObjectStore::PutObject, std::string("bucket"),
                    std::string("big"), MemRange(object.data(), object.size()), ObjectStoreRetryStrategy::NoRetry);
    ASSERT_EQ(put.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    put.get();
    EXPECT_EQ(bench.store->GetObjectBytes("big").size(), object.size());
    EXPECT_EQ(bench.face->GetPerformance().totalPutBytes, object.size());
}

TEST(SchedulerWindowTest, LimitEventsReportTheWindowsAndReconfigurationMovesThem)
{
    LogCapture log("ObjectScheduler", LogLevel::Info);
    // The subscribers outlive the scheduler, which may report to them until it is gone.
    Recorder<unsigned int> gets, puts;
    SchedulerBench bench;
    bench.Start();
    const auto getHandler = MakeExternalMethodEventHandler(&gets, &Recorder<unsigned int>::Record);
    bench.face->RegisterForGetLimitChange(getHandler);
    bench.face->RegisterForGetLimitChange(getHandler);
    bench.face->RegisterForPutLimitChange(MakeExternalMethodEventHandler(&puts, &Recorder<unsigned int>::Record));
    EXPECT_EQ(gets.Values(), (std::vector<unsigned int>{32, 32}));
    EXPECT_EQ(puts.Values(), (std::vector<unsigned int>{32}));

    ObjectStoreSchedulerConfig addendOnly;
    addendOnly.windowIncreaseAddend = 1.0;
    bench.face->SetGetConfig(addendOnly);
    EXPECT_EQ(gets.Values().size(), 3u) << "registered once, reported again";
    EXPECT_EQ(log.Count("New congestion control"), 0u);

    ObjectStoreSchedulerConfig smaller;
    smaller.maxRequests = 10;
    smaller.windowIncreaseAddend = 1.0;
    smaller.windowDecreaseFactor = 4.0;
    bench.face->SetGetConfig(smaller);
    EXPECT_EQ(gets.Values().back(), 10u);
    EXPECT_EQ(log.Count("Max backend GET requests set to 10"), 1u);
    EXPECT_EQ(log.Count("Window decrease factor = 4"), 1u);
    bench.store->FailNext("GetObject", Throw<ObjectStoreInaccessibleException>());
    bench.store->SetObject("k", "v");
    bench.Get("k", 1);
    EXPECT_EQ(gets.Values().back(), 3u) << "10 / 4, then + 1 on the success";

    ObjectStoreSchedulerConfig zero;
    zero.maxRequests = 0;
    EXPECT_EQ(ThrownMessage([&] { bench.face->SetPutConfig(zero); }),
              "Max requests cannot be smaller than min requests.");

    bench.face->DeregisterForGetLimitChange(getHandler);
    bench.face->SetConfig({Config::Setting("ObjectScheduler.MaxUploadConns", uint32_t(8))});
    EXPECT_EQ(bench.store->Count("ChangeConcurrency"), 1u);
    ObjectStoreInfo info = bench.face->GetInfo();
    EXPECT_EQ(info.putMaxRequests, 8u);
    EXPECT_EQ(info.getMaxRequests, 10u);
    EXPECT_EQ(puts.Values().back(), 8u);
    EXPECT_EQ(gets.Values().size(), 6u) << "deregistered";

    bench.face->SetConfig({Config::Setting("ObjectScheduler.MaxUploadConns", uint32_t(9)),
                           Config::Setting("ObjectScheduler.MaxDownloadConns", uint32_t(7))});
    EXPECT_EQ(bench.store->Count("ChangeConcurrency"), 2u);
    info = bench.face->GetInfo();
    EXPECT_EQ(info.getMaxRequests, 7u);
    EXPECT_EQ(info.putMaxRequests, 9u);

    // The effective configuration shows the windows the throttlers enforce.
    const Config::EffectiveConfigMap effective = bench.face->GetVariableEffectiveConfig();
    ASSERT_EQ(effective.count("ObjectScheduler.MaxUploadConns"), 1u);
    EXPECT_EQ(effective.at("ObjectScheduler.MaxUploadConns").effectiveValue->ToString(), "8");
    EXPECT_EQ(effective.at("ObjectScheduler.MaxDownloadRate").evaluatedDefault,
              std::optional<std::string>("unlimited"));
    EXPECT_TRUE(bench.face->GetConfigStatus().empty());
}

TEST(SchedulerWindowTest, WithoutCongestionControlTheWindowIsTheMaximumAndAimdIsRefused)
{
    BenchOptions options;
    options.congestion = 0;
    SchedulerBench bench(options);
    bench.Start();
    EXPECT_EQ(bench.face->GetInfo().getRequestsLimit, 64u);
    ObjectStoreSchedulerConfig aimd;
    aimd.windowIncreaseAddend = 1.0;
    aimd.windowDecreaseFactor = 2.0;
    EXPECT_EQ(ThrownMessage([&] { bench.face->SetGetConfig(aimd); }), "Congestion control strategy is not AIMD");
    bench.face->ChangeConcurrency(ObjectStoreConcurrency{100, 100});
    EXPECT_EQ(bench.face->GetInfo().getRequestsLimit, 100u);
}

TEST(SchedulerWindowTest, RateChangesAreLoggedWithTheirDecimalText)
{
    LogCapture log("ObjectScheduler", LogLevel::Info);
    SchedulerBench bench;
    bench.Start();
    bench.face->SetConfig({Config::Setting("ObjectScheduler.MaxDownloadRate", uint64_t(10000000)),
                           Config::Setting("ObjectScheduler.MaxUploadRate", uint64_t(1500))});
    EXPECT_EQ(log.Count("Download rate limit set to 10MB", LogLevel::Warning), 1u) << log.All();
    EXPECT_EQ(log.Count("Upload rate limit set to 1500B", LogLevel::Warning), 1u);
    bench.face->SetConfig({Config::Setting("ObjectScheduler.MaxDownloadRate", Throttler::UNLIMITED_RATE)});
    EXPECT_EQ(log.Count("Download rate limit set to unlimited", LogLevel::Info), 1u);
    EXPECT_EQ(bench.face->GetVariableEffectiveConfig().at("ObjectScheduler.MaxUploadRate").effectiveValue->ToString(),
              "1500");
}

TEST(SchedulerSettingsTest, TheSectionItsTextsAndTheConcurrencyQuery)
{
    const Config::SettingDefinitionList& definitions = Config::GetClientObjectStoreSettings();
    std::vector<std::string> names;
    for (const Config::SettingDefinition& definition : definitions)
    {
        names.push_back(definition.GetSettingName());
        EXPECT_EQ(definition.GetTargetName(), "ObjectScheduler");
        EXPECT_EQ(definition.GetTemplate().GetEffect(), Config::SettingTemplate::Immediate);
        EXPECT_EQ(definition.GetTemplate().GetVisibility(), definition.GetSettingName() == "RetryTimeout" ? 1 : 0);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"MaxDownloadConns", "MaxUploadConns", "MaxDownloadRate", "MaxUploadRate",
                                               "RetryTimeout", "GetLatencyLowAlert", "GetLatencyMediumAlert",
                                               "GetLatencyHighAlert", "PutLatencyLowAlert", "PutLatencyMediumAlert",
                                               "PutLatencyHighAlert"}));
    const Config::SettingDefinition& rate = definitions[2];
    EXPECT_EQ(rate.Parse("unlimited", ""), "18446744073709551615");
    EXPECT_EQ(rate.Parse("10MB", ""), "10000000");
    EXPECT_EQ(rate.GetTemplate().GetFormatter()("18446744073709551615"), "unlimited");
    EXPECT_EQ(rate.GetTemplate().GetFormatter()("10000000"), "10MB");
    EXPECT_THROW(rate.GetTemplate().GetFormatter()("ten"), std::exception);
    EXPECT_FALSE(definitions[0].Validate(Config::Setting("ObjectScheduler.MaxDownloadConns", uint32_t(0))));
    EXPECT_TRUE(definitions[0].Validate(Config::Setting("ObjectScheduler.MaxDownloadConns", uint32_t(1000))));
    EXPECT_FALSE(definitions[4].Validate(Config::Setting("ObjectScheduler.RetryTimeout", uint32_t(3601))));
    EXPECT_EQ(definitions[5].GetDefaultValue().ToString(), "2500");
    EXPECT_EQ(definitions[10].GetDefaultValue().ToString(), "15000");

    SchedulerBench bench({{{"MaxDownloadConns", 12u}, {"MaxUploadConns", 13u}}});
    EXPECT_EQ(GetObjectStoreConcurrency(bench.configManager), (ObjectStoreConcurrency{12, 13}));
    auto emptyManager = bench.system.CreateActorOf("EmptyConfig", [] { return new ConfigManagerDouble(); });
    EXPECT_EQ(GetObjectStoreConcurrency(emptyManager), (ObjectStoreConcurrency{0, 0}));
}

TEST(SchedulerSettingsTest, ZeroConnectionsRefuseTheStart)
{
    LogCapture log("ObjectScheduler", LogLevel::Error);
    SchedulerBench bench({{{"MaxUploadConns", 0u}}});
    bench.Start();
    EXPECT_THROW(bench.face->GetInfo(), ActorStoppedException);
    EXPECT_EQ(log.Count("Cannot set 0 parallel connections to the object store."), 1u) << log.All();
}

} // namespace
