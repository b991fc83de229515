#pragma once
// A bounded LRU set of recently read ranges, keyed by begin key alone (two ranges with the same begin key
// are one entry; a touch keeps the entry's end key).
//
//   Touch(non-singleton R)  moves the entry with R's begin key to the front; without one, removes the
//                           singleton entries lying inside R from R's begin on (the first entry that is
//                           not such a singleton stops it) and puts R at the front
//   Touch(singleton K)      moves the entry whose range holds K (the floor entry) to the front, or puts K
//   HasOverlapping(R)       the floor entry of R's begin holds R, or the ceiling entry lies inside R
//   Drain(percent)          takes up to max(1, capacity * percent / 100) entries (all for 100 or more),
//                           most recent first; a singleton whose bounding cached range the hierarchy knows
//                           is replaced by that range first (touched, absorbing the singletons inside it),
//                           so a key read reaches the registry as its whole cached range
//
// Beyond the capacity the least recently touched entry is dropped. Memory only; used on the metadata
// store's actor; no locking.

#include <cstdint>
#include <map>
#include <vector>

#include "Common/Utils/LruMap.h"
#include "MetaStore/MetaStoreCache/AccessTimeCache.h"
#include "MetaStore/MetaStoreCache/CacheRegistry.h"

struct RangeComparator
{
    bool operator()(const BoxedRange& a, const BoxedRange& b) const { return a.Begin() < b.Begin(); }
};

class LruAccessTimeCache : public AccessTimeCache
{
public:
    LruAccessTimeCache(uint64_t capacity, uint8_t drainPercent, const RangeBoundingHierarchy* hierarchy);

    void Touch(const BoxedRange& range) override;
    bool HasOverlapping(const BoxedRange& range) const override;
    std::vector<BoxedRange> Drain() override { return Drain(m_drainPercent); }
    std::vector<BoxedRange> DrainAll() override { return Drain(100); }
    std::vector<BoxedRange> Drain(uint8_t percent);
    void Clear() override { m_ranges.Clear(); }

    uint64_t Size() const { return m_ranges.Size(); }

private:
    using Index = std::map<BoxedRange, std::list<std::pair<BoxedRange, bool>>::iterator, RangeComparator>;

    class LruRanges : public LruMapBase<BoxedRange, bool, Index>
    {
    public:
        using LruMapBase::LruMapBase;
        void Touch(const BoxedRange& range);
        bool TouchExistingSuperRange(const BoxedRange& singleton);
        void AbsorbSingletons(const BoxedRange& range);
        bool HasOverlapping(const BoxedRange& range) const;

    private:
        // The range of the entry with the greatest begin key not above `key`, or null.
        const BoxedRange* Floor(const BoxedRange& probe) const;
    };

    bool TryAbsorbSingleton(const BoxedRange& range);

    const RangeBoundingHierarchy* m_hierarchy;
    uint8_t m_drainPercent;
    LruRanges m_ranges;
};
