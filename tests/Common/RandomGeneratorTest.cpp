#include <gtest/gtest.h>

#include <set>

#include "Common/Rand/OsRandom.h"
#include "Common/Rand/RandomGenerator.h"

namespace
{

TEST(RandomGeneratorTest, EarlyReturnsAndInclusiveRange)
{
    RandomGenerator generator;
    EXPECT_EQ(generator.Next(5, 5), 5);
    EXPECT_EQ(generator.Next(7, 3), 7);
    std::set<int64_t> seen;
    for (int i = 0; i < 2000; ++i)
    {
        const int64_t v = generator.Next(-2, 2);
        ASSERT_GE(v, -2);
        ASSERT_LE(v, 2);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_GE(generator.Next(INT64_MIN, INT64_MAX), INT64_MIN);
}

TEST(RandomGeneratorTest, GeneratorsDoNotShareSequences)
{
    std::set<int64_t> firsts;
    for (int i = 0; i < 50; ++i)
        firsts.insert(RandomGenerator().Next(0, INT64_MAX));
    EXPECT_EQ(firsts.size(), 50u);
}

TEST(OsRandomTest, FillsLargeBuffers)
{
    std::vector<unsigned char> bytes(100000, 0);
    FillOsRandom(bytes.data(), bytes.size());
    std::set<unsigned char> distinct(bytes.begin(), bytes.end());
    EXPECT_EQ(distinct.size(), 256u);
    FillOsRandom(nullptr, 0);
}

} // namespace
