#pragma once
// The layouts of the metadata cache's own records, in six partitions of the store it caches. Every key is
// a boxed key (u8 partition, then the elements below) and every value a boxed value without bookkeeping
// around the application value shown. Boxed begin / boxed end: the complete boxed keys of a range's ends,
// each one sub-tuple element in the adaptive form (tag 15 below 256 bytes).
//
//   81 CacheRange  key (81, sub(boxed end), sub(boxed begin))        value (u64 cache time, u8 range type)
//   82 Floating    key (82, u64 cache time, sub(begin), sub(end))    value ()     age index, type Floating
//   83 SoftPin     key (83, u64 cache time, sub(begin), sub(end))    value ()     age index, type SoftPinned
//   84 HardPin     key (84, u64 cache time, sub(begin), sub(end))    value ()     age index, type HardPinned
//   85 StaleTime   key (85, u8 85)                                   value (u64 stale time)
//   86 Counters    key (86, u32 0)                                   value (u64 ranges, u64 pinned ranges)
//
// The range records put the END first: ordered by end key, a forward scan from (81, sub(boxed K)) meets
// first the only disjoint range that can contain K. The age indexes put the cache time first: least
// recently used first. The index stage keeps them (MakeIndexRecord) from the range records.
//
// Example, the floating range [App "a", App "b"] at time 5:
//   key   02 51 0F 07 02 01 01 01 00 62 00 0F 07 02 01 01 01 00 61 00
//   value 0F 0B 04 05 00 00 00 00 00 00 00 02 02
//
// Cacheable keys: partitions 1 (App) and 62 (SnapView); every other key passes the cache untouched.
// The parsers check no partition; a bad structure throws the data model's error. Stateless.

#include <cstdint>

#include "MetaStore/Common/BoxedKey.h"
#include "MetaStore/Common/BoxedKeyValue.h"
#include "MetaStore/Common/BoxedRange.h"
#include "MetaStore/Common/BoxedValue.h"

namespace CacheSpace
{
class KeyHelper
{
public:
    enum class RangeType : uint8_t
    {
        SoftPinned = 0,
        HardPinned = 1,
        Floating = 2,
    };

    struct CacheRangeStats
    {
        uint64_t rangesCount = 0;
        uint64_t pinnedRangesCount = 0;
    };

    static BoxedKey MakeCacheRangeKey(const BoxedRange& range);
    static BoxedKeyValue MakeCacheRangeKv(const BoxedRange& range, uint64_t cacheTime, RangeType type);
    static BoxedRange GetCacheRangeFromCacheRangeKey(const ConstBoxedKey& key);
    static uint64_t GetTimeFromCacheRangeValue(const ConstBoxedValue& value);
    static RangeType GetRangeTypeFromValue(const ConstBoxedValue& value);
    static BoxedRange MakeCacheRange();
    static BoxedRange MakeNearestCacheRange(const ConstBoxedKey& key);

    // Index records of the range named by a partition-81 key.
    static BoxedKeyValue MakeEvictionKv(const ConstBoxedKey& cacheRangeKey, uint64_t cacheTime);
    static BoxedKeyValue MakeSoftPinnedRangeKv(const ConstBoxedKey& cacheRangeKey, uint64_t cacheTime);
    static BoxedKeyValue MakeHardPinnedRangeKv(const ConstBoxedKey& cacheRangeKey, uint64_t cacheTime);
    static BoxedRange MakeCacheEvictionRange();
    // Both pinned indexes (83 and 84) in one range.
    static BoxedRange MakePinRange();
    static uint64_t GetTimeFromIndexKey(const ConstBoxedKey& key);
    static BoxedRange GetCacheRangeFromIndexKey(const ConstBoxedKey& key);
    // The age-index record of a range record, or an empty pair for a key outside partition 81 or a range
    // that does not begin with a cacheable key.
    static BoxedKeyValue MakeIndexRecord(const ConstBoxedKey& key, const ConstBoxedValue& value);

    static BoxedKey MakeStaleTimeKey();
    static BoxedValue MakeStaleTimeValue(uint64_t staleTime);
    static uint64_t GetStaleTimeFromValue(const ConstBoxedValue& value);

    static BoxedKey MakeRangeStatsKey();
    static BoxedKeyValue MakeRangeStatsKv(const CacheRangeStats& stats);
    static CacheRangeStats GetRangeStatsValue(const ConstBoxedValue& value);

    static bool IsKeyCacheable(const ConstBoxedKey& key);
    static bool IsPartitionCacheable(uint8_t partition);
};
} // namespace CacheSpace
