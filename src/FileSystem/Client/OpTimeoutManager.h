#pragma once
// OpTimeoutManager: watches the facade's running operations against the I/O time-out and reports the ones
// that run past it. It never cancels or fails anything, and has no thread or timer of its own: the check
// runs inside the threads that start and end operations, at most once per check interval over all of
// them, and once more when the manager is disabled.
//
//   StartOperation(report) -> OpContext   the operation is listed (oldest first) until its context ends
//   check (start, end, Disable)           walks the list from the oldest; each overdue operation is
//                                         reported once with "checkTimeout" and leaves the list; the walk
//                                         stops at the first operation that is not overdue
//   end of the context                    the operation leaves the list; when it ran for at least the
//                                         time-out it is reported with "exit" (also after a check reported
//                                         it, or after Disable forgot it)
//
// The check interval is the time-out / 4, at least 1 ms. A manager is created disabled; a disabled
// manager lists nothing and StartOperation returns no context (and draws no id). Elapsed times are whole
// milliseconds of the manager's steady clock (std::chrono::steady_clock unless one is injected).
//
// Thread-safety: any number of threads start and end operations. A spin lock guards the list, each
// operation's place in it and the enabled flag's changes; "checkTimeout" reports run under it (a report
// must not throw and must not start or end an operation), "exit" reports outside it. A context holds a
// plain pointer to its manager: every context ends before the manager is destroyed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "Common/Utils/SpinLock.h"

class OpTimeoutManager
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;
    // (operation id, elapsed milliseconds, check point)
    using Report = std::function<void(uint64_t, int64_t, const std::string&)>;

    static constexpr const char* CHECK_TIMEOUT = "checkTimeout";
    static constexpr const char* EXIT = "exit";

    struct Operation
    {
        int64_t timeoutMs;
        uint64_t id;
        TimePoint start;
        Report report;
        std::list<std::shared_ptr<Operation>>::iterator position;
        bool inList = false;
    };

    // The scope of one running operation; its end ends the operation.
    class OpContext
    {
    public:
        OpContext(std::shared_ptr<Operation> operation, OpTimeoutManager* manager)
            : m_operation(std::move(operation)), m_manager(manager)
        {
        }
        // The moved-from context ends nothing.
        OpContext(OpContext&& other) noexcept = default;
        ~OpContext();
        OpContext(const OpContext&) = delete;
        OpContext& operator=(const OpContext&) = delete;
        OpContext& operator=(OpContext&&) = delete;

        uint64_t GetId() const { return m_operation->id; }
        TimePoint GetStart() const { return m_operation->start; }

    private:
        std::shared_ptr<Operation> m_operation;
        OpTimeoutManager* m_manager;
    };

    explicit OpTimeoutManager(int64_t timeoutMs, Clock clock = {});
    ~OpTimeoutManager();
    OpTimeoutManager(const OpTimeoutManager&) = delete;
    OpTimeoutManager& operator=(const OpTimeoutManager&) = delete;

    void Enable();
    // Reports the overdue operations one last time ("checkTimeout") and forgets the others.
    void Disable();
    bool IsEnabled() const { return m_enabled.load(std::memory_order_acquire); }

    // Empty when the manager is disabled.
    std::optional<OpContext> StartOperation(Report report);

    int64_t GetTimeout() const { return m_timeoutMs; }
    int64_t GetCheckInterval() const { return m_checkIntervalMs; }
    TimePoint Now() const { return m_clock ? m_clock() : std::chrono::steady_clock::now(); }

private:
    void OpFinished(Operation* operation);
    // Checks when the interval has passed since the last check and no other thread is checking.
    void OperationsChanged();
    // The caller holds the lock.
    void CheckTimedoutOpsUnsafe(TimePoint now);

    static int64_t ElapsedMs(TimePoint start, TimePoint now)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    }

    const int64_t m_timeoutMs;
    const int64_t m_checkIntervalMs;
    const Clock m_clock;
    std::atomic<bool> m_enabled{false};
    std::atomic<uint64_t> m_lastOperationId{0};
    std::atomic<bool> m_checkRunning{false};
    std::atomic<TimePoint> m_lastCheck{TimePoint{}};
    SpinLock m_lock;
    std::list<std::shared_ptr<Operation>> m_operations;
};
