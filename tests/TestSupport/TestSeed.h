#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>

// The seed of a randomised test: the one in VELOR_SEED, to repeat a printed run, else a fresh one.
inline uint64_t TestSeed()
{
    if (const char* fixed = std::getenv("VELOR_SEED"))
        return std::strtoull(fixed, nullptr, 10);
    return std::random_device{}();
}
