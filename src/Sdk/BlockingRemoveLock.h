#pragma once
// Keeps a link alive while host calls are inside it.
//
// counter: bits 0-30 count the holders, bit 31 marks that removal has begun. TryAcquire is a lock-free
// compare-and-swap loop and fails once removal has begun; Release is one atomic subtraction and takes the
// mutex only when it lets the last holder go during removal. AwaitRemove marks removal (new acquisitions
// fail from that instant) and sleeps until every holder has left. Removal is never undone.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace VelorNativeSdk
{
class BlockingRemoveLock
{
public:
    static constexpr uint32_t REMOVING = 0x80000000u;

    bool TryAcquire();
    void Release();
    void AwaitRemove();

    // One acquisition, released on destruction when it succeeded.
    class Guard
    {
    public:
        explicit Guard(BlockingRemoveLock& lock) : m_lock(lock), m_acquired(lock.TryAcquire()) {}
        ~Guard()
        {
            if (m_acquired)
                m_lock.Release();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        bool Acquired() const { return m_acquired; }

    private:
        BlockingRemoveLock& m_lock;
        bool m_acquired;
    };

private:
    std::atomic<uint32_t> m_counter{0};
    std::mutex m_mutex;
    std::condition_variable m_condition;
};
} // namespace VelorNativeSdk
