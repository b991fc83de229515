#pragma once
// BlockStore::CacheInternal: what the data cache actor serves to itself. An invalidation request sends
// GetInvalidationIntervals to the actor instead of computing inline, so the computation runs as a call of
// its own that a Cancel of its future reaches (and, through it, the version question below); the
// invalidation driver's delayed processing arrives as ProcessInvalidations.

#include <list>

#include "Common/BasicTypes/Interval.h"
#include "Common/FileId/FileId.h"

namespace BlockStore
{

class CacheInternal
{
public:
    virtual ~CacheInternal() = default;
    // The block intervals of the file's live data whose cached version differs from the stage below, in
    // ascending order. CacheStoppedException "Cache stopping." when the cache is not active.
    virtual std::list<Interval<unsigned int>> GetInvalidationIntervals(const FileId& file) = 0;
    // Lets the engine process the recorded invalidations; clears the pending-delivery mark.
    virtual void ProcessInvalidations() = 0;
};

} // namespace BlockStore
