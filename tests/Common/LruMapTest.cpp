#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Utils/BandedCounter.h"
#include "Common/Utils/LruMap.h"
#include "Common/Utils/PinnableLruMap.h"

namespace
{

// Records every eviction a map reports.
struct EvictionLog
{
    std::vector<std::string> keys;
    std::function<void(const std::pair<std::string, int>&)> Callback()
    {
        return [this](const std::pair<std::string, int>& e) { keys.push_back(e.first); };
    }
};

template <class Map> std::vector<std::string> Keys(Map& map)
{
    std::vector<std::string> keys;
    for (const auto& e : map)
        keys.push_back(e.first);
    return keys;
}

using V = std::vector<std::string>;

TEST(LruMapTest, EvictsLeastRecentlyUsed)
{
    LruMap<std::string, int> map(2);
    EvictionLog log;
    map.Put("a", 1, log.Callback());
    map.Put("b", 2, log.Callback());
    EXPECT_EQ(map.Get("a"), 1);
    map.Put("c", 3, log.Callback());
    EXPECT_EQ(log.keys, V{"b"});
    EXPECT_EQ(Keys(map), (V{"c", "a"}));
    EXPECT_THROW(map.Get("b"), InvalidKeyException);
}

TEST(LruMapTest, ReplacingMovesToFrontWithoutEviction)
{
    LruMap<std::string, int> map(2);
    EvictionLog log;
    map.Put("a", 1, log.Callback());
    map.Put("b", 2, log.Callback());
    auto position = map.Put("a", 10, log.Callback());
    EXPECT_EQ(position->second, 10);
    EXPECT_TRUE(log.keys.empty());
    EXPECT_EQ(Keys(map), (V{"a", "b"}));
    EXPECT_EQ(map.Size(), 2u);
}

TEST(LruMapTest, DeleteAndClearNeverCallEviction)
{
    LruMap<std::string, int> map(3);
    EvictionLog log;
    map.Put("a", 1, log.Callback());
    map.Put("b", 2, log.Callback());
    map.Put("c", 3, log.Callback());
    EXPECT_EQ(map.Delete("b")->first, "a"); // the position after "b"
    EXPECT_EQ(map.Delete("missing"), map.end());
    map.Delete(map.begin());
    EXPECT_EQ(Keys(map), V{"a"});
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_TRUE(log.keys.empty());
    try
    {
        map.Get("a");
        FAIL();
    }
    catch (const InvalidKeyException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Invalid key.");
    }
}

TEST(LruMapTest, DeleteRangeByKeyOrder)
{
    OrderedLruMap<std::string, int> ordered(10);
    for (const char* k : {"k1", "k2", "k3"})
        ordered.Put(k, 0);
    ordered.DeleteRange("k1", "k3");
    EXPECT_EQ(Keys(ordered), V{"k3"});

    LruMap<int, int> hashed(10);
    for (int k = 0; k < 6; ++k)
        hashed.Put(k, k);
    hashed.DeleteRange(2, 4);
    EXPECT_EQ(hashed.Size(), 4u);
    EXPECT_THROW(hashed.Get(3), InvalidKeyException);
    EXPECT_EQ(hashed.Get(4), 4);
}

TEST(LruMapTest, CapacityZeroKeepsNothing)
{
    LruMap<std::string, int> map(0);
    EvictionLog log;
    EXPECT_EQ(map.Put("a", 1, log.Callback()), map.end());
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(log.keys, V{"a"});
    EXPECT_EQ(map.Put("b", 2), map.end()); // no callback given
}

TEST(LruMapTest, ThrowingEvictionLeavesEntry)
{
    LruMap<std::string, int> map(1);
    map.Put("a", 1);
    EXPECT_THROW(map.Put("b", 2, [](const auto&) { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(map.Get("a"), 1);
    EXPECT_EQ(map.Get("b"), 2);
}

TEST(PinnableLruMapTest, PinnedEntriesDoNotAgeOut)
{
    PinnableLruMap<std::string, int> map(1);
    EvictionLog log;
    map.Put("pinned", 0, true, log.Callback());
    map.Put("u1", 1, false, log.Callback());
    EXPECT_EQ(map.Size(), 2u);
    EXPECT_TRUE(log.keys.empty());
    map.Put("u2", 2, false, log.Callback());
    EXPECT_EQ(log.keys, V{"u1"});
    EXPECT_EQ(Keys(map), (V{"pinned", "u2"}));
    EXPECT_EQ(map.PinnedCount(), 1u);
}

TEST(PinnableLruMapTest, ReplacingAndPinningExistingEntries)
{
    PinnableLruMap<std::string, int> map(2);
    map.Put("p", 0, true);
    map.Put("a", 1, false);
    map.Put("b", 2, false);
    EXPECT_EQ(Keys(map), (V{"p", "b", "a"}));

    map.Put("a", 10, false); // most recent unpinned
    EXPECT_EQ(Keys(map), (V{"p", "a", "b"}));
    map.Put("b", 20, true); // becomes pinned, behind the other pinned one
    EXPECT_EQ(Keys(map), (V{"p", "b", "a"}));
    EXPECT_EQ(map.PinnedCount(), 2u);
    map.Put("p", 5, false); // a pinned entry stays pinned and in place
    EXPECT_TRUE(map.IsPinned("p"));
    EXPECT_EQ(map.Get("p"), 5);

    map.Put("c", 3, false);
    map.Put("d", 4, false);
    EXPECT_EQ(Keys(map), (V{"p", "b", "d", "c"}));
}

TEST(PinnableLruMapTest, UnpinDeleteAndCapacityZero)
{
    PinnableLruMap<std::string, int> map(1);
    EvictionLog log;
    map.Put("p", 0, true);
    map.Put("a", 1, false);
    EXPECT_TRUE(map.Unpin("p"));
    EXPECT_FALSE(map.Unpin("p"));
    EXPECT_EQ(map.PinnedCount(), 0u);
    EXPECT_EQ(Keys(map), (V{"p", "a"}));
    map.Put("b", 2, false, log.Callback()); // evicts exactly one
    EXPECT_EQ(log.keys, V{"a"});
    EXPECT_EQ(Keys(map), (V{"b", "p"}));
    EXPECT_TRUE(map.Delete("p"));
    EXPECT_FALSE(map.Delete("p"));
    EXPECT_EQ(Keys(map), V{"b"});
    EXPECT_THROW(map.Get("p"), InvalidKeyException);

    PinnableLruMap<std::string, int> none(0);
    EXPECT_EQ(none.Put("a", 1, false), none.end());
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_NE(none.Put("b", 1, true), none.end());
    EXPECT_EQ(none.Size(), 1u);
}

TEST(BandedCounterTest, CountsPerBandFromZero)
{
    BandedCounter<uint64_t> counter({0, 5, 10, 25});
    EXPECT_EQ(counter.GetCounts(), (std::vector<uint64_t>{0, 0, 0, 0}));
    for (uint64_t v : {0u, 4u, 5u, 9u, 24u, 25u, 1000u})
        counter.Add(v);
    EXPECT_EQ(counter.GetCounts(), (std::vector<uint64_t>{2, 2, 1, 2}));
    BandedCounter<uint64_t> copy(counter);
    EXPECT_EQ(copy.GetCounts(), counter.GetCounts());
    EXPECT_EQ(copy.GetBounds(), counter.GetBounds());
}

} // namespace
