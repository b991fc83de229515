#pragma once
// A one-byte spin lock with bounded exponential back-off, for sections of a few hundred nanoseconds.
// Not recursive. Usable with std::lock_guard / std::unique_lock.

#include <atomic>
#include <cstdint>

class SpinLock
{
public:
    void lock() noexcept
    {
        if (m_flag.exchange(1, std::memory_order_seq_cst) == 0)
            return;
        uint32_t delay = 2;
        for (;;)
        {
            while (m_flag.load(std::memory_order_relaxed) == 1)
            {
                // An empty busy wait the compiler keeps.
                for (uint32_t i = 0; i < delay; ++i)
                    std::atomic_signal_fence(std::memory_order_seq_cst);
            }
            if (m_flag.exchange(1, std::memory_order_seq_cst) == 0)
                return;
            if (delay < 64)
                delay *= 2;
        }
    }

    void unlock() noexcept { m_flag.store(0, std::memory_order_release); }

private:
    std::atomic<uint8_t> m_flag{0};
};
