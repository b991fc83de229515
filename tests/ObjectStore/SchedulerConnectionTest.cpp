// The scheduler's connection state, idle probe, connection switch, proxy reconfiguration, URL operations,
// traces and reconfiguration of the back end.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <sstream>

#include "Common/Proxy/ProxyObserverBase.h"
#include "Common/Proxy/ProxyResolverBase.h"
#include "Common/Utils/Singleton.h"
#include "Common/Utils/StringUtils.h"
#include "DevSupport/EventTracer.h"
#include "ObjectStore/SchedulerFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

namespace
{

using namespace SchedulerTest;

struct Subscribers
{
    Recorder<bool> connection;
    Recorder<unsigned int> gets;
    Recorder<unsigned int> puts;

    void Register(SchedulerFace& face)
    {
        face.RegisterForConnectionChange(MakeExternalMethodEventHandler(&connection, &Recorder<bool>::Record));
        face.RegisterForGetLimitChange(MakeExternalMethodEventHandler(&gets, &Recorder<unsigned int>::Record));
        face.RegisterForPutLimitChange(MakeExternalMethodEventHandler(&puts, &Recorder<unsigned int>::Record));
    }
};

TEST(SchedulerConnectionTest, StatesEventsAndTheIdleProbe)
{
    LogCapture log("ObjectScheduler", LogLevel::Debug);
    // Subscribers outlive the scheduler, which may report to them until it is gone.
    Subscribers subscribers;
    Recorder<bool> late;
    SchedulerBench bench({{{"RetryTimeout", 1u}}});
    bench.Start();
    bench.store->SetObject("k", "v");
    subscribers.Register(*bench.face);
    EXPECT_EQ(subscribers.connection.Values(), std::vector<bool>{true}) << "Initial reports true";

    // The first success is silent.
    EXPECT_EQ(bench.Get("k", 1), "v");
    EXPECT_EQ(log.Count("Connection to ObjectStore"), 0u);
    EXPECT_EQ(subscribers.connection.Values().size(), 1u);

    // A counted failure loses the store: limits 0, connection false.
    bench.store->FailAlways("GetObject", Throw<ObjectStoreInaccessibleException>());
    EXPECT_EQ(ThrownMessage([&] { bench.Get("k", 1); }), "Object store is not accessible.");
    EXPECT_EQ(log.Count("Connection to ObjectStore lost.", LogLevel::Warning), 1u);
    EXPECT_EQ(subscribers.connection.Values(), (std::vector<bool>{true, false}));
    EXPECT_EQ(subscribers.gets.Values().back(), 0u);
    EXPECT_EQ(subscribers.puts.Values(), (std::vector<unsigned int>{32, 0}));
    EXPECT_FALSE(bench.face->GetInfo().accessible);

    // Bucket and object operations are refused at once, without a trace, a log line or a back-end call;
    // the name of a bucket still comes from the back end.
    const size_t callsBefore = bench.store->Calls().size();
    log.Clear();
    EXPECT_EQ(ThrownMessage([&] { bench.Objects().BucketExists("bucket", ""); }), "Object store is not accessible.");
    EXPECT_EQ(ThrownMessage([&] { bench.Objects().DeleteObject("bucket", "k"); }), "Object store is not accessible.");
    EXPECT_EQ(ThrownMessage([&] { bench.Put("k", "x"); }), "Object store is not accessible.");
    EXPECT_EQ(bench.store->Calls().size(), callsBefore);
    EXPECT_EQ(log.Count("Operation "), 0u);
    EXPECT_EQ(bench.face->ConstructBucketName("a", "b"), "a-b");

    bench.face->RegisterForConnectionChange(MakeExternalMethodEventHandler(&late, &Recorder<bool>::Record));
    EXPECT_EQ(late.Values(), std::vector<bool>{false});

    // The probe waits for an idle interval after the last reported operation.
    bench.face->Ping();
    EXPECT_EQ(bench.store->Count("BucketExists"), 0u);
    bench.clock->Advance(std::chrono::hours(2));
    bench.face->Ping();
    EXPECT_EQ(bench.store->Count("BucketExists"), 1u);
    EXPECT_EQ(log.Count("Connection to ObjectStore established.", LogLevel::Notice), 1u);
    EXPECT_EQ(subscribers.connection.Values().back(), true);
    EXPECT_EQ(subscribers.puts.Values().back(), 32u);
    EXPECT_TRUE(bench.face->GetInfo().accessible);

    // Traffic in flight postpones the probe too.
    bench.store->Reset();
    bench.store->Hold("GetObject", true);
    std::string bytes(1, '\0');
    BasicMutableBuffer buffer(bytes.data(), 1);
    GetObjectOptions retrying;
    retrying.retryStrategy = ObjectStoreRetryStrategy::RetryUntilTimeout;
    auto read = ExternAsync(MessagePriority::Normal, bench.schedulerRef, &ObjectStore::GetObject, std::string("bucket"),
                            std::string("k"), &buffer, uint64_t(0), retrying);
    ASSERT_TRUE(bench.store->WaitHeld("GetObject", 1));
    bench.clock->Advance(std::chrono::hours(2));
    bench.face->Ping();
    EXPECT_EQ(bench.store->Count("BucketExists"), 1u);
    bench.ReleaseAll();
    EXPECT_EQ(read.get().ToString(), "v");
}

TEST(SchedulerConnectionTest, FailuresThatDoNotCountLeaveTheState)
{
    SchedulerBench bench({{{"RetryTimeout", 1u}}});
    bench.Start();
    bench.store->FailAlways("GetObject", Throw<ObjectNotFoundException>());
    bench.store->FailAlways("HttpGetObject",
                            [] { VELOR_THROW(HttpStoreClientException("https://h/o", "GET", 503, {}, "", "")); });
    // Not retriable under the provider's policy; an HTTP failure; a single attempt of a retriable one.
    EXPECT_EQ(ThrownMessage([&] { bench.Get("k", 1); }), "Object not found!");
    std::string bytes(1, '\0');
    BasicMutableBuffer buffer(bytes.data(), 1);
    GetObjectOptions retrying;
    retrying.retryStrategy = ObjectStoreRetryStrategy::RetryUntilTimeout;
    EXPECT_EQ(ThrownMessage([&] { bench.Http().GetObject("https://h/o?sig=1", std::nullopt, &buffer, 0, retrying); })
                  .substr(0, 13),
              "HTTP failure:");
    bench.store->FailAlways("PutObject", Throw<ObjectStoreInaccessibleException>());
    EXPECT_EQ(ThrownMessage([&] { bench.Put("k", "x", ObjectStoreRetryStrategy::NoRetry); }),
              "Object store is not accessible.");
    EXPECT_TRUE(bench.face->GetInfo().accessible);
    // A failure that does not count still lowers the window of its direction.
    EXPECT_LT(bench.face->GetInfo().getRequestsLimit, 32u);
}

TEST(SchedulerConnectionTest, TheSwitchFailsWaitingCallsAndGatesUrlOperations)
{
    LogCapture log("ObjectScheduler", LogLevel::Notice);
    BenchOptions options;
    options.settings = {{"MaxDownloadConns", 1u}};
    options.congestion = 0;
    SchedulerBench bench(options);
    bench.Start();
    bench.store->SetObject("k", "v");
    bench.store->SetObject("https://h/o", "web");
    bench.store->Hold("GetObject", true);
    std::string first(1, '\0'), second(1, '\0');
    BasicMutableBuffer firstBuffer(first.data(), 1), secondBuffer(second.data(), 1);
    GetObjectOptions retrying;
    retrying.retryStrategy = ObjectStoreRetryStrategy::RetryUntilTimeout;
    auto sent = ExternAsync(MessagePriority::Normal, bench.schedulerRef, &ObjectStore::GetObject, std::string("bucket"),
                            std::string("k"), &firstBuffer, uint64_t(0), retrying);
    auto waiting = ExternAsync(MessagePriority::Normal, bench.schedulerRef, &ObjectStore::GetObject,
                               std::string("bucket"), std::string("k"), &secondBuffer, uint64_t(0), retrying);
    ASSERT_TRUE(bench.store->WaitHeld("GetObject", 1));

    bench.face->ConnectionDown();
    EXPECT_EQ(log.Count("Disconnecting from the object store.", LogLevel::Warning), 1u);
    EXPECT_EQ(log.Count("Connection to ObjectStore lost."), 1u);
    EXPECT_EQ(ThrownMessage([&] { waiting.get(); }), "Object store is not accessible.");
    EXPECT_EQ(ThrownMessage([&] { bench.Http().HeadObject(std::string("https://h/o")); }),
              "Object store is not accessible.");
    EXPECT_EQ(bench.store->Count("HttpHeadObject"), 0u);

    bench.store->Hold("GetObject", false);
    bench.ReleaseAll();
    EXPECT_EQ(sent.get().ToString(), "v") << "a call at the store runs to its end";
    EXPECT_FALSE(bench.face->GetInfo().accessible) << "no report reaches the state while switched off";

    // Switched on, the URL operations run although the store is still judged inaccessible.
    bench.face->ConnectionUp();
    EXPECT_EQ(log.Count("Connecting to the object store...", LogLevel::Warning), 1u);
    EXPECT_EQ(log.Count("Connection to ObjectStore established."), 1u) << "probed at once";
    EXPECT_EQ(bench.face->FetchHttpFileSize("https://h/missing").status, HttpFileSizeStatus::Unavailable);
    EXPECT_EQ(bench.Http().HeadObject(std::string("https://h/o")).contentLength, 3u);

    bench.Control().ResetConnections();
    EXPECT_EQ(bench.store->Count("ResetConnections"), 1u);
    EXPECT_EQ(log.Count("Network path changed, resetting object store connections", LogLevel::Notice), 1u);
}

TEST(SchedulerConnectionTest, UrlOperationsTraceAndLogTheUrlWithoutItsQuery)
{
    auto& manager = Singleton<EventTracerManager>::Instance();
    const bool wasEnabled = manager.IsTracingEnabled();
    manager.EnableTracing();
    EventTracer* tracer = GetEventTracer("objectscheduler");
    tracer->Start();
    std::ostringstream drained;
    tracer->DumpEvents(drained);

    LogCapture log("ObjectScheduler", LogLevel::Error);
    SchedulerBench bench;
    bench.Start();
    const std::string url = "https://h/o?X-Amz-Signature=secret";
    bench.store->SetObject(url, "body");
    std::string bytes(4, '\0');
    BasicMutableBuffer buffer(bytes.data(), 4);
    EXPECT_EQ(bench.Http().GetObject(url, std::nullopt, &buffer, 0, GetObjectOptions()).ToString(), "body");
    bench.store->FailNext("HttpHeadObject",
                          [url] { VELOR_THROW(HttpStoreClientException(url, "HEAD", 404, {}, "", "")); });
    EXPECT_THROW(bench.Http().HeadObject(url), HttpStoreClientException);
    bench.store->SetObject("k", "v");
    bench.Get("k", 1);
    EXPECT_EQ(bench.face->GetPerformance().totalGetBytes, 5u);

    std::ostringstream dump;
    tracer->DumpEvents(dump);
    if (!wasEnabled)
        manager.DisableTracing();
    const std::string events = dump.str();
    EXPECT_EQ(events.find("secret"), std::string::npos) << events;
    EXPECT_NE(events.find("\"GetObject\", \"https://h/o\", 4, 0)"), std::string::npos) << events;
    EXPECT_NE(events.find("\"HeadObject exited\""), std::string::npos) << events;
    EXPECT_NE(events.find("\"GetObject\", \"bucket\", \"k\", 1, 0)"), std::string::npos) << events;
    EXPECT_EQ(log.Count("secret"), 0u) << log.All();
    EXPECT_EQ(log.Count("Operation HeadObject raised: HTTP failure:"), 1u) << log.All();
    EXPECT_EQ(log.Count("URL: https://h/o\n"), 0u) << "one line per record";
}

// A resolver whose configurations the test lists; it counts its resolutions and the questions whether a
// configuration is left (one per reconfiguration attempt that reaches the resolver).
class ListedResolver : public ProxyResolverBase
{
public:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<TcpProxyConfig> next;
        int resolutions = 0;
        int questions = 0;

        void Push(TcpProxyConfig config)
        {
            std::lock_guard lock(mutex);
            next.push_back(std::move(config));
        }
        size_t Left()
        {
            std::lock_guard lock(mutex);
            return next.size();
        }
        int Questions()
        {
            std::lock_guard lock(mutex);
            return questions;
        }
        int Resolutions()
        {
            std::lock_guard lock(mutex);
            return resolutions;
        }
        bool WaitQuestions(int count)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(60), [&] { return questions >= count; });
        }
    };

    explicit ListedResolver(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    void Resolve(const std::string&) override {}
    void ResolveAsync(const std::string&, const std::shared_ptr<ProxyObserverBase>&) override
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->resolutions;
    }
    void ResolveAsync(const boost::asio::ip::tcp::endpoint&, const std::shared_ptr<ProxyObserverBase>&) override {}
    TcpProxyConfig GetNextConfig(const std::string&) override
    {
        std::lock_guard lock(m_shared->mutex);
        TcpProxyConfig config = m_shared->next.front();
        m_shared->next.pop_front();
        return config;
    }
    bool HasFallback(const std::string&) override
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->questions;
        m_shared->changed.notify_all();
        return !m_shared->next.empty();
    }
    bool HasOverride() const override { return false; }
    std::string GetName() const override { return "listed"; }

private:
    std::shared_ptr<Shared> m_shared;
};

TEST(SchedulerProxyTest, ALostStoreTriesTheNextProxyOrResolvesAgainAfterElevenSeconds)
{
    LogCapture log("ObjectScheduler", LogLevel::Notice);
    auto resolver = std::make_shared<ListedResolver::Shared>();
    BenchOptions options;
    options.settings = {{"RetryTimeout", 1u}};
    options.resolver = [=] { return std::make_unique<ListedResolver>(resolver); };
    SchedulerBench bench(options);
    bench.store->SetConnectionParams({{"protocol", "https"}, {"endpoint", "s3.example"}, {"proxyFqdn", "old"}});
    bench.Start();
    bench.face->GetInfo(); // answered once the start has finished
    EXPECT_EQ(resolver->Resolutions(), 1) << "the first resolution at start";

    // Reachable: an attempt changes nothing and asks the resolver nothing.
    bench.store->SetObject("k", "v");
    bench.Get("k", 1);
    bench.face->TryReconfigureProxySettings();
    EXPECT_EQ(resolver->Questions(), 0);

    // Lost: the next configuration is appended and the old host name goes. The probe after the change
    // fails too, and its attempt finds nothing left (and resolves not again within eleven seconds).
    const TcpProxyConfig proxy("http://10.0.0.1:3128", "proxy.example");
    resolver->Push(proxy);
    bench.store->FailAlways("GetObject", Throw<ObjectStoreInaccessibleException>());
    bench.store->FailAlways("BucketExists", Throw<ObjectStoreInaccessibleException>());
    EXPECT_THROW(bench.Get("k", 1), ObjectStoreInaccessibleException);
    ASSERT_TRUE(resolver->WaitQuestions(2));
    EXPECT_EQ(bench.store->Count("ChangeConnectionParams"), 1u);
    const std::string proxyUri = proxy.GetUri().toString();
    EXPECT_EQ(
        bench.store->ChangedParams(),
        (ConnectionParams{
            {"protocol", "https"}, {"endpoint", "s3.example"}, {"proxy", proxyUri}, {"proxyFqdn", "proxy.example"}}));
    EXPECT_EQ(log.Count("Enabling proxy 10.0.0.1:3128"), 1u) << log.All();
    EXPECT_EQ(bench.scheduler->GetConnectionGeneration(), 1u);
    EXPECT_EQ(resolver->Resolutions(), 1);

    // The same configuration again changes nothing; the direct one removes both pairs.
    resolver->Push(proxy);
    resolver->Push(TcpProxyConfig());
    bench.face->TryReconfigureProxySettings();
    EXPECT_EQ(bench.store->Count("ChangeConnectionParams"), 1u);
    bench.face->TryReconfigureProxySettings();
    ASSERT_TRUE(resolver->WaitQuestions(5));
    EXPECT_EQ(bench.store->Count("ChangeConnectionParams"), 2u);
    EXPECT_EQ(bench.store->ChangedParams(), (ConnectionParams{{"protocol", "https"}, {"endpoint", "s3.example"}}));
    EXPECT_EQ(log.Count("Disabling proxy 10.0.0.1:3128"), 1u) << log.All();

    // Three seconds of retries have passed since the first resolution: at 8 s nothing, at 19 s a new one.
    bench.clock->Advance(std::chrono::seconds(5));
    bench.face->TryReconfigureProxySettings();
    EXPECT_EQ(resolver->Resolutions(), 1);
    bench.clock->Advance(std::chrono::seconds(11));
    bench.face->TryReconfigureProxySettings();
    EXPECT_EQ(resolver->Resolutions(), 2);
    bench.face->TryReconfigureProxySettings();
    EXPECT_EQ(resolver->Resolutions(), 2);
}

TEST(SchedulerProxyTest, AnOlderGenerationMovesTheStateButAsksForNoProxyChange)
{
    LogCapture log("ObjectScheduler", LogLevel::Notice);
    auto resolver = std::make_shared<ListedResolver::Shared>();
    BenchOptions options;
    options.settings = {{"RetryTimeout", 1u}};
    options.resolver = [=] { return std::make_unique<ListedResolver>(resolver); };
    SchedulerBench bench(options);
    bench.Start();
    bench.store->SetObject("k", "v");
    bench.store->Hold("GetObject", true);
    bench.store->FailAlways("GetObject", Throw<ObjectStoreInaccessibleException>());
    // The probe after the change fails in a way that does not count, so only the older read decides.
    bench.store->FailAlways("BucketExists", Throw<ObjectNotFoundException>());
    std::string bytes(1, '\0');
    BasicMutableBuffer buffer(bytes.data(), 1);
    GetObjectOptions retrying;
    retrying.retryStrategy = ObjectStoreRetryStrategy::RetryUntilTimeout;
    auto old = ExternAsync(MessagePriority::Normal, bench.schedulerRef, &ObjectStore::GetObject, std::string("bucket"),
                           std::string("k"), &buffer, uint64_t(0), retrying);
    ASSERT_TRUE(bench.store->WaitHeld("GetObject", 1));
    bench.face->ChangeConnectionParams({{"endpoint", "new.example"}, {"bucketName", "renamed"}});
    EXPECT_EQ(bench.scheduler->GetBucketName(), "renamed");

    resolver->Push(TcpProxyConfig("http://10.0.0.2:3128", ""));
    bench.store->Hold("GetObject", false);
    bench.ReleaseAll();
    EXPECT_THROW(old.get(), ObjectStoreInaccessibleException);
    // Answered by the back end after any attempt the loss could have started.
    bench.face->GetConnectionParams();
    EXPECT_EQ(log.Count("Connection to ObjectStore lost."), 1u) << "the older operation still moved the state";
    EXPECT_FALSE(bench.face->GetInfo().accessible);
    EXPECT_EQ(resolver->Left(), 1u) << "and asked for no proxy change";
    EXPECT_EQ(bench.store->Count("ChangeConnectionParams"), 1u);
}

TEST(SchedulerReconfigurationTest, ALogLineShowsWhatChangedWithTheKeysMasked)
{
    LogCapture log("ObjectScheduler", LogLevel::Info);
    SchedulerBench bench;
    bench.store->SetConnectionParams({{"provider", "aws"}, {"serverAccessKeyId", "AKIAOLDKEY0001"}});
    bench.Start();
    bench.face->ChangeConnectionParams({{"provider", "aws"},
                                        {"serverAccessKeyId", "AKIANEWKEY0002"},
                                        {"serverSecretKey", "topsecret"},
                                        {"bucketName", "other"}});
    EXPECT_EQ(log.Count("ObjectStore has been reconfigured to: provider(aws), region(), bucketName(other) "
                        "***changed***, serverAccessKeyId(" +
                        MaskAccessKey("AKIANEWKEY0002") + ") ***changed***, serverSecretKey(xxx) ***changed***"),
              1u)
        << log.All();
    EXPECT_EQ(log.Count("topsecret"), 0u);
    EXPECT_EQ(bench.store->ChangedParams().size(), 4u);
    EXPECT_EQ(ObjectStoreScheduler::GetObjectStoreEndpoint({{"protocol", "x"}, {"endpoint", "a"}, {"endpoint", "b"}}),
              "x://b");
    EXPECT_EQ(ObjectStoreScheduler::GetObjectStoreEndpoint({}), "://");
    std::string out = "unchanged";
    EXPECT_FALSE(ObjectStoreScheduler::TryGetObjectStoreParam({{"a", "1"}}, "b", &out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(ObjectStoreScheduler::TryGetObjectStoreParam({{"a", "1"}, {"", "e"}, {"", "f"}}, "", &out));
    EXPECT_EQ(out, "e");
}

} // namespace
