#pragma once
// The faces of the cache evictor that the rest of the cache holds it by (CacheEvictor.h):
//
//   CacheTimeManager    the logical cache clock: AdvanceCacheTime hands out the current time and moves on;
//                       a locked time keeps every line stamped at or after the smallest locked time from
//                       eviction (a reader locks the time of its fetch until it has read)
//   StaleCachedRanges   the stale drop: MarkAllStale makes everything cached so far stale; IsStale asks
//                       whether a cached range was stamped before the stale time
//   CacheEvictorControl the cache stage's timers the evictor asks for
//
// Used on the metadata store's actor; no locking.

#include <cstdint>

#include "MetaStore/Common/BoxedRange.h"

class CacheTimeManager
{
public:
    virtual ~CacheTimeManager() = default;
    virtual uint64_t AdvanceCacheTime() = 0;
    virtual uint64_t GetCacheTime() const = 0;
    virtual void LockCacheTime(uint64_t time) = 0;
    virtual void UnlockCacheTime(uint64_t time) = 0;
    virtual bool IsStaleDropActive() const = 0;
};

class StaleCachedRanges
{
public:
    virtual ~StaleCachedRanges() = default;
    virtual void MarkAllStale() = 0;
    virtual bool IsStale(const BoxedRange& range) const = 0;
};

class CacheEvictorControl
{
public:
    virtual ~CacheEvictorControl() = default;
    // Calls the evictor's EvictMetadata after `milliseconds`, as a message of the store's actor.
    virtual void ScheduleAfter(int64_t milliseconds) = 0;
    // Tells the store's actor that all cached metadata became stale.
    virtual void OnAllMetadataInvalidated() = 0;
};
