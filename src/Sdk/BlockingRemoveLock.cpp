#include "Sdk/BlockingRemoveLock.h"

namespace VelorNativeSdk
{
bool BlockingRemoveLock::TryAcquire()
{
    uint32_t value = m_counter.load(std::memory_order_acquire);
    while (true)
    {
        if (value & REMOVING)
            return false;
        if (m_counter.compare_exchange_weak(value, value + 1, std::memory_order_acq_rel))
            return true;
    }
}

void BlockingRemoveLock::Release()
{
    const uint32_t before = m_counter.fetch_sub(1, std::memory_order_acq_rel);
    if (before == (REMOVING | 1u))
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_condition.notify_one();
    }
}

void BlockingRemoveLock::AwaitRemove()
{
    m_counter.fetch_or(REMOVING, std::memory_order_acq_rel);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_condition.wait(lock, [this] { return m_counter.load(std::memory_order_acquire) == REMOVING; });
}
} // namespace VelorNativeSdk
