// The scheduler's operations over the in-memory store, their statistics, failure logs and debug point.

#include <gtest/gtest.h>

#include "ObjectStore/ObjectStoreLibrary.h"
#include "ObjectStore/SchedulerFixture.h"
#include "TestSupport/ArmedDebugPoint.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

namespace
{

using namespace SchedulerTest;

TEST(SchedulerOperationsTest, OverTheInMemoryStoreResultsAndErrorsPassUnchanged)
{
    LogCapture log("ObjectScheduler", LogLevel::Error);
    SchedulerBench bench({{{"RetryTimeout", 1u}}});
    auto memory = bench.system.CreateActorOf("Memory", [] { return new MemObjectStore("bucket"); });
    bench.Start(memory);
    ObjectStore& store = bench.Objects();

    EXPECT_EQ(store.GetStoreType(), ObjectStore::Memory);
    EXPECT_TRUE(store.BucketExists("bucket", "prefix"));
    for (int i = 0; i < 30; ++i)
        bench.Put("p/" + std::to_string(100 + i), std::string(i, 'x'));
    EXPECT_EQ(bench.Get("p/105", 10), "xxxxx");
    EXPECT_EQ(store.HeadObject("bucket", "p/107").size, 7u);

    ListObjectsContext context;
    EXPECT_EQ(store.ListObjects("bucket", "p/", &context).size(), 25u);
    EXPECT_TRUE(context.truncated);
    EXPECT_EQ(store.ListObjects("bucket", "p/", &context).size(), 5u);
    EXPECT_FALSE(context.truncated);

    store.DeleteObject("bucket", "p/100");
    EXPECT_EQ(ThrownMessage([&] { store.HeadObject("bucket", "p/100"); }), "Object not found!");
    EXPECT_EQ(store.ConstructBucketName("Team", "ABC"), "team-abc");

    const ObjectStorePerformance performance = bench.face->GetPerformance();
    EXPECT_EQ(performance.putObject.requests, 30u);
    EXPECT_EQ(performance.totalPutBytes, 435u);
    EXPECT_EQ(performance.getObject.requests, 1u);
    EXPECT_EQ(performance.totalGetBytes, 5u);
    EXPECT_EQ(performance.listObjects.requests, 2u);
    EXPECT_EQ(performance.totalListEntries, 30u);
    EXPECT_EQ(performance.deleteObject.requests, 1u);
    // Every throttled call was timed: all latencies land in bands (0 ms here, under the test clock).
    uint64_t timed = 0;
    for (const uint64_t count : performance.putObject.latencies.GetCounts())
        timed += count;
    EXPECT_EQ(timed, 30u);
    EXPECT_EQ(performance.putObject.latencies.GetBounds().size(), 15u);

    // A bucket that still holds objects is retriable by its flag: retried until the time-out, logged
    // once, and held against the connection as the policy says; the idle probe brings the store back.
    EXPECT_EQ(ThrownMessage([&] { store.DeleteBucket("bucket", ""); }), "Bucket is not empty!");
    EXPECT_EQ(log.Count("Operation DeleteBucket raised: Bucket is not empty!"), 1u) << log.All();
    EXPECT_FALSE(bench.face->GetInfo().accessible);
    bench.clock->Advance(std::chrono::hours(2));
    bench.face->Ping();
    EXPECT_TRUE(bench.face->GetInfo().accessible);
    store.EmptyBucket("bucket");
    store.DeleteBucket("bucket", "");
    EXPECT_FALSE(store.BucketExists("bucket", ""));
    store.CreateBucket("bucket", "");
    EXPECT_TRUE(store.BucketExists("bucket", ""));
}

TEST(SchedulerOperationsTest, UnexpectedFailuresAreLoggedWithTheirDetailedText)
{
    LogCapture log("ObjectScheduler", LogLevel::Error);
    SchedulerBench bench;
    bench.Start();
    bench.store->FailNext("PutObject", [] { VELOR_THROW(std::logic_error("broken")); });
    EXPECT_EQ(ThrownMessage([&] { bench.Put("k", "v", ObjectStoreRetryStrategy::NoRetry); }), "broken");
    EXPECT_EQ(log.Count("PutObject for k raised an unexpected exception: "), 1u) << log.All();
    EXPECT_EQ(bench.face->GetPerformance().putObject.failed, 1u);
    EXPECT_TRUE(bench.face->GetInfo().accessible) << "a single attempt's failure is not reported";

    // With retries, a failure that is no store error is not retried but does count against the store.
    bench.store->FailNext("EmptyBucket", [] { VELOR_THROW(std::logic_error("out of order")); });
    EXPECT_EQ(ThrownMessage([&] { bench.Objects().EmptyBucket("b1"); }), "out of order");
    EXPECT_EQ(log.Count("EmptyBucket for b1 raised an unexpected exception: "), 1u) << log.All();
    EXPECT_EQ(bench.store->Count("EmptyBucket"), 1u);
    EXPECT_FALSE(bench.face->GetInfo().accessible);
}

TEST(SchedulerOperationsTest, TheArmedPutPointFailsBeforeAnythingIsCounted)
{
    InitObjectStoreLibrary();
    SchedulerBench bench;
    bench.Start();
    {
        ArmedDebugPoint point("ObjectStoreScheduler.PutObject", "RaiseObjectStoreInjectedException");
        EXPECT_EQ(ThrownMessage([&] { bench.Put("k", "v"); }), "Injected failure!");
    }
    EXPECT_EQ(bench.store->Count("PutObject"), 0u);
    const ObjectStorePerformance performance = bench.face->GetPerformance();
    EXPECT_EQ(performance.putObject.failed + performance.putObject.scheduled, 0u);
    bench.Put("k", "v");
    EXPECT_EQ(bench.store->GetObjectBytes("k"), "v");
}

TEST(SchedulerOperationsTest, ConfigurationCallsReachTheBackEnd)
{
    SchedulerBench bench;
    bench.store->SetConnectionParams({{"endpoint", "e"}});
    bench.store->routerStats.httpStore.cacheHits = 7;
    bench.Start();
    EXPECT_EQ(bench.face->GetConnectionParams(), (ConnectionParams{{"endpoint", "e"}}));
    EXPECT_EQ(bench.face->GetStats().httpStore.cacheHits, 7u);
    bench.face->ChangedRemoteCacheConfiguration(RemoteCacheConfiguration("https://cache:8443"));
    EXPECT_EQ(bench.store->Count("ChangedRemoteCacheConfiguration"), 1u);
    EXPECT_TRUE(RemoteCacheConfiguration("https://cache").isHttps);
    EXPECT_FALSE(RemoteCacheConfiguration("http://cache").isHttps);
    bench.face->SetMaxRetryTime(5);
}

} // namespace
