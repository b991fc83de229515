#include "ObjectStore/ObjectStoreScheduler/TimeoutRetryStrategy.h"

#include <array>

uint64_t NextOperationId(OperationKind kind)
{
    static std::array<std::atomic<uint64_t>, static_cast<size_t>(OperationKind::Count)> counters{};
    return ++counters[static_cast<size_t>(kind)];
}

TimeoutRetryStrategy::TimeoutRetryStrategy(int64_t maxRetryTimeMs,
                                           std::shared_ptr<ObjectStore::ErrorRetryPolicy> policy,
                                           std::shared_ptr<const SchedulerClock> clock)
    : m_policy(std::move(policy)), m_clock(std::move(clock)), m_maxRetryTimeMs(maxRetryTimeMs)
{
}

bool TimeoutRetryStrategy::ShouldRetry(const ObjectStoreException& e, uint64_t operationId,
                                       std::optional<TimePoint>* firstRetry, int attemptedRetries) const
{
    if (!m_enabled || !m_policy->IsRetriable(e) || m_maxRetryTimeMs == 0)
        return false;
    const TimePoint now = m_clock->Now();
    if (attemptedRetries == 0)
    {
        *firstRetry = m_clock->Now();
        LOG_DEBUG(m_logger, "Op ", operationId, ": First retry");
    }
    else if (!*firstRetry ||
             std::chrono::duration_cast<std::chrono::milliseconds>(now - **firstRetry).count() >= m_maxRetryTimeMs)
    {
        LOG_DEBUG(m_logger, "Op ", operationId, ": Timeout | attemptedRetries=", attemptedRetries);
        return false;
    }
    LOG_DEBUG(m_logger, "Op ", operationId, ": attemptedRetries=", attemptedRetries, ". Retrying...");
    return true;
}

int TimeoutRetryStrategy::CalculateDelayBeforeNextRetry(const std::optional<TimePoint>& firstRetry,
                                                        int attemptedRetries) const
{
    if (attemptedRetries <= 0)
        return 0;
    int64_t delay = MAX_DELAY_MS;
    // 25 x 2^9 = 12800 passes the cap, so larger shifts need not be formed.
    if (attemptedRetries <= 10)
        delay = std::min<int64_t>(static_cast<int64_t>(BASE_DELAY_MS) << (attemptedRetries - 1), MAX_DELAY_MS);
    const int64_t elapsed =
        firstRetry ? std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->Now() - *firstRetry).count() : 0;
    if (m_maxRetryTimeMs >= elapsed + delay)
        return static_cast<int>(delay);
    if (m_maxRetryTimeMs < elapsed)
        return 0;
    return static_cast<int>(m_maxRetryTimeMs - elapsed);
}
