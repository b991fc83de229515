#include "FileSystem/Client/OpTimeoutManager.h"

#include <algorithm>
#include <mutex>

OpTimeoutManager::OpTimeoutManager(int64_t timeoutMs, Clock clock)
    : m_timeoutMs(timeoutMs), m_checkIntervalMs(std::max<int64_t>(timeoutMs / 4, 1)), m_clock(std::move(clock))
{
}

OpTimeoutManager::~OpTimeoutManager()
{
    Disable();
}

void OpTimeoutManager::Enable()
{
    std::lock_guard<SpinLock> lock(m_lock);
    if (m_enabled.load(std::memory_order_relaxed))
        return;
    m_operations.clear();
    m_enabled.store(true, std::memory_order_release);
}

void OpTimeoutManager::Disable()
{
    std::lock_guard<SpinLock> lock(m_lock);
    if (!m_enabled.load(std::memory_order_relaxed))
        return;
    m_enabled.store(false, std::memory_order_release);
    CheckTimedoutOpsUnsafe(Now());
    for (const auto& operation : m_operations)
        operation->inList = false;
    m_operations.clear();
}

std::optional<OpTimeoutManager::OpContext> OpTimeoutManager::StartOperation(Report report)
{
    if (!IsEnabled())
        return std::nullopt;
    const uint64_t id = m_lastOperationId.fetch_add(1, std::memory_order_relaxed) + 1;
    auto operation = std::make_shared<Operation>(Operation{m_timeoutMs, id, {}, std::move(report), {}, false});
    {
        std::lock_guard<SpinLock> lock(m_lock);
        if (!m_enabled.load(std::memory_order_relaxed))
            return std::nullopt;
        // Read under the lock, so that the list stays in the order of the start times.
        operation->start = Now();
        operation->position = m_operations.insert(m_operations.end(), operation);
        operation->inList = true;
    }
    OperationsChanged();
    return std::optional<OpContext>(std::in_place, std::move(operation), this);
}

void OpTimeoutManager::OpFinished(Operation* operation)
{
    {
        std::lock_guard<SpinLock> lock(m_lock);
        if (operation->inList)
        {
            operation->inList = false;
            // Erasing destroys the list's reference; the context still holds the operation.
            m_operations.erase(operation->position);
        }
    }
    OperationsChanged();
}

OpTimeoutManager::OpContext::~OpContext()
{
    if (!m_operation)
        return;
    m_manager->OpFinished(m_operation.get());
    const int64_t elapsed = ElapsedMs(m_operation->start, m_manager->Now());
    if (elapsed >= m_operation->timeoutMs && m_operation->report)
        m_operation->report(m_operation->id, elapsed, EXIT);
}

void OpTimeoutManager::OperationsChanged()
{
    const TimePoint now = Now();
    if (ElapsedMs(m_lastCheck.load(std::memory_order_acquire), now) < m_checkIntervalMs)
        return;
    if (m_checkRunning.exchange(true, std::memory_order_acq_rel))
        return;
    std::lock_guard<SpinLock> lock(m_lock);
    CheckTimedoutOpsUnsafe(now);
    m_lastCheck.store(now, std::memory_order_release);
    m_checkRunning.store(false, std::memory_order_release);
}

void OpTimeoutManager::CheckTimedoutOpsUnsafe(TimePoint now)
{
    while (!m_operations.empty())
    {
        const std::shared_ptr<Operation> oldest = m_operations.front();
        const int64_t elapsed = ElapsedMs(oldest->start, now);
        // Later operations started later and share the time-out: none of them is overdue either.
        if (elapsed < oldest->timeoutMs)
            return;
        if (oldest->report)
            oldest->report(oldest->id, elapsed, CHECK_TIMEOUT);
        oldest->inList = false;
        m_operations.pop_front();
    }
}
