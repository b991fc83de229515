// The metadata cache's records: their stored bytes, and the registry of cached ranges against a plain
// interval model over a store stack of adapter and index stage (the index keeps the age records).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <random>

#include "AdapterIndexStages.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreAdapter.h"
#include "MetaStore/MetaStore/MetaStoreIndex.h"
#include "MetaStore/MetaStoreCache/CacheRegistry.h"
#include "MetaStoreTestSupport.h"
#include "TestSupport/ThrownMessage.h"

using namespace MetaStoreTest;
using CacheSpace::KeyHelper;
using RangeType = KeyHelper::RangeType;

namespace
{
BoxedKey AppKey(const std::string& key)
{
    return BoxedKey::FromUnboxed(KeyPartition::App, T(key));
}

BoxedRange AppRange(const std::string& begin, const std::string& end)
{
    return BoxedRange(AppKey(begin), AppKey(end));
}

TEST(CacheKeySpaceTest, RecordsHaveTheirStoredBytes)
{
    const BoxedRange ab = AppRange("a", "b");
    const BoxedKeyValue range = KeyHelper::MakeCacheRangeKv(ab, 5, RangeType::Floating);
    const std::string boxedA = "02 01 01 01 00 61 00";
    const std::string boxedB = "02 01 01 01 00 62 00";
    struct Case
    {
        const char* name;
        ConstTuple bytes;
        std::string hex;
    };
    const BoxedKeyValue floating = KeyHelper::MakeEvictionKv(range.key, 5);
    const BoxedKeyValue soft = KeyHelper::MakeSoftPinnedRangeKv(range.key, 5);
    const BoxedKeyValue hard = KeyHelper::MakeHardPinnedRangeKv(range.key, 5);
    const BoxedKey stale = KeyHelper::MakeStaleTimeKey();
    const BoxedKeyValue counters = KeyHelper::MakeRangeStatsKv({3, 1});
    const BoxedValue staleValue = KeyHelper::MakeStaleTimeValue(5);
    const std::string time5 = "04 05 00 00 00 00 00 00 00";
    const std::vector<Case> cases = {
        {"81 key", range.key.Boxed(), "02 51 0F 07 " + boxedB + " 0F 07 " + boxedA},
        {"81 value", range.value.Boxed(), "0F 0B " + time5 + " 02 02"},
        {"82 key", floating.key.Boxed(), "02 52 " + time5 + " 0F 07 " + boxedA + " 0F 07 " + boxedB},
        {"83 key", soft.key.Boxed(), "02 53 " + time5 + " 0F 07 " + boxedA + " 0F 07 " + boxedB},
        {"84 key", hard.key.Boxed(), "02 54 " + time5 + " 0F 07 " + boxedA + " 0F 07 " + boxedB},
        {"index value", floating.value.Boxed(), "0F 00"},
        {"85 key", stale.Boxed(), "02 55 02 55"},
        {"85 value", staleValue.Boxed(), "0F 09 " + time5},
        {"86 key", counters.key.Boxed(), "02 56 03 00 00 00 00"},
        {"86 value", counters.value.Boxed(), "0F 12 04 03 00 00 00 00 00 00 00 04 01 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hex(c.bytes), c.hex) << c.name;

    EXPECT_EQ(KeyHelper::GetCacheRangeFromCacheRangeKey(range.key), ab);
    EXPECT_EQ(KeyHelper::GetCacheRangeFromIndexKey(hard.key), ab);
    EXPECT_EQ(KeyHelper::GetTimeFromIndexKey(soft.key), 5u);
    EXPECT_EQ(KeyHelper::GetTimeFromCacheRangeValue(range.value), 5u);
    EXPECT_EQ(KeyHelper::GetStaleTimeFromValue(KeyHelper::MakeStaleTimeValue(9)), 9u);
    EXPECT_EQ(KeyHelper::GetRangeStatsValue(counters.value).pinnedRangesCount, 1u);
}

TEST(CacheKeySpaceTest, IndexRecordsAndLookupRanges)
{
    const BoxedRange ab = AppRange("a", "b");
    struct Case
    {
        uint8_t type;
        uint8_t partition;
    };
    for (const Case& c : {Case{0, KeyPartition::SoftPin}, Case{1, KeyPartition::HardPin},
                          Case{2, KeyPartition::Floating}, Case{7, KeyPartition::Floating}})
    {
        const BoxedKeyValue record = KeyHelper::MakeCacheRangeKv(ab, 3, static_cast<RangeType>(c.type));
        EXPECT_EQ(KeyHelper::MakeIndexRecord(record.key, record.value).key.GetKeySpace(), c.partition) << int(c.type);
    }
    // A range beginning outside the cacheable partitions, and a key outside partition 81, get no index.
    const BoxedRange other(BoxedKey::FromUnboxed(KeyPartition::GcTime, T("a")), AppKey("b"));
    const BoxedKeyValue otherRecord = KeyHelper::MakeCacheRangeKv(other, 3, RangeType::Floating);
    EXPECT_TRUE(KeyHelper::MakeIndexRecord(otherRecord.key, otherRecord.value).key.IsEmpty());
    EXPECT_TRUE(KeyHelper::MakeIndexRecord(AppKey("a"), otherRecord.value).key.IsEmpty());

    // The nearest-range scan starts at the record of a range that ends exactly at the key.
    const BoxedRange nearest = KeyHelper::MakeNearestCacheRange(AppKey("b"));
    const BoxedKey recordKey = KeyHelper::MakeCacheRangeKey(ab);
    EXPECT_TRUE(nearest.Contains(recordKey));
    EXPECT_FALSE(nearest.Contains(KeyHelper::MakeCacheRangeKey(AppRange("0", "a"))));
    // Both pinned indexes in one range, nothing of 82 or 85.
    const BoxedRange pins = KeyHelper::MakePinRange();
    EXPECT_TRUE(pins.Contains(KeyHelper::MakeSoftPinnedRangeKv(recordKey, 0).key));
    EXPECT_TRUE(pins.Contains(KeyHelper::MakeHardPinnedRangeKv(recordKey, UINT64_MAX).key));
    EXPECT_FALSE(pins.Contains(KeyHelper::MakeEvictionKv(recordKey, UINT64_MAX).key));
    EXPECT_FALSE(pins.Contains(KeyHelper::MakeStaleTimeKey()));
    EXPECT_TRUE(KeyHelper::IsKeyCacheable(BoxedKey::FromUnboxed(KeyPartition::SnapView, T("x"))));
    EXPECT_FALSE(KeyHelper::IsKeyCacheable(recordKey));
}

// Adapter and index stage over a key store; the index keeps the age records of the range records.
struct RegistryStack
{
    explicit RegistryStack(std::shared_ptr<KeyStore> store) : keyStore(std::move(store))
    {
        std::tie(metaStore, adapter, index) = OpenAdapterIndexStages(&logger, keyStore);
        index->RegisterIndex(StageIndexBuilder{[](const ConstBoxedKey& key)
                                               {
                                                   return !key.IsBadValue() &&
                                                          key.GetKeySpace() >= KeyPartition::Floating &&
                                                          key.GetKeySpace() <= KeyPartition::HardPin;
                                               },
                                               [](const ConstBoxedKey& key, const ConstBoxedValue& value)
                                               { return KeyHelper::MakeIndexRecord(key, value); }});
    }
    ~RegistryStack() { metaStore->Close(); }

    std::unique_ptr<CacheRegistry> MakeRegistry()
    {
        return std::make_unique<CacheRegistry>(
            adapter.get(), index.get(), [this] { return clock++; }, &logger);
    }
    void Commit(MetaStoreUpdates* set)
    {
        const MetaStoreUpdatesList list{set};
        index->PrepareUpdates(list);
        index->CommitUpdates(list);
    }
    // "begin..end@time:type" of every range record, in stored order.
    std::vector<std::string> Records()
    {
        std::vector<std::string> out;
        for (auto it = adapter->GetIterator(StageQuery(KeyHelper::MakeCacheRange())); it->IsValid(); it->MoveNext())
        {
            const BoxedRange range = KeyHelper::GetCacheRangeFromCacheRangeKey(it->GetKey());
            out.push_back(range.Begin().Unboxed().ToPrettyString() + ".." + range.End().Unboxed().ToPrettyString() +
                          "@" + std::to_string(KeyHelper::GetTimeFromCacheRangeValue(it->GetValue())) + ":" +
                          std::to_string(int(KeyHelper::GetRangeTypeFromValue(it->GetValue()))));
        }
        return out;
    }
    // The same, read back from the three age indexes.
    std::vector<std::string> IndexRecords()
    {
        std::vector<std::pair<std::string, std::string>> sorted;
        const BoxedRange all(BoxedKey::FromBoxed(Tuple::Make(uint8_t(KeyPartition::Floating), TupleElementMin)),
                             BoxedKey::FromBoxed(Tuple::Make(uint8_t(KeyPartition::HardPin), TupleElementMax)));
        for (auto it = adapter->GetIterator(StageQuery(all)); it->IsValid(); it->MoveNext())
        {
            const BoxedRange range = KeyHelper::GetCacheRangeFromIndexKey(it->GetKey());
            const uint8_t partition = it->GetKey().GetKeySpace();
            const int type = partition == KeyPartition::Floating ? 2 : partition == KeyPartition::SoftPin ? 0 : 1;
            const std::string text =
                range.Begin().Unboxed().ToPrettyString() + ".." + range.End().Unboxed().ToPrettyString() + "@" +
                std::to_string(KeyHelper::GetTimeFromIndexKey(it->GetKey())) + ":" + std::to_string(type);
            sorted.emplace_back(KeyHelper::MakeCacheRangeKey(range).Boxed().ToString(), text);
        }
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::string> out;
        for (auto& [key, text] : sorted)
            out.push_back(text);
        return out;
    }

    Logger logger{"MetaStore"};
    std::shared_ptr<KeyStore> keyStore;
    std::unique_ptr<MetaStore> metaStore;
    std::shared_ptr<MetaStoreAdapter> adapter;
    std::shared_ptr<MetaStoreIndex> index;
    uint64_t clock = 1;
};

class CacheRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { registry = stack.MakeRegistry(); }

    void Put(std::vector<BoxedRange> ranges, uint64_t time)
    {
        RangeUpdates updates;
        for (auto& range : ranges)
            updates.push_back(RangeUpdate{KeyStoreOperation::Put, std::move(range)});
        MetaStoreUpdates set;
        registry->UpdateRanges(updates, &set, time);
        stack.Commit(&set);
    }
    void Delete(const BoxedRange& range)
    {
        MetaStoreUpdates set;
        registry->DeleteRange(range, &set);
        stack.Commit(&set);
    }
    void Pin(const BoxedRange& range, MetaStorePinType type)
    {
        MetaStoreUpdates set;
        ASSERT_TRUE(registry->PinRange(RangeUpdate{KeyStoreOperation::Put, range}, &set, type));
        stack.Commit(&set);
    }

    RegistryStack stack{std::make_shared<MemKeyStore>(std::make_shared<TupleComparator>())};
    std::unique_ptr<CacheRegistry> registry;
};

TEST_F(CacheRegistryTest, PutsMergeWithWhatTheyOverlapOrTouchAndKeepTheOldestTime)
{
    Put({AppRange("a", "b")}, 10);
    Put({AppRange("c", "d")}, 11);
    EXPECT_THAT(stack.Records(), ::testing::ElementsAre("(\"a\")..(\"b\")@10:2", "(\"c\")..(\"d\")@11:2"));
    Put({AppRange("d", "e")}, 12);
    Put({AppRange("c", "e")}, 13);
    EXPECT_THAT(stack.Records(), ::testing::ElementsAre("(\"a\")..(\"b\")@10:2", "(\"c\")..(\"e\")@11:2"));
    Pin(AppRange("c", "e"), MetaStorePinType::Hard);
    Put({AppRange("f", "g")}, 14);
    EXPECT_EQ(registry->GetPinnedRangesCount(), 1u);
    Put({AppRange("0", "z")}, 15);
    EXPECT_THAT(stack.Records(), ::testing::ElementsAre("(\"0\")..(\"z\")@10:2"));
    EXPECT_EQ(registry->GetRangesCount(), 1u);
    EXPECT_EQ(registry->GetPinnedRangesCount(), 0u);
    EXPECT_EQ(stack.IndexRecords(), stack.Records());
    // Two puts of one call that overlap each other give one record.
    Delete(AppRange("0", "z"));
    Put({AppRange("b", "d"), AppRange("a", "c")}, 16);
    EXPECT_THAT(stack.Records(), ::testing::ElementsAre("(\"a\")..(\"d\")@16:2"));
    EXPECT_EQ(registry->GetRangesCount(), 1u);
}

TEST_F(CacheRegistryTest, DeletionsRemoveWholeRecordsAndRefuseToCutOne)
{
    Put({AppRange("b", "c"), AppRange("e", "f"), AppRange("m", "z")}, 1);
    struct Case
    {
        BoxedRange range;
        std::string error;
    };
    for (const Case& c : {Case{AppRange("n", "o"), "Partial deletions not implemented"},
                          Case{AppRange("a", "n"), "Partial deletions not implemented"},
                          Case{AppRange("n", "zz"), "Partial deletions not implemented"}})
    {
        MetaStoreUpdates discarded;
        auto fresh = stack.MakeRegistry();
        EXPECT_EQ(ThrownMessage([&] { fresh->DeleteRange(c.range, &discarded); }), c.error) << c.range.ToString();
    }
    Delete(AppRange("g", "h"));
    EXPECT_EQ(stack.Records().size(), 3u);
    // Covering a record, or sharing its begin or end key while ending or starting inside it, removes it whole.
    Delete(AppRange("a", "d"));
    Delete(AppRange("e", "e"));
    Delete(AppRange("m", "n"));
    EXPECT_TRUE(stack.Records().empty());
    EXPECT_EQ(registry->GetRangesCount(), 0u);
}

TEST_F(CacheRegistryTest, LookupsNeedOneRecordHoldingTheWholeRange)
{
    Put({AppRange("a", "b"), AppRange("c", "d")}, 4);
    EXPECT_TRUE(registry->IsRangeCached(AppRange("c", "d")));
    EXPECT_TRUE(registry->IsRangeCached(BoxedRange::MakeSingleton(AppKey("aa"))));
    EXPECT_FALSE(registry->IsRangeCached(AppRange("a", "d")));
    EXPECT_FALSE(registry->IsRangeCached(BoxedRange::MakeSingleton(AppKey("bb"))));
    EXPECT_EQ(registry->GetCachedTime(AppRange("c", "c")), std::optional<uint64_t>(4));
    EXPECT_EQ(registry->GetBoundingRange(AppRange("aa", "ab")), AppRange("a", "b"));
    MetaStoreUpdates none;
    EXPECT_FALSE(
        registry->PinRange(RangeUpdate{KeyStoreOperation::Put, AppRange("a", "a")}, &none, MetaStorePinType::Soft));
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(CacheRegistryTest, RecentlyUsedRangesGetNewTimesOnlyWhileFloating)
{
    Put({AppRange("a", "b"), AppRange("c", "d"), AppRange("e", "f")}, 1);
    Pin(AppRange("e", "f"), MetaStorePinType::Soft);
    stack.clock = 100;
    registry->UpdateRecentlyUsedFloatingRanges(
        {AppRange("c", "d"), AppRange("a", "b"), AppRange("e", "f"), AppRange("x", "y")});
    EXPECT_THAT(stack.Records(),
                ::testing::ElementsAre("(\"a\")..(\"b\")@102:2", "(\"c\")..(\"d\")@103:2", "(\"e\")..(\"f\")@1:0"));
    registry->SetCacheTime(AppRange("e", "f"), 7);
    registry->SetCacheTime(AppRange("e", "e"), 8);
    EXPECT_EQ(stack.Records()[2], "(\"e\")..(\"f\")@7:0");
    EXPECT_EQ(stack.IndexRecords(), stack.Records());
}

uint64_t SeedOf()
{
    if (const char* fixed = std::getenv("VELOR_TEST_SEED"))
        return std::strtoull(fixed, nullptr, 10);
    return std::random_device()();
}

// The registry's rules on a plain list of disjoint intervals of one-letter keys.
struct IntervalModel
{
    struct Entry
    {
        char end;
        uint64_t time;
        int type;
    };
    std::map<char, Entry> ranges; // by begin

    void Put(std::vector<std::pair<char, char>> puts, uint64_t time)
    {
        std::sort(puts.begin(), puts.end());
        std::vector<std::pair<char, char>> merged;
        for (auto [b, e] : puts)
        {
            if (!merged.empty() && b <= merged.back().second)
                merged.back().second = std::max(merged.back().second, e);
            else
                merged.emplace_back(b, e);
        }
        for (auto [b, e] : merged)
        {
            uint64_t t = time;
            bool inside = false;
            std::vector<char> absorbed;
            for (auto& [rb, entry] : ranges)
            {
                if (entry.end < b || rb > e)
                    continue;
                if (rb <= b && e <= entry.end)
                {
                    inside = true;
                    break;
                }
                absorbed.push_back(rb);
            }
            if (inside)
                continue;
            for (char rb : absorbed)
            {
                b = std::min(b, rb);
                e = std::max(e, ranges[rb].end);
                t = std::min(t, ranges[rb].time);
                ranges.erase(rb);
            }
            ranges[b] = Entry{e, t, 2};
        }
    }
    // False when the deletion would cut a record.
    bool CanDelete(char b, char e) const
    {
        for (const auto& [rb, entry] : ranges)
        {
            if (entry.end < b || rb > e)
                continue;
            if ((b < rb && e < entry.end) || (rb < b && entry.end < e) || (rb < b && e < entry.end))
                return false;
        }
        return true;
    }
    void Delete(char b, char e)
    {
        for (auto it = ranges.begin(); it != ranges.end();)
            it = (it->second.end < b || it->first > e) ? std::next(it) : ranges.erase(it);
    }
    std::vector<std::string> Records() const
    {
        std::vector<std::pair<char, std::string>> byEnd;
        for (const auto& [b, entry] : ranges)
            byEnd.emplace_back(entry.end, "(\"" + std::string(1, b) + "\")..(\"" + std::string(1, entry.end) + "\")@" +
                                              std::to_string(entry.time) + ":" + std::to_string(entry.type));
        std::sort(byEnd.begin(), byEnd.end());
        std::vector<std::string> out;
        for (auto& [end, text] : byEnd)
            out.push_back(text);
        return out;
    }
    uint64_t Pinned() const
    {
        uint64_t n = 0;
        for (const auto& [b, entry] : ranges)
            n += entry.type != 2 ? 1 : 0;
        return n;
    }
};

class CacheRegistryModelTest : public ::testing::TestWithParam<Engine>
{
};

TEST_P(CacheRegistryModelTest, RandomOperationsMatchTheIntervalModelAcrossReopens)
{
    const uint64_t seed = SeedOf();
    std::cout << "CacheRegistryModelTest " << GetParam().name << " seed=" << seed << std::endl;
    std::mt19937_64 random(seed);
    TempDir dir;
    auto stack = std::make_unique<RegistryStack>(GetParam().open(dir.Path()));
    auto registry = stack->MakeRegistry();
    IntervalModel model;
    auto letter = [&] { return static_cast<char>('a' + random() % 10); };
    auto ordered = [&]
    {
        char b = letter(), e = letter();
        return std::make_pair(std::min(b, e), std::max(b, e));
    };
    auto range = [](std::pair<char, char> r) { return AppRange(std::string(1, r.first), std::string(1, r.second)); };
    uint64_t time = 1;
    for (int step = 0; step < 400; ++step)
    {
        SCOPED_TRACE("seed=" + std::to_string(seed) + " step " + std::to_string(step));
        MetaStoreUpdates set;
        const int op = static_cast<int>(random() % 10);
        if (op < 5)
        {
            std::vector<std::pair<char, char>> puts(1 + random() % 3);
            RangeUpdates updates;
            for (auto& p : puts)
            {
                p = ordered();
                updates.push_back(RangeUpdate{KeyStoreOperation::Put, range(p)});
            }
            ++time;
            registry->UpdateRanges(updates, &set, time);
            model.Put(puts, time);
        }
        else if (op < 7)
        {
            const auto d = ordered();
            if (!model.CanDelete(d.first, d.second))
                continue;
            registry->DeleteRange(range(d), &set);
            model.Delete(d.first, d.second);
        }
        else if (op < 9 && !model.ranges.empty())
        {
            auto it = model.ranges.begin();
            std::advance(it, random() % model.ranges.size());
            const RangeUpdate update{KeyStoreOperation::Put, range({it->first, it->second.end})};
            if (op == 7)
            {
                const bool hard = random() % 2 == 0;
                ASSERT_TRUE(registry->PinRange(update, &set, hard ? MetaStorePinType::Hard : MetaStorePinType::Soft));
                it->second.type = hard ? 1 : 0;
            }
            else
            {
                registry->UnpinRange(update, &set);
                it->second.type = 2;
            }
        }
        else
        {
            // Reopen: after a clean close the counters come from their record, otherwise they are recounted.
            if (random() % 2 == 0)
                registry->StoreRangeStats();
            registry.reset();
            if (random() % 2 == 0)
            {
                // The in-memory engine keeps its data in the object, the database in its files.
                std::shared_ptr<KeyStore> kept = GetParam().name == "Mem" ? stack->keyStore : nullptr;
                stack.reset();
                stack = std::make_unique<RegistryStack>(kept ? kept : GetParam().open(dir.Path()));
            }
            registry = stack->MakeRegistry();
        }
        stack->Commit(&set);
        ASSERT_EQ(stack->Records(), model.Records());
        ASSERT_EQ(stack->IndexRecords(), model.Records());
        ASSERT_EQ(registry->GetRangesCount(), model.ranges.size());
        ASSERT_EQ(registry->GetPinnedRangesCount(), model.Pinned());
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CacheRegistryModelTest, ::testing::ValuesIn(Engines()),
                         [](const auto& info) { return info.param.name; });
} // namespace
