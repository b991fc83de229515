#include "Common/Utils/ExponentialBackOff.h"

#include <algorithm>
#include <limits>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Rand/OsRandom.h"

namespace
{

uint32_t SeedState(uint32_t modulus)
{
    const uint32_t seed = OsRandom<uint32_t>() % modulus;
    return seed == 0 ? 1 : seed;
}

} // namespace

ExponentialBackOff::ExponentialBackOff(int64_t initialDelay, int64_t maxDelay, uint32_t maxAttempts)
    : m_randomState(SeedState(kModulus)), m_initialDelay(initialDelay), m_currentDelay(initialDelay),
      m_maxDelay(maxDelay), m_maxAttempts(maxAttempts)
{
    if (initialDelay <= 0 || maxDelay <= 0)
        VELOR_THROW(AssertionFailedException("Delays must be positive."), initialDelay, maxDelay);
    if (maxDelay < initialDelay)
        VELOR_THROW(AssertionFailedException("Initial delay must not exceed max delay."), initialDelay, maxDelay);
}

int64_t ExponentialBackOff::NextDelay()
{
    // The count saturates: wrapping to 0 would restart the sequence at the initial delay.
    const auto countAttempt = [this]
    {
        if (m_attempts != std::numeric_limits<uint32_t>::max())
            ++m_attempts;
    };

    if (m_maxAttempts != 0 && m_attempts >= m_maxAttempts)
    {
        countAttempt();
        return m_maxDelay;
    }

    // The first base is the initial delay itself: twice its half.
    const double previous = m_attempts == 0 ? static_cast<double>(m_initialDelay) * m_randomisationFactor
                                            : static_cast<double>(m_currentDelay);
    const double base = std::min(static_cast<double>(m_maxDelay), m_multiplier * previous);
    m_currentDelay = static_cast<int64_t>(base);

    m_randomState = static_cast<uint32_t>((static_cast<uint64_t>(m_randomState) * kMultiplier) % kModulus);

    const int64_t half = static_cast<int64_t>(base * m_randomisationFactor);
    int64_t delay;
    if (half <= 0)
        delay = m_currentDelay; // a base below 2 ms leaves no room for a random part
    else
        delay = half + static_cast<int64_t>(m_randomState % static_cast<uint64_t>(half));

    countAttempt();
    return delay;
}
