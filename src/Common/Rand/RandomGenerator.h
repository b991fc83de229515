#pragma once
// A uniform source of random integers for scheduling decisions (for example when to refresh a
// principal's keys), not for secrets.
//
// The Mersenne twister is seeded with its whole state (624 words) from the operating system, so that two
// generators never share a sequence merely because they drew the same 32-bit seed.
//
// Not thread-safe: a generator belongs to one actor or thread.

#include <cstdint>
#include <random>

class RandomGenerator
{
public:
    RandomGenerator();

    // `low` when low >= high; otherwise a uniformly distributed integer in [low, high].
    int64_t Next(int64_t low, int64_t high);

private:
    std::mt19937 m_engine;
};
