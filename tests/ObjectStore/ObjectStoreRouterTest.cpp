// The router over four scripted stores (health period 20 ms): the choice of store per read and its
// fall-back, the connection states, the fan-out of configuration calls per policy, the remote cache
// configuration and the statistics.

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "Actors/ActorFace.h"
#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "ObjectStore/ObjectStoreRouter/ObjectStoreRouter.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScriptedObjectStore.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
using BucketFace = ActorFace<BlockingCall, ObjectStore>;
using UrlFace = ActorFace<BlockingCall, HttpObjectStore>;
using ConfigFace = ActorFace<BlockingCall, ObjectStoreConfig, RemoteCacheControl, RouterStatsProvider>;

const RemoteCacheConfiguration CACHE("https://cache.local:8443");

// The four stores, as the factories made them, and what each was built with.
struct Stores
{
    std::mutex mutex;
    std::vector<ScriptedObjectStore*> made;
    std::vector<std::optional<RemoteCacheConfiguration>> configurations;
    // Scripts applied to each store as it is made: direct, cache, HTTP direct, HTTP cache.
    std::function<void(size_t, ScriptedObjectStore&)> script;

    ScriptedObjectStore& operator[](size_t i)
    {
        std::lock_guard lock(mutex);
        return *made.at(i);
    }
};
constexpr size_t DIRECT = 0, CACHE_STORE = 1, HTTP_DIRECT = 2, HTTP_CACHE = 3;

class RouterHarness
{
public:
    explicit RouterHarness(std::optional<RemoteCacheConfiguration> start,
                           std::function<void(size_t, ScriptedObjectStore&)> script = nullptr)
    {
        stores.script = std::move(script);
        auto factory = [this](const std::optional<RemoteCacheConfiguration>& configuration) -> Actor*
        {
            auto* store = new ScriptedObjectStore;
            std::lock_guard lock(stores.mutex);
            const size_t index = stores.made.size();
            stores.made.push_back(store);
            stores.configurations.push_back(configuration);
            store->SetObject("k", index == DIRECT ? "direct" : "cache!");
            store->SetObject("http://origin/o", index == HTTP_DIRECT ? "direct" : "cache!");
            if (stores.script)
                stores.script(index, *store);
            return store;
        };
        router = system.CreateActorOf("ObjectStore",
                                      [=] {
                                          return new ObjectStoreRouter(factory, factory, start, "bucket", "prefix",
                                                                       std::chrono::milliseconds(20));
                                      });
        bucket = std::make_unique<BucketFace>(router);
        url = std::make_unique<UrlFace>(router);
        config = std::make_unique<ConfigFace>(router);
        // Answered after the start, which made the four stores.
        config->GetStats();
    }
    ~RouterHarness()
    {
        bucket.reset();
        url.reset();
        config.reset();
        system.Destroy(30);
    }

    // Waits until `store` has been probed `count` times: the check before the last has then ended.
    void WaitProbes(size_t store, size_t count) { ASSERT_TRUE(stores[store].WaitCalls("BucketExists", count)); }

    Stores stores;
    ActorSystem system;
    std::shared_ptr<ActorRefBase> router;
    std::unique_ptr<BucketFace> bucket;
    std::unique_ptr<UrlFace> url;
    std::unique_ptr<ConfigFace> config;
};
} // namespace

TEST(ObjectStoreRouterTest, ReadsGoWhereTheStatesAndPolicySendThem)
{
    enum class Fails
    {
        No,
        WithStoreError,
        WithOtherError
    };
    struct Case
    {
        std::string what;
        bool startWithCache;
        bool directProbeFails;
        Fails cacheRead;
        bool remoteCacheOnly;
        bool byUrl;
        std::string expected; // the bytes read, or the failure's text
        RouterStoreStats stats;
    };
    const std::vector<Case> cases = {
        {"direct only", false, false, Fails::No, false, false, "direct", {1, 6, 0, 0, 0, 0, 0}},
        {"direct only, the direct probe failing",
         false,
         true,
         Fails::No,
         false,
         false,
         "Object store is not accessible.",
         {}},
        {"a URL read ignores the direct state", false, true, Fails::No, false, true, "direct", {1, 6, 0, 0, 0, 0, 0}},
        {"a healthy cache serves", true, false, Fails::No, false, false, "cache!", {0, 0, 1, 6, 0, 1, 0}},
        {"a URL read through the cache", true, false, Fails::No, false, true, "cache!", {0, 0, 1, 6, 0, 1, 0}},
        {"a failed cache read falls back",
         true,
         false,
         Fails::WithStoreError,
         false,
         false,
         "direct",
         {1, 6, 0, 0, 1, 0, 0}},
        {"no fall-back while the direct state is not Connected",
         true,
         true,
         Fails::WithStoreError,
         false,
         false,
         "Object store is not accessible.",
         {}},
        {"a URL read falls back whatever the direct state",
         true,
         true,
         Fails::WithStoreError,
         false,
         true,
         "direct",
         {1, 6, 0, 0, 1, 0, 0}},
        {"other failures pass without fall-back",
         true,
         false,
         Fails::WithOtherError,
         false,
         false,
         "not a store error",
         {}},
        {"cache-only reads never go direct",
         false,
         false,
         Fails::No,
         true,
         false,
         "Object store is not accessible.",
         {}},
        {"a failed cache-only read is the caller's",
         true,
         false,
         Fails::WithStoreError,
         true,
         true,
         "Object store is not accessible.",
         {}},
    };
    for (const Case& c : cases)
    {
        RouterHarness harness(c.startWithCache ? std::optional(CACHE) : std::nullopt,
                              [&](size_t index, ScriptedObjectStore& store)
                              {
                                  if (index == DIRECT && c.directProbeFails)
                                      store.FailAlways("BucketExists", Throw<ObjectStoreInaccessibleException>());
                                  if (index == CACHE_STORE || index == HTTP_CACHE)
                                      store.AnswerFromRemoteCache(true);
                                  const char* read = index == CACHE_STORE ? "GetObject" : "HttpGetObject";
                                  if (index == CACHE_STORE || index == HTTP_CACHE)
                                  {
                                      if (c.cacheRead == Fails::WithStoreError)
                                          store.FailAlways(read, Throw<ObjectStoreInaccessibleException>());
                                      if (c.cacheRead == Fails::WithOtherError)
                                          store.FailAlways(read, Throw<InvalidArgumentException>("not a store error"));
                                  }
                              });
        char memory[16];
        BasicMutableBuffer buffer(MemRange(memory, sizeof memory));
        GetObjectOptions options;
        options.remoteCacheOnly = c.remoteCacheOnly;
        bool served = false;
        options.servedFromCache = &served;
        std::string got;
        const std::string message = ThrownMessage(
            [&]
            {
                const MemRange range =
                    c.byUrl ? harness.url->GetObject("http://origin/o", std::nullopt, &buffer, 0, options)
                            : harness.bucket->GetObject("bucket", "k", &buffer, 0, options);
                got = range.ToString();
            });
        EXPECT_EQ(message == NOTHING_THROWN ? got : message, c.expected) << c.what;
        if (message == NOTHING_THROWN)
            EXPECT_EQ(served, c.expected == "cache!") << c.what;
        const RouterStats stats = harness.config->GetStats();
        EXPECT_EQ(c.byUrl ? stats.httpStore : stats.objectStore, c.stats) << c.what;
        EXPECT_EQ(c.byUrl ? stats.objectStore : stats.httpStore, RouterStoreStats()) << c.what;
        if (c.remoteCacheOnly)
            EXPECT_EQ(harness.stores[c.byUrl ? HTTP_DIRECT : DIRECT].Count(c.byUrl ? "HttpGetObject" : "GetObject"), 0u)
                << c.what;
    }
}

TEST(ObjectStoreRouterTest, ProbesSetTheStatesAndLogEachChangeOnce)
{
    LogCapture capture("ObjectStore", LogLevel::Debug);
    RouterHarness harness(CACHE,
                          [](size_t index, ScriptedObjectStore& store)
                          {
                              if (index == CACHE_STORE)
                                  store.FailNext("BucketExists", Throw<ObjectStoreInaccessibleException>(), 2);
                              if (index == DIRECT)
                                  store.bucketExists = false; // an answer, even false, is Connected
                          });
    harness.WaitProbes(CACHE_STORE, 4);
    EXPECT_EQ(capture.Count("Started with policy: PreferCache", LogLevel::Info), 1u) << capture.All();
    EXPECT_EQ(capture.Count("Direct connection established", LogLevel::Notice), 1u) << capture.All();
    EXPECT_EQ(capture.Count("Cache connection lost", LogLevel::Warning), 1u) << capture.All();
    EXPECT_EQ(capture.Count("Cache connection established", LogLevel::Notice), 1u) << capture.All();
    EXPECT_EQ(harness.stores[HTTP_DIRECT].Count("BucketExists") + harness.stores[HTTP_CACHE].Count("BucketExists"), 0u)
        << "the HTTP stores are never probed";

    // Three direct reads of 100, 200 and 300 bytes are counted as such.
    RouterHarness direct(std::nullopt,
                         [](size_t, ScriptedObjectStore& store)
                         {
                             store.SetObject("a", std::string(100, 'a'));
                             store.SetObject("b", std::string(200, 'b'));
                             store.SetObject("c", std::string(300, 'c'));
                         });
    std::string memory(300, 0);
    BasicMutableBuffer buffer(MemRange(memory.data(), memory.size()));
    for (const char* key : {"a", "b", "c"})
        direct.bucket->GetObject("bucket", key, &buffer, 0, {});
    EXPECT_EQ(direct.config->GetStats().objectStore, (RouterStoreStats{3, 600, 0, 0, 0, 0, 0}));
    EXPECT_EQ(direct.stores[DIRECT].Count("BucketExists") >= 1, true);
    EXPECT_EQ(direct.stores[CACHE_STORE].Count("BucketExists"), 0u) << "DirectOnly probes only the direct store";
}

TEST(ObjectStoreRouterTest, ConfigurationCallsReachThePolicysStoresAndTheCacheStoresCatchUp)
{
    LogCapture capture("ObjectStore", LogLevel::Debug);
    RouterHarness harness(std::nullopt);
    const ConnectionParams params = {{"proxy", ""}, {"region", "eu"}};
    harness.config->ChangeConnectionParams(params);
    harness.config->ChangeConcurrency({7, 3});
    harness.config->ResetConnections();
    for (size_t i : {DIRECT, HTTP_DIRECT})
        EXPECT_EQ(harness.stores[i].Count("ChangeConcurrency") + harness.stores[i].Count("ResetConnections") +
                      harness.stores[i].Count("ChangeConnectionParams"),
                  3u);
    for (size_t i : {CACHE_STORE, HTTP_CACHE})
        EXPECT_EQ(harness.stores[i].Calls().size(), 0u) << "DirectOnly leaves the cache stores alone";
    EXPECT_EQ(harness.stores.configurations[CACHE_STORE], std::nullopt);

    harness.config->ChangedRemoteCacheConfiguration(CACHE);
    for (size_t i : {CACHE_STORE, HTTP_CACHE})
    {
        std::vector<std::string> operations;
        for (const auto& call : harness.stores[i].Calls())
            operations.push_back(call.operation);
        EXPECT_EQ(operations, (std::vector<std::string>{"ChangedRemoteCacheConfiguration", "ChangeConnectionParams",
                                                        "ChangeConcurrency"}))
            << "the last parameters and concurrency reach the cache stores when the policy turns PreferCache";
        EXPECT_EQ(harness.stores[i].ChangedParams(), params);
    }
    EXPECT_EQ(capture.Count("Changed policy to: PreferCache", LogLevel::Info), 1u);
    harness.config->ChangedRemoteCacheConfiguration(RemoteCacheConfiguration("cache2:80"));
    EXPECT_EQ(capture.Count("Changed policy to:"), 1u) << "a new location keeps the policy";
    harness.config->ResetConnections();
    for (size_t i : {DIRECT, CACHE_STORE, HTTP_DIRECT, HTTP_CACHE})
        EXPECT_EQ(harness.stores[i].Count("ResetConnections"), i == DIRECT || i == HTTP_DIRECT ? 2u : 1u);

    // Everything but the reads goes to the direct stores, also under PreferCache.
    EXPECT_EQ(harness.bucket->GetStoreType(), ObjectStore::S3);
    harness.bucket->PutObject("bucket", "new", MemRange("x", 1), ObjectStoreRetryStrategy::NoRetry);
    EXPECT_EQ(harness.bucket->HeadObject("bucket", "new").size, 1u);
    EXPECT_EQ(harness.url->HeadObject("http://origin/o").contentLength, 6u);
    EXPECT_EQ(harness.url->FetchHttpFileSize("http://origin/o").size, 6u);
    EXPECT_EQ(harness.stores[CACHE_STORE].HasObject("new"), false);
    EXPECT_EQ(
        harness.stores[HTTP_CACHE].Count("HttpHeadObject") + harness.stores[HTTP_CACHE].Count("FetchHttpFileSize"), 0u);

    harness.config->ChangedRemoteCacheConfiguration(std::nullopt);
    EXPECT_EQ(capture.Count("Changed policy to: DirectOnly", LogLevel::Info), 1u);
}

TEST(ObjectStoreRouterTest, FanOutWaitsForEveryCallThenReportsTheFirstFailure)
{
    RouterHarness harness(CACHE,
                          [](size_t index, ScriptedObjectStore& store)
                          {
                              if (index == CACHE_STORE)
                                  store.Hold("ChangeConcurrency", true);
                              if (index == HTTP_DIRECT)
                                  store.FailAlways("ChangeConcurrency", Throw<ObjectStoreInaccessibleException>());
                          });
    auto call = std::async(std::launch::async,
                           [&] {
                               return ThrownMessage([&] { ConfigFace(harness.router).ChangeConcurrency({2, 2}); });
                           });
    ASSERT_TRUE(harness.stores[CACHE_STORE].WaitHeld("ChangeConcurrency", 1));
    ASSERT_TRUE(harness.stores[HTTP_CACHE].WaitCalls("ChangeConcurrency", 1));
    EXPECT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the router answers only when every store has";
    ExternCall(MessagePriority::Normal, harness.system.GetActorFor("ObjectStore.Cache"),
               &ScriptedObjectStoreControl::ReleaseAllHeld);
    EXPECT_EQ(call.get(), "Object store is not accessible.") << "a failed store is reported, not swallowed";
    for (size_t i : {DIRECT, CACHE_STORE, HTTP_DIRECT, HTTP_CACHE})
        EXPECT_EQ(harness.stores[i].Count("ChangeConcurrency"), 1u);
}

TEST(ObjectStoreRouterTest, StopLogsTheStatisticsAndStopsTheStores)
{
    LogCapture capture("ObjectStore", LogLevel::Debug);
    auto harness = std::make_unique<RouterHarness>(std::nullopt);
    char memory[8];
    BasicMutableBuffer buffer(MemRange(memory, sizeof memory));
    harness->bucket->GetObject("bucket", "k", &buffer, 0, {});
    harness->system.StopActor(harness->router, 30);
    EXPECT_EQ(capture.Count("Stopping. Stats - Direct GETs: 1, Cache GETs: 0, Cache GET fallbacks: 0"), 1u)
        << capture.All();
    EXPECT_EQ(capture.Count("Stopping. HTTP Stats - Direct GETs: 0, Cache GETs: 0, Cache GET fallbacks: 0"), 1u);
}
