#pragma once
// One range query of a tuple-level store: the range, the snapshot to read (all ones: the live state),
// the limits, a continuation cursor set by whoever answered an earlier part of the range (empty on a new
// query), and when the query was made. The metadata store layers add members of their own; the key stores
// of this library read only the range, the snapshot and the limits.

#include <chrono>
#include <cstdint>

#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/QueryLimit.h"
#include "KeyStore/Common/TupleRange.h"

template <class RangeT> class KeyRangeQueryBase
{
public:
    static constexpr uint32_t LIVE_SNAPSHOT = 0xFFFFFFFF;

    KeyRangeQueryBase(const RangeT& queryRange, uint32_t snapshotId, QueryLimit queryLimit)
        : range(queryRange), snapshot(snapshotId), limit(queryLimit), created(std::chrono::steady_clock::now())
    {
    }

    static KeyRangeQueryBase MakeSingleton(const ConstTuple& key)
    {
        return KeyRangeQueryBase(RangeT::MakeSingleton(key), LIVE_SNAPSHOT, QueryLimit());
    }
    static KeyRangeQueryBase MakeSingleton(Tuple&& key)
    {
        return KeyRangeQueryBase(RangeT::MakeSingleton(std::move(key)), LIVE_SNAPSHOT, QueryLimit());
    }

    RangeT range;
    uint32_t snapshot;
    QueryLimit limit;
    Tuple cursor;
    std::chrono::steady_clock::time_point created;
};

using KeyRangeQuery = KeyRangeQueryBase<TupleRange>;
