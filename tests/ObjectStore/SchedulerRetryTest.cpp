// The scheduler's retry loop and operation wrapper: the back-off schedule under an injected clock, and
// how each failure ends under each policy and retry choice.

#include <gtest/gtest.h>

#include "ObjectStore/SchedulerFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

namespace
{

using namespace SchedulerTest;

TEST(SchedulerRetryTest, OneSecondOfRetriesWaitsTheCappedDoublingsThenTimesOut)
{
    LogCapture retryLog("TimeoutRetryStrategy", LogLevel::Debug);
    SchedulerBench bench({{{"RetryTimeout", 1u}}});
    bench.Start();
    bench.store->FailAlways("GetObject", Throw<ObjectStoreInaccessibleException>());

    EXPECT_EQ(ThrownMessage([&] { bench.Get("k", 8); }), "Object store is not accessible.");
    EXPECT_EQ(bench.clock->Waits(), (std::vector<int64_t>{0, 25, 50, 100, 200, 400, 225}));
    EXPECT_EQ(bench.store->Count("GetObject"), 8u);
    EXPECT_EQ(retryLog.Count("First retry"), 1u);
    EXPECT_EQ(retryLog.Count(": Timeout | attemptedRetries=7"), 1u) << retryLog.All();
    EXPECT_EQ(retryLog.Count(". Retrying..."), 7u);
    EXPECT_EQ(retryLog.Count("GetObject opID "), 14u); // "raised" and "retrying after" per retry
    const ObjectStorePerformance performance = bench.face->GetPerformance();
    EXPECT_EQ(performance.getObject.failed, 8u); // seven retried failures and the final one
    EXPECT_EQ(performance.getObject.requests, 0u);
    EXPECT_EQ(performance.getObject.scheduled, 0u);
}

TEST(SchedulerRetryTest, DelaysStayWithinTheCapAndTheTimeLeft)
{
    const auto clock = std::make_shared<FakeClock>();
    TimeoutRetryStrategy strategy(3600000, std::make_shared<ObjectStore::RetryAllErrors>(), clock);
    const std::optional<SchedulerClock::TimePoint> first = clock->Now();
    std::vector<int> delays;
    for (int n = 0; n <= 13; ++n)
        delays.push_back(strategy.CalculateDelayBeforeNextRetry(first, n));
    EXPECT_EQ(delays, (std::vector<int>{0, 25, 50, 100, 200, 400, 800, 1600, 3200, 6400, 10000, 10000, 10000, 10000}));
    EXPECT_EQ(strategy.CalculateDelayBeforeNextRetry(first, 1000000), 10000);

    clock->Advance(std::chrono::milliseconds(3599990));
    EXPECT_EQ(strategy.CalculateDelayBeforeNextRetry(first, 5), 10);
    clock->Advance(std::chrono::milliseconds(20));
    EXPECT_EQ(strategy.CalculateDelayBeforeNextRetry(first, 5), 0);

    // No time limit, or a disabled strategy, retries nothing; the first accepted failure starts the clock.
    std::optional<SchedulerClock::TimePoint> firstRetry;
    strategy.SetMaxRetryTime(0);
    EXPECT_FALSE(strategy.ShouldRetry(ObjectStoreException("x"), 1, &firstRetry, 0));
    strategy.SetMaxRetryTime(1000);
    strategy.SetEnabled(false);
    EXPECT_FALSE(strategy.ShouldRetry(ObjectStoreException("x"), 1, &firstRetry, 0));
    strategy.SetEnabled(true);
    EXPECT_TRUE(strategy.ShouldRetry(ObjectStoreException("x"), 1, &firstRetry, 0));
    EXPECT_EQ(firstRetry, clock->Now());
}

// One row: how an operation ends when the back end fails with `failure` (once, or always).
struct Row
{
    const char* name;
    std::function<void()> failure;
    bool always;
    bool retryAll;
    ObjectStoreRetryStrategy choice;
    // Expected:
    size_t attempts;
    std::string text; // the exception's text, empty for success
    uint64_t requests;
    uint64_t failed;
    uint64_t canceled;
    bool accessibleAfter;
};

TEST(SchedulerRetryTest, ExceptionPolicyAndRetryChoiceTable)
{
    const auto reset = Throw<ObjectStoreConnectionResetException>();
    const auto cancel = Throw<ObjectStoreOperationCancelledException>();
    const auto notFound = Throw<ObjectNotFoundException>();
    const auto noBucket = Throw<BucketNotFoundException>();
    const auto http404 = [] { VELOR_THROW(HttpStoreClientException("https://h/o?s=1", "GET", 404, {}, "", "")); };
    const auto http503 = [] { VELOR_THROW(HttpStoreClientException("https://h/o?s=1", "GET", 503, {}, "", "")); };
    const auto retry = ObjectStoreRetryStrategy::RetryUntilTimeout;
    const auto once = ObjectStoreRetryStrategy::NoRetry;
    const std::string timedOut = "Bucket not found!";

    const std::vector<Row> rows = {
        // A connection reset is re-issued at once while retrying, whatever the policy.
        {"reset once, retry", reset, false, false, retry, 2, "", 1, 0, 0, true},
        {"reset once, one attempt", reset, false, false, once, 1, "Connection was reset, retrying on new connection.",
         0, 1, 0, true},
        // A cancellation is never retried and does not move the state.
        {"cancel, retry", cancel, true, true, retry, 1, "Operation was cancelled!", 0, 0, 1, true},
        // Not retriable by its flag: one attempt under RetryOnly, and not held against the connection.
        {"not found, only retriable", notFound, true, false, retry, 1, "Object not found!", 0, 1, 0, true},
        {"not found, all", notFound, true, true, retry, 8, "Object not found!", 0, 8, 0, false},
        {"not found, all, one attempt", notFound, true, true, once, 1, "Object not found!", 0, 1, 0, true},
        {"missing bucket, only retriable", noBucket, true, false, retry, 8, timedOut, 0, 8, 0, false},
        {"missing bucket once, recovers", noBucket, false, false, retry, 2, "", 1, 1, 0, true},
        {"missing bucket, one attempt", noBucket, true, false, once, 1, timedOut, 0, 1, 0, true},
        // HTTP failures are retried by their flag but never held against the connection.
        {"http 404, only retriable", http404, true, false, retry, 1, "HTTP failure:", 0, 1, 0, true},
        {"http 503, only retriable", http503, true, false, retry, 8, "HTTP failure:", 0, 8, 0, true},
        {"http 404, all", http404, true, true, retry, 8, "HTTP failure:", 0, 8, 0, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        BenchOptions options;
        options.settings = {{"RetryTimeout", 1u}};
        if (row.retryAll)
            options.policy = std::make_shared<ObjectStore::RetryAllErrors>();
        // The subscriber outlives the scheduler, which may report to it until it is gone.
        Recorder<unsigned int> limits;
        SchedulerBench bench(options);
        bench.Start();
        bench.store->SetObject("k", "value");
        if (row.always)
            bench.store->FailAlways("GetObject", row.failure);
        else
            bench.store->FailNext("GetObject", row.failure);
        bench.face->RegisterForGetLimitChange(MakeExternalMethodEventHandler(&limits, &Recorder<unsigned int>::Record));
        limits.Clear();

        const std::string thrown = ThrownMessage([&] { EXPECT_EQ(bench.Get("k", 5, row.choice), "value"); });
        if (row.text.empty())
        {
            EXPECT_EQ(thrown, NOTHING_THROWN);
        }
        else
        {
            EXPECT_EQ(thrown.substr(0, row.text.size()), row.text);
        }
        EXPECT_EQ(bench.store->Count("GetObject"), row.attempts);
        const ObjectStorePerformance performance = bench.face->GetPerformance();
        EXPECT_EQ(performance.getObject.requests, row.requests);
        EXPECT_EQ(performance.getObject.failed, row.failed);
        EXPECT_EQ(performance.getObject.canceled, row.canceled);
        EXPECT_EQ(performance.totalGetBytes, row.requests * 5);
        EXPECT_EQ(bench.face->GetInfo().accessible, row.accessibleAfter);
        // Every failure the completion callback hears halves the window (32, 16, ... 1); while the store is
        // reachable the subscribers hear each new limit, and a loss reports 0.
        if (row.accessibleAfter && row.canceled == 0)
        {
            EXPECT_EQ(limits.Values().size(), std::min<uint64_t>(row.failed, 5));
        }
        if (!row.accessibleAfter)
        {
            ASSERT_FALSE(limits.Values().empty());
            EXPECT_EQ(limits.Values().back(), 0u);
        }
    }
}

TEST(SchedulerRetryTest, AFailingRetriedOperationCallsItsCompletionPerRetryThenOnceAtTheEnd)
{
    Recorder<unsigned int> limits;
    SchedulerBench bench({{{"RetryTimeout", 60u}}});
    bench.Start();
    bench.store->FailNext("PutObject", Throw<ObjectStoreInaccessibleException>(), 3);
    bench.face->RegisterForPutLimitChange(MakeExternalMethodEventHandler(&limits, &Recorder<unsigned int>::Record));
    bench.Put("k", "bytes");
    // 32 -> 16 -> 8 -> 4 on the three retried failures; the success adds 0.1, below the next whole step.
    EXPECT_EQ(limits.Values(), (std::vector<unsigned int>{32, 16, 8, 4}));
    const ObjectStorePerformance performance = bench.face->GetPerformance();
    EXPECT_EQ(performance.putObject.failed, 3u);
    EXPECT_EQ(performance.putObject.requests, 1u);
    EXPECT_EQ(performance.totalPutBytes, 5u);
    EXPECT_EQ(bench.clock->Waits(), (std::vector<int64_t>{0, 25, 50}));
    EXPECT_TRUE(bench.face->GetInfo().accessible);
}

} // namespace
