#pragma once
// Modification times: unsigned 64-bit nanoseconds of a clock, shifted so that they never fall below a
// value already stored, strictly increasing across calls (also when the clock stands still or goes back)
// and across restarts (the owner starts the provider at the largest time it has stored).

#include <cstdint>
#include <functional>

namespace BlockStore
{

class ModTimeProviderBase
{
public:
    virtual ~ModTimeProviderBase() = default;
    virtual uint64_t NextModTime() const = 0;
};

class ModTimeProvider : public ModTimeProviderBase
{
public:
    using Clock = std::function<uint64_t()>;

    // An empty clock fails with std::bad_function_call.
    ModTimeProvider(uint64_t start, Clock clock);

    uint64_t NextModTime() const override;

    // The steady clock and the wall clock, in nanoseconds.
    static uint64_t MonotonicNanos();
    static uint64_t SystemNanos();

private:
    mutable uint64_t m_lastModTime;
    Clock m_clock;
    uint64_t m_offset;
};

} // namespace BlockStore
