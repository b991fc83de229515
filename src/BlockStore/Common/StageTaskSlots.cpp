#include "BlockStore/Common/StageTaskSlots.h"

#include <thread>

namespace BlockStore
{

uint32_t StageTaskSlots::Resolve(uint32_t n)
{
    if (n != 0)
        return n;
    const unsigned threads = std::thread::hardware_concurrency();
    return threads == 0 ? 1 : threads;
}

bool StageTaskSlots::SetConcurrency(uint32_t n)
{
    n = Resolve(n);
    if (n == m_concurrency)
        return false;
    if (n > m_concurrency)
        m_semaphore.Release(n - m_concurrency);
    else
        m_semaphore.AwaitAcquire(m_concurrency - n);
    m_concurrency = n;
    return true;
}

void StageTaskSlots::AwaitIdle()
{
    if (m_concurrency != 0)
        m_semaphore.AwaitAcquire(m_concurrency);
    m_concurrency = 0;
}

} // namespace BlockStore
