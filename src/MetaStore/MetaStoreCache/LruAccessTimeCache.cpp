#include "MetaStore/MetaStoreCache/LruAccessTimeCache.h"

#include <iterator>

namespace
{
bool Holds(const BoxedRange& outer, const BoxedRange& inner)
{
    return !(inner.Begin() < outer.Begin()) && !(outer.End() < inner.End());
}
} // namespace

LruAccessTimeCache::LruAccessTimeCache(uint64_t capacity, uint8_t drainPercent, const RangeBoundingHierarchy* hierarchy)
    : m_hierarchy(hierarchy), m_drainPercent(drainPercent), m_ranges(capacity)
{
}

const BoxedRange* LruAccessTimeCache::LruRanges::Floor(const BoxedRange& probe) const
{
    const Index& index = GetIndex();
    auto after = index.upper_bound(probe);
    if (after == index.begin())
        return nullptr;
    // The list node holds the entry's current range (the index key keeps the begin key only).
    return &std::prev(after)->second->first;
}

void LruAccessTimeCache::LruRanges::Touch(const BoxedRange& range)
{
    if (range.IsSingleton())
    {
        if (!TouchExistingSuperRange(range))
            Put(range, false);
        return;
    }
    if (Find(range) != end())
        return;
    AbsorbSingletons(range);
}

bool LruAccessTimeCache::LruRanges::TouchExistingSuperRange(const BoxedRange& singleton)
{
    const BoxedRange* floor = Floor(singleton);
    if (!floor || !Holds(*floor, singleton))
        return false;
    const BoxedRange key = *floor;
    Find(key);
    return true;
}

void LruAccessTimeCache::LruRanges::AbsorbSingletons(const BoxedRange& range)
{
    const Index& index = GetIndex();
    for (auto it = index.lower_bound(range); it != index.end();)
    {
        const BoxedRange& entry = it->second->first;
        if (!entry.IsSingleton() || !Holds(range, entry))
            break;
        auto next = std::next(it);
        Delete(it->second);
        it = next;
    }
    Put(range, false);
}

bool LruAccessTimeCache::LruRanges::HasOverlapping(const BoxedRange& range) const
{
    if (const BoxedRange* floor = Floor(range); floor && Holds(*floor, range))
        return true;
    const Index& index = GetIndex();
    auto ceiling = index.lower_bound(range);
    return ceiling != index.end() && Holds(range, ceiling->second->first);
}

void LruAccessTimeCache::Touch(const BoxedRange& range)
{
    m_ranges.Touch(range);
}

bool LruAccessTimeCache::HasOverlapping(const BoxedRange& range) const
{
    return m_ranges.HasOverlapping(range);
}

bool LruAccessTimeCache::TryAbsorbSingleton(const BoxedRange& range)
{
    if (!m_hierarchy || !range.IsSingleton())
        return false;
    const BoxedRange bounding = m_hierarchy->GetBoundingRange(range);
    if (!bounding)
        return false;
    // The singleton goes first: when it sits at the bounding range's begin key, touching the bounding
    // range would only move it, and the read would reach the registry as a key it holds no record for.
    m_ranges.Delete(range);
    m_ranges.Touch(bounding);
    return true;
}

std::vector<BoxedRange> LruAccessTimeCache::Drain(uint8_t percent)
{
    std::vector<BoxedRange> drained;
    if (m_ranges.Size() == 0)
        return drained;
    const uint64_t capacity = m_ranges.GetCapacity();
    uint64_t wanted = percent >= 100 ? capacity : capacity * percent / 100;
    if (wanted == 0)
        wanted = 1;
    for (auto it = m_ranges.begin(); it != m_ranges.end() && drained.size() < wanted;)
    {
        if (TryAbsorbSingleton(it->first))
        {
            // The bounding range is now the front entry and took the singleton's place.
            it = m_ranges.begin();
        }
        drained.push_back(it->first);
        it = m_ranges.Delete(it);
    }
    return drained;
}
