#include "BlockStore/Cache/ModTimeProvider.h"

#include <chrono>

namespace BlockStore
{

ModTimeProvider::ModTimeProvider(uint64_t start, Clock clock) : m_lastModTime(start), m_clock(std::move(clock))
{
    const uint64_t reading = m_clock();
    m_offset = start >= reading ? start - reading : 0;
}

uint64_t ModTimeProvider::NextModTime() const
{
    uint64_t next = m_clock() + m_offset;
    if (m_lastModTime + 1 > next)
        next = m_lastModTime + 1;
    m_lastModTime = next;
    return next;
}

uint64_t ModTimeProvider::MonotonicNanos()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

uint64_t ModTimeProvider::SystemNanos()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

} // namespace BlockStore
