#pragma once
// Remembers in memory which cached ranges were read recently, so that reads move ranges to the young end
// of the eviction order in batches instead of a store write per read (LruAccessTimeCache.h).

#include <vector>

#include "MetaStore/Common/BoxedRange.h"

class AccessTimeCache
{
public:
    virtual ~AccessTimeCache() = default;
    virtual void Touch(const BoxedRange& range) = 0;
    // True when an entry contains the range or the entry next to its begin key lies inside it.
    virtual bool HasOverlapping(const BoxedRange& range) const = 0;
    // Removes and returns the most recently touched share of the entries, most recent first.
    virtual std::vector<BoxedRange> Drain() = 0;
    virtual std::vector<BoxedRange> DrainAll() = 0;
    virtual void Clear() = 0;
};
