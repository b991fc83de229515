#include "MetaStore/MetaStoreCache/KeyHelper.h"

#include "MetaStore/Common/KeyPartition.h"

namespace CacheSpace
{
namespace
{
BoxedKeyValue Record(const ConstTuple& key, const ConstTuple& applicationValue)
{
    return BoxedKeyValue(BoxedKey::FromBoxed(key), BoxedValue::FromUnboxed(applicationValue, nullptr));
}

BoxedKey Boxed(const ConstTuple& key)
{
    return BoxedKey::FromBoxed(key);
}

BoxedKeyValue IndexRecord(uint8_t partition, const ConstBoxedKey& cacheRangeKey, uint64_t cacheTime)
{
    const BoxedRange range = KeyHelper::GetCacheRangeFromCacheRangeKey(cacheRangeKey);
    return Record(Tuple::Make<Tuple::Adaptive>(partition, cacheTime, range.Begin().Boxed(), range.End().Boxed()),
                  Tuple());
}

BoxedKey Marked(uint8_t partition, bool minimum)
{
    return minimum ? Boxed(Tuple::Make(partition, TupleElementMin)) : Boxed(Tuple::Make(partition, TupleElementMax));
}
} // namespace

BoxedKey KeyHelper::MakeCacheRangeKey(const BoxedRange& range)
{
    return Boxed(
        Tuple::Make<Tuple::Adaptive>(uint8_t(KeyPartition::CacheRange), range.End().Boxed(), range.Begin().Boxed()));
}

BoxedKeyValue KeyHelper::MakeCacheRangeKv(const BoxedRange& range, uint64_t cacheTime, RangeType type)
{
    return BoxedKeyValue(MakeCacheRangeKey(range),
                         BoxedValue::FromUnboxed(Tuple::Make(cacheTime, static_cast<uint8_t>(type)), nullptr));
}

BoxedRange KeyHelper::GetCacheRangeFromCacheRangeKey(const ConstBoxedKey& key)
{
    const ConstTuple elements = key.Unboxed();
    return BoxedRange(Boxed(elements.Get(1).AsTuple()), Boxed(elements.Get(0).AsTuple()));
}

uint64_t KeyHelper::GetTimeFromCacheRangeValue(const ConstBoxedValue& value)
{
    return value.Unboxed().Get(0).GetScalar();
}

KeyHelper::RangeType KeyHelper::GetRangeTypeFromValue(const ConstBoxedValue& value)
{
    return static_cast<RangeType>(value.Unboxed().Get(1).GetScalar());
}

BoxedRange KeyHelper::MakeCacheRange()
{
    return BoxedRange::MakeEntireRange(KeyPartition::CacheRange);
}

BoxedRange KeyHelper::MakeNearestCacheRange(const ConstBoxedKey& key)
{
    return BoxedRange(Boxed(Tuple::Make<Tuple::Adaptive>(uint8_t(KeyPartition::CacheRange), key.Boxed())),
                      Marked(KeyPartition::CacheRange, false));
}

BoxedKeyValue KeyHelper::MakeEvictionKv(const ConstBoxedKey& cacheRangeKey, uint64_t cacheTime)
{
    return IndexRecord(KeyPartition::Floating, cacheRangeKey, cacheTime);
}

BoxedKeyValue KeyHelper::MakeSoftPinnedRangeKv(const ConstBoxedKey& cacheRangeKey, uint64_t cacheTime)
{
    return IndexRecord(KeyPartition::SoftPin, cacheRangeKey, cacheTime);
}

BoxedKeyValue KeyHelper::MakeHardPinnedRangeKv(const ConstBoxedKey& cacheRangeKey, uint64_t cacheTime)
{
    return IndexRecord(KeyPartition::HardPin, cacheRangeKey, cacheTime);
}

BoxedRange KeyHelper::MakeCacheEvictionRange()
{
    return BoxedRange::MakeEntireRange(KeyPartition::Floating);
}

BoxedRange KeyHelper::MakePinRange()
{
    return BoxedRange(Marked(KeyPartition::SoftPin, true), Marked(KeyPartition::HardPin, false));
}

uint64_t KeyHelper::GetTimeFromIndexKey(const ConstBoxedKey& key)
{
    return key.Unboxed().Get(0).GetScalar();
}

BoxedRange KeyHelper::GetCacheRangeFromIndexKey(const ConstBoxedKey& key)
{
    const ConstTuple elements = key.Unboxed();
    return BoxedRange(Boxed(elements.Get(1).AsTuple()), Boxed(elements.Get(2).AsTuple()));
}

BoxedKeyValue KeyHelper::MakeIndexRecord(const ConstBoxedKey& key, const ConstBoxedValue& value)
{
    if (key.IsBadValue() || key.IsEmpty() || key.GetKeySpace() != KeyPartition::CacheRange)
        return BoxedKeyValue();
    const BoxedRange range = GetCacheRangeFromCacheRangeKey(key);
    if (!IsKeyCacheable(range.Begin()))
        return BoxedKeyValue();
    const uint64_t time = GetTimeFromCacheRangeValue(value);
    switch (GetRangeTypeFromValue(value))
    {
    case RangeType::HardPinned:
        return MakeHardPinnedRangeKv(key, time);
    case RangeType::SoftPinned:
        return MakeSoftPinnedRangeKv(key, time);
    default:
        return MakeEvictionKv(key, time);
    }
}

BoxedKey KeyHelper::MakeStaleTimeKey()
{
    return Boxed(Tuple::Make(uint8_t(KeyPartition::StaleTime), uint8_t(KeyPartition::StaleTime)));
}

BoxedValue KeyHelper::MakeStaleTimeValue(uint64_t staleTime)
{
    return BoxedValue::FromUnboxed(Tuple::Make(staleTime), nullptr);
}

uint64_t KeyHelper::GetStaleTimeFromValue(const ConstBoxedValue& value)
{
    return value.Unboxed().Get(0).GetScalar();
}

BoxedKey KeyHelper::MakeRangeStatsKey()
{
    return Boxed(Tuple::Make(uint8_t(KeyPartition::Counters), uint32_t(0)));
}

BoxedKeyValue KeyHelper::MakeRangeStatsKv(const CacheRangeStats& stats)
{
    return BoxedKeyValue(MakeRangeStatsKey(),
                         BoxedValue::FromUnboxed(Tuple::Make(stats.rangesCount, stats.pinnedRangesCount), nullptr));
}

KeyHelper::CacheRangeStats KeyHelper::GetRangeStatsValue(const ConstBoxedValue& value)
{
    const ConstTuple elements = value.Unboxed();
    return CacheRangeStats{elements.Get(0).GetScalar(), elements.Get(1).GetScalar()};
}

bool KeyHelper::IsKeyCacheable(const ConstBoxedKey& key)
{
    return IsPartitionCacheable(key.GetKeySpace());
}

bool KeyHelper::IsPartitionCacheable(uint8_t partition)
{
    return partition == KeyPartition::App || partition == KeyPartition::SnapView;
}
} // namespace CacheSpace
