#pragma once
// A one-byte test-and-set lock for sections of a few instructions without calls into other code
// (mailbox queues, the dispatcher's ready queue). Waiting spins with a back-off that doubles from 2 to
// 64 empty iterations between attempts.

#include <atomic>

class SpinLock
{
public:
    void lock() noexcept
    {
        if (!m_flag.exchange(true, std::memory_order_acquire))
            return;
        unsigned spins = 2;
        for (;;)
        {
            while (m_flag.load(std::memory_order_relaxed))
            {
                for (unsigned i = 0; i < spins; ++i)
                    Pause();
                if (spins < 64)
                    spins *= 2;
            }
            if (!m_flag.exchange(true, std::memory_order_acquire))
                return;
        }
    }
    bool try_lock() noexcept { return !m_flag.exchange(true, std::memory_order_acquire); }
    void unlock() noexcept { m_flag.store(false, std::memory_order_release); }

private:
    static void Pause() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
    }

    std::atomic<bool> m_flag{false};
};
