#include "Common/Rand/RandomGenerator.h"

#include <array>

#include "Common/Rand/OsRandom.h"

namespace
{

std::mt19937 MakeSeededEngine()
{
    std::array<uint32_t, std::mt19937::state_size> words;
    FillOsRandom(words.data(), words.size() * sizeof(uint32_t));
    std::seed_seq seq(words.begin(), words.end());
    return std::mt19937(seq);
}

} // namespace

RandomGenerator::RandomGenerator() : m_engine(MakeSeededEngine()) {}

int64_t RandomGenerator::Next(int64_t low, int64_t high)
{
    if (low >= high)
        return low;
    std::uniform_int_distribution<int64_t> distribution(low, high);
    return distribution(m_engine);
}
