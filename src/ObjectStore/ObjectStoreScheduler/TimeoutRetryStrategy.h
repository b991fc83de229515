#pragma once
// TimeoutRetryStrategy: the scheduler's retry loop. A failed back-end call is issued again after a capped
// exponential back-off until a time limit, counted from the call's first retry, has run out.
//
//   failure of an attempt                    what the loop does
//   ObjectStoreConnectionResetException      issue again at once: no wait, no count, no log, neither the
//                                            policy nor the time limit asked
//   ObjectStoreOperationCancelledException   rethrow (never retried)
//   other ObjectStoreException e             ShouldRetry(e) ? wait, then issue again : rethrow
//   anything else                            propagates unchanged
//
//   ShouldRetry: no while disabled, when the policy calls e not retriable, or with a maximum of 0; the
//   first failure of a call starts the clock and is always retried; a later one is refused ("Timeout")
//   once the maximum has passed since the first retry.
//
//   wait before retry n (n = retries already made): 0 for n = 0, else 25 ms x 2^(n-1) capped at 10000 ms,
//   cut to the time left before the limit (0 once it has passed). With a 1000 ms limit and a back end
//   that fails at once: 0, 25, 50, 100, 200, 400, 225, then "Timeout" after 7 retries.
//
// Debug lines of the strategy's logger "TimeoutRetryStrategy":
//   "Op <id>: First retry", "Op <id>: Timeout | attemptedRetries=<n>",
//   "Op <id>: attemptedRetries=<n>. Retrying...", "<name> opID <id> raised: <short text>",
//   "<name> opID <id> retrying after <ms>ms..."
//
// Every operation kind keeps its own process-wide id counter (OperationIds); the ids appear in log lines
// only. The strategy lives on the scheduler's actor; the loop runs on its coroutines, and a wait suspends
// only the waiting call. Waits happen outside exception handlers, so no suspended call holds a caught
// exception.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"
#include "ObjectStore/Interfaces/ErrorRetryPolicy.h"
#include "ObjectStore/Interfaces/ObjectStoreStats.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "ObjectStore/ObjectStoreScheduler/SchedulerClock.h"

// The operation kinds whose calls run through the retry loop, each with its own id counter.
enum class OperationKind : uint8_t
{
    BucketExists,
    CreateBucket,
    EmptyBucket,
    DeleteBucket,
    GetObject,
    PutObject,
    HeadObject,
    DeleteObject,
    ListObjects,
    HttpGetObject,
    HttpHeadObject,
    FetchHttpFileSize,
    Ping,
    Count,
};

// The next operation id of a kind (the first is 1), shared by every scheduler of the process.
uint64_t NextOperationId(OperationKind kind);

class TimeoutRetryStrategy
{
public:
    using TimePoint = SchedulerClock::TimePoint;

    static constexpr int32_t BASE_DELAY_MS = 25;
    static constexpr int32_t MAX_DELAY_MS = 10000;

    TimeoutRetryStrategy(int64_t maxRetryTimeMs, std::shared_ptr<ObjectStore::ErrorRetryPolicy> policy,
                         std::shared_ptr<const SchedulerClock> clock);

    bool ShouldRetry(const ObjectStoreException& e, uint64_t operationId, std::optional<TimePoint>* firstRetry,
                     int attemptedRetries) const;
    int CalculateDelayBeforeNextRetry(const std::optional<TimePoint>& firstRetry, int attemptedRetries) const;

    void SetMaxRetryTime(int64_t milliseconds) { m_maxRetryTimeMs = milliseconds; }
    int64_t GetMaxRetryTime() const { return m_maxRetryTimeMs; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

    // Runs `call` (one attempt) until it returns, or until its failure is not retried; `onRetriedFailure`
    // runs before every wait. `stats` (may be null) counts the attempt in progress (`active`) and every
    // retried failure (`failed`).
    template <class Call, class Callback>
    auto AwaitExecute(const char* name, OperationKind kind, OperationStats* stats, Call&& call,
                      Callback&& onRetriedFailure) const -> decltype(call())
    {
        const uint64_t id = NextOperationId(kind);
        std::optional<TimePoint> firstRetry;
        int attempted = 0;
        for (;;)
        {
            {
                ActiveAttempt active(stats);
                try
                {
                    return call();
                }
                catch (const ObjectStoreConnectionResetException&)
                {
                    continue;
                }
                catch (const ObjectStoreOperationCancelledException&)
                {
                    throw;
                }
                catch (const ObjectStoreException& e)
                {
                    if (!ShouldRetry(e, id, &firstRetry, attempted))
                        throw;
                    LOG_DEBUG(m_logger, name, " opID ", id, " raised: ", GetExceptionShortWhat(e));
                }
            }
            onRetriedFailure();
            const int delay = CalculateDelayBeforeNextRetry(firstRetry, attempted);
            LOG_DEBUG(m_logger, name, " opID ", id, " retrying after ", delay, "ms...");
            m_clock->Wait(delay);
            if (stats)
                ++stats->failed;
            ++attempted;
        }
    }

private:
    class ActiveAttempt
    {
    public:
        explicit ActiveAttempt(OperationStats* stats) : m_stats(stats)
        {
            if (m_stats)
                ++m_stats->active;
        }
        ~ActiveAttempt()
        {
            if (m_stats)
                --m_stats->active;
        }
        ActiveAttempt(const ActiveAttempt&) = delete;
        ActiveAttempt& operator=(const ActiveAttempt&) = delete;

    private:
        OperationStats* m_stats;
    };

    Logger m_logger{"TimeoutRetryStrategy"};
    std::shared_ptr<ObjectStore::ErrorRetryPolicy> m_policy;
    std::shared_ptr<const SchedulerClock> m_clock;
    int64_t m_maxRetryTimeMs;
    bool m_enabled = true;
};
