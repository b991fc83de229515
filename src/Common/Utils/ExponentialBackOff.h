#pragma once
// Randomised exponential back-off between retries.
//
// Each call of NextDelay doubles the base delay (starting at the initial delay, capped at the maximum)
// and returns a random delay in [base/2, base) milliseconds. With initial 1000 and maximum 8000 the
// delays fall in 500..999, 1000..1999, 2000..3999, then 4000..7999 on every later call. When a maximum
// number of attempts is set (non-zero) and reached, every further call returns the maximum delay.
//
// The random part comes from a minimal-standard linear congruential generator (multiplier 48271,
// modulus 2^31 - 1) seeded once from the operating system.
//
// Not thread-safe: a back-off belongs to one actor or is guarded by its owner.

#include <cstdint>

class ExponentialBackOff
{
public:
    // Delays in milliseconds. AssertionFailedException "Delays must be positive." when either delay is zero
    // or negative, "Initial delay must not exceed max delay." when maxDelay < initialDelay.
    ExponentialBackOff(int64_t initialDelay, int64_t maxDelay, uint32_t maxAttempts);

    // The next delay in milliseconds.
    int64_t NextDelay();

private:
    static constexpr uint32_t kModulus = 2147483647u; // 2^31 - 1
    static constexpr uint64_t kMultiplier = 48271u;

    uint32_t m_randomState;
    int64_t m_initialDelay;
    int64_t m_currentDelay;
    int64_t m_maxDelay;
    uint32_t m_maxAttempts;
    uint32_t m_attempts = 0;
    double m_multiplier = 2.0;
    double m_randomisationFactor = 0.5;
};
