#pragma once
// The range query inside the stage stack: a KeyRangeQueryBase over a BoxedRange (its 32-bit word is the
// key store's snapshot id, all ones for the live state), plus a stage flag word of its own:
//
//   LOCAL_READ     1  the cache answers from what it holds, without fetching
//   NO_PREFETCHER  2  the cache's prefetch manager skips its prefetchers
//   UNFILTERED     4  the version stage hands forward reads through unfiltered (tombstones and
//                     internal partitions included)
//   NO_COPY        8  the cache returns its iterator without copying it
//
// A query made from an application query (the tuple face of the store) has its range boxed into the App
// partition, the snapshot word and the limits copied, the stage flags 0, a fresh cursor and start time.
// MakeSingleton: one key, live state, no limits, stage flags 0, so a singleton read never shows a
// tombstone.

#include <cstdint>

#include "KeyStore/Common/KeyRangeQuery.h"
#include "MetaStore/Common/BoxedRange.h"

class StageQuery : public KeyRangeQueryBase<BoxedRange>
{
public:
    enum StageFlags : uint32_t
    {
        LOCAL_READ = 1,
        NO_PREFETCHER = 2,
        UNFILTERED = 4,
        NO_COPY = 8,
    };

    explicit StageQuery(const BoxedRange& queryRange, uint32_t snapshotId = LIVE_SNAPSHOT,
                        QueryLimit queryLimit = QueryLimit(), uint32_t flags = 0)
        : KeyRangeQueryBase<BoxedRange>(queryRange, snapshotId, queryLimit), stageFlags(flags)
    {
    }
    explicit StageQuery(const KeyRangeQuery& query)
        : KeyRangeQueryBase<BoxedRange>(BoxedRange::MakeAppRange(query.range), query.snapshot, query.limit)
    {
    }

    static StageQuery MakeSingleton(const ConstBoxedKey& key) { return StageQuery(BoxedRange::MakeSingleton(key)); }
    template <class Descriptor> static StageQuery MakeEntireDataRange()
    {
        return StageQuery(BoxedRange::MakeEntireDataRange<Descriptor>());
    }

    bool HasStageFlag(uint32_t flag) const { return (stageFlags & flag) != 0; }

    uint32_t stageFlags = 0;
};
