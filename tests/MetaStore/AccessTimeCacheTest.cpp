// The access-time cache: its touch, overlap and drain rules, and its recency order against a plain list
// model in a random run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <list>
#include <random>

#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStoreCache/LruAccessTimeCache.h"
#include "MetaStoreTestSupport.h"
#include "TestSupport/TestSeed.h"

using namespace MetaStoreTest;
using ::testing::ElementsAre;

namespace
{
BoxedRange R(const std::string& begin, const std::string& end)
{
    return BoxedRange(BoxedKey::FromUnboxed(KeyPartition::App, T(begin)),
                      BoxedKey::FromUnboxed(KeyPartition::App, T(end)));
}

BoxedRange K(const std::string& key)
{
    return R(key, key);
}

std::vector<std::string> Texts(const std::vector<BoxedRange>& ranges)
{
    std::vector<std::string> out;
    for (const auto& range : ranges)
        out.push_back(range.Begin().Unboxed().ToPrettyString() + ".." + range.End().Unboxed().ToPrettyString());
    return out;
}

// Bounding ranges of a fixed list, as the registry would answer.
class FixedHierarchy : public RangeBoundingHierarchy
{
public:
    explicit FixedHierarchy(std::vector<BoxedRange> ranges) : m_ranges(std::move(ranges)) {}
    BoxedRange GetBoundingRange(const BoxedRange& range) const override
    {
        for (const auto& candidate : m_ranges)
            if (!(range.Begin() < candidate.Begin()) && !(candidate.End() < range.End()))
                return candidate;
        return BoxedRange();
    }

private:
    std::vector<BoxedRange> m_ranges;
};

TEST(AccessTimeCacheTest, TouchesMoveEntriesAndRangesAbsorbTheSingletonsInside)
{
    LruAccessTimeCache cache(10, 10, nullptr);
    cache.Touch(R("a", "c"));
    cache.Touch(K("b"));      // inside a..c: only moves it
    cache.Touch(R("a", "z")); // same begin key: moves a..c, keeps its end
    EXPECT_EQ(cache.Size(), 1u);
    cache.Touch(K("e"));
    cache.Touch(K("f"));
    cache.Touch(R("f", "g")); // same begin key as the singleton f: moves it
    cache.Touch(K("h"));
    cache.Touch(R("j", "k"));
    cache.Touch(K("m"));
    cache.Touch(R("d", "l")); // absorbs the singletons e, f (still f..f) and h; j..k stops it
    EXPECT_THAT(Texts(cache.DrainAll()),
                ElementsAre("(\"d\")..(\"l\")", "(\"m\")..(\"m\")", "(\"j\")..(\"k\")", "(\"a\")..(\"c\")"));
    EXPECT_EQ(cache.Size(), 0u);
}

TEST(AccessTimeCacheTest, OverlapLooksAtTheTwoNeighboursOfTheBeginKey)
{
    LruAccessTimeCache cache(10, 10, nullptr);
    cache.Touch(R("c", "f"));
    cache.Touch(K("m"));
    struct Case
    {
        BoxedRange range;
        bool overlapping;
    };
    for (const Case& c : {Case{R("d", "e"), true}, Case{R("c", "f"), true}, Case{R("a", "d"), false},
                          Case{R("e", "g"), false}, Case{R("l", "n"), true}, Case{R("g", "h"), false}})
        EXPECT_EQ(cache.HasOverlapping(c.range), c.overlapping) << c.range.ToString();
}

TEST(AccessTimeCacheTest, DrainsTakeAShareOfTheCapacityAndBoundKeysByTheirCachedRange)
{
    FixedHierarchy registry({R("a", "c"), R("p", "r")});
    LruAccessTimeCache cache(20, 10, &registry);
    for (const char* key : {"x", "b", "a", "y", "q", "z"})
        cache.Touch(K(key));
    // 10 % of 20: two entries per drain. z has no cached range; q becomes p..r.
    EXPECT_THAT(Texts(cache.Drain()), ElementsAre("(\"z\")..(\"z\")", "(\"p\")..(\"r\")"));
    // a sits at the begin key of a..c: it still reaches the registry as the whole range, once, with b.
    EXPECT_THAT(Texts(cache.Drain(0)), ElementsAre("(\"y\")..(\"y\")"));
    EXPECT_THAT(Texts(cache.DrainAll()), ElementsAre("(\"a\")..(\"c\")", "(\"x\")..(\"x\")"));
}

TEST(AccessTimeCacheTest, RandomTouchesKeepTheRecencyOrderOfAListModel)
{
    const uint64_t seed = TestSeed();
    SCOPED_TRACE("VELOR_SEED=" + std::to_string(seed));
    std::mt19937_64 random(seed);
    const uint64_t capacity = 8;
    LruAccessTimeCache cache(capacity, 100, nullptr);
    std::list<std::string> model; // singleton keys, most recent first
    for (int step = 0; step < 2000; ++step)
    {
        const std::string key(1, static_cast<char>('a' + random() % 20));
        cache.Touch(K(key));
        model.remove(key);
        model.push_front(key);
        if (model.size() > capacity)
            model.pop_back();
        if (random() % 50 == 0)
        {
            std::vector<std::string> expected;
            for (const auto& k : model)
                expected.push_back("(\"" + k + "\")..(\"" + k + "\")");
            ASSERT_EQ(Texts(cache.DrainAll()), expected) << "seed=" << seed << " step " << step;
            model.clear();
        }
    }
}
} // namespace
