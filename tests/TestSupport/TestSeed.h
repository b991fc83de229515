#pragma once

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>

// The seed of a randomised test: the one in VELOR_SEED, to repeat a printed run, else a fresh one. It is
// printed at once ("VELOR_SEED=<n>"), so that the output of a failing, crashed or timed-out test holds it
// whatever else the test reports.
inline uint64_t TestSeed()
{
    uint64_t seed = 0;
    if (const char* fixed = std::getenv("VELOR_SEED"))
        seed = std::strtoull(fixed, nullptr, 10);
    else
        seed = std::random_device{}();
    std::cout << "VELOR_SEED=" << seed << " (set it to repeat this run)" << std::endl;
    return seed;
}
