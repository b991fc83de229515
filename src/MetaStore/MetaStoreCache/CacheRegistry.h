#pragma once
// Which key ranges of the client metadata store are cached, since when (a logical cache time) and whether
// they are pinned: one record of partition 81 per range (KeyHelper.h), plus two counters (ranges, pinned
// ranges) that survive a clean close in the counters record of partition 86.
//
// Ranges are closed intervals of boxed keys, kept pairwise disjoint: a registered range that overlaps or
// shares a key with recorded ones replaces them by one Floating record spanning all of them, with the
// oldest of their cache times (a partly stale range stays stale). A range inside a recorded one changes
// nothing. The puts of one UpdateRanges call are merged with one another first, so overlapping ranges
// of one call also give one record.
//
// Reads go through the stage below the cache; every change is a put or delete in an update set: the
// caller's (committed by the caller's transaction) or one of the registry's own, written at once through
// the stage below (SetCacheTime, UpdateRecentlyUsedFloatingRanges, StoreRangeStats and the counters'
// deletion at construction). Counters change when an update is added, not when it is committed.
//
// Counters at construction: taken from the counters record, which is then deleted at once; without one
// (the last run did not close cleanly) the records are counted.
//
// Deletion of part of a recorded range is refused: NotImplementedException "Partial deletions not
// implemented". A deletion that covers a record, or shares its begin or end key, removes it whole.
//
// Used on the coroutine of the actor hosting the cache stage only; no locks.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Common/Logger/Logger.h"
#include "MetaStore/Common/MetaStoreUpdates.h"
#include "MetaStore/Common/RangeUpdate.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreCacheControl.h"
#include "MetaStore/MetaStoreCache/KeyHelper.h"

class RangeBoundingHierarchy
{
public:
    virtual ~RangeBoundingHierarchy() = default;
    // The recorded range that contains `range`, or an empty range.
    virtual BoxedRange GetBoundingRange(const BoxedRange& range) const = 0;
};

class CacheRegistry : public RangeBoundingHierarchy
{
public:
    using RangeType = CacheSpace::KeyHelper::RangeType;

    struct CachedRange
    {
        BoxedRange range;
        uint64_t cacheTime = 0;
    };

    struct CacheRange
    {
        BoxedRange range;
        RangeType type = RangeType::Floating;
    };

    CacheRegistry(StageAccessor* lowerAccessor, MetaStoreUpdater* lowerUpdater, std::function<uint64_t()> cacheClock,
                  const Logger* logger);

    void UpdateRanges(const RangeUpdates& updates, MetaStoreUpdates* set, uint64_t cacheTime);
    void DeleteRange(const BoxedRange& range, MetaStoreUpdates* set);
    // False when no record has exactly the update's range.
    bool PinRange(const RangeUpdate& update, MetaStoreUpdates* set, MetaStorePinType type);
    void UnpinRange(const RangeUpdate& update, MetaStoreUpdates* set);
    void SetCacheTime(const BoxedRange& range, uint64_t cacheTime);
    void UpdateRecentlyUsedFloatingRanges(std::vector<BoxedRange> ranges);
    MetaStoreUpdates CreateMetaStoreUpdates(const std::vector<BoxedRange>& ranges);

    bool IsRangeCached(const BoxedRange& range) const;
    CacheRange FindContainingCacheRange(const BoxedRange& range) const;
    BoxedRange GetBoundingRange(const BoxedRange& range) const override;
    std::optional<uint64_t> GetCachedTime(const BoxedRange& range) const;

    void StoreRangeStats();
    void AddRangeStatsKey(MetaStoreUpdates* set) const;

    uint64_t GetRangesCount() const { return m_rangesCount; }
    uint64_t GetPinnedRangesCount() const { return m_pinnedRangesCount; }

    std::unique_ptr<StageIterator> GetNearestRangeIterator(const ConstBoxedKey& key) const;
    std::unique_ptr<StageIterator> GetCacheRangeIterator(const RangeUpdate& update) const;
    static CachedRange GetRange(StageIterator* it);

private:
    bool RetrieveRangeStats();
    void DeleteRangeStats();
    void RecalculateRangeStats();
    // Merges N with the records it overlaps or touches (deleting them into `set`); returns the range to
    // record, empty when N lies inside a record. Records the set already deletes are passed over.
    BoxedRange DeleteOverlappingRanges(MetaStoreUpdates* set, const BoxedRange& range, uint64_t* cacheTime);
    // Records a range already merged with what it overlaps.
    void PutRangeInternal(MetaStoreUpdates* set, const BoxedRange& merged, uint64_t cacheTime);
    void DeleteRangeInternal(MetaStoreUpdates* set, const RangeUpdate& update);
    void WriteNow(MetaStoreUpdates&& set);
    std::unique_ptr<StageIterator> Read(const BoxedRange& range) const;

    const Logger* m_logger;
    StageAccessor* m_lowerAccessor;
    MetaStoreUpdater* m_lowerUpdater;
    std::function<uint64_t()> m_cacheClock;
    uint64_t m_rangesCount = 0;
    uint64_t m_pinnedRangesCount = 0;
};
