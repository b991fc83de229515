// A small auto-reset event: Set wakes one waiter; a timed wait that sees the event consumes it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class SynchronizationEvent
{
public:
    // Under the mutex: if the flag is clear, set it and wake one waiter.
    void Set()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_signalled.load())
        {
            m_signalled.store(true);
            m_condition.notify_one();
        }
    }

    // Waits until the event is set or `timeout` has passed on the steady clock. Returns true (and
    // clears the event) when it was set.
    bool WaitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool set = m_condition.wait_for(lock, timeout, [this] { return m_signalled.load(); });
        if (set)
            m_signalled.store(false);
        return set;
    }

    // Waits until the event is set, then clears it.
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait(lock, [this] { return m_signalled.load(); });
        m_signalled.store(false);
    }

    // Lock-free peek at the flag.
    bool IsSet() const { return m_signalled.load(); }

private:
    std::mutex m_mutex;
    std::atomic<bool> m_signalled{false};
    std::condition_variable m_condition;
};
