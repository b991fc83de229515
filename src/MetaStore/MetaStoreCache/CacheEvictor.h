#pragma once
// Keeps the cached metadata within its size budget, and keeps the cache's logical clock.
//
//   cache time      AdvanceCacheTime stamps; Open starts the clock one above the newest index line
//                   (2 for an empty index)
//   age index       registered with the index stage at Open: one line per cached range in Floating (82),
//                   SoftPin (83) or HardPin (84), keyed (cache time, begin, end), kept by the index stage
//                   from the range records of partition 81
//   urgency         0 below NonEvictableThreshold of CacheSize, 1 below the budget, 2 at or above it or
//                   while a stale drop is active
//   scheduling      ScheduleAfter(50 ms) at urgency 1 unless idle, 0 ms when idle, else 1 ms; every
//                   store operation clears idle, so normal eviction runs only after a quiet 50 ms
//   a pass          at most 1 ms once a range was visited (EvictionLimitChecker): floating lines oldest
//                   first from a cursor that resumes where the last pass stopped; lines read recently
//                   (the access-time cache) are skipped and re-stamped when the sweep reaches the end of
//                   the index (second chance). During a stale drop the floating and soft-pinned lines up
//                   to the stale time go instead; when none is left the stale drop ends.
//   never evicted   hard-pinned ranges, ranges with a line at or after the smallest locked cache time,
//                   ranges holding a value not yet pushed to the hub (MetaStoreDirtyData)
//   commits         an evicted range's keys and its range record are deleted in one update set through
//                   the stage below the cache; a set is committed once it holds more than
//                   EvictorBatchKeys updates; the eviction observers hear of each committed range
//   sync off        SyncEnabled(false) lets eviction go on only below the cache time of that moment
//
// Errors inside a scheduled pass or the commit-path relief are logged and go no further.
// Used on the metadata store's actor, inside the cache stage; no locking.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "Common/Logger/Logger.h"
#include "MetaStore/Common/BoxedKey.h"
#include "MetaStore/Common/MetaStoreUpdates.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/MetaStoreCache/AccessTimeCache.h"
#include "MetaStore/MetaStoreCache/CacheLineIterator.h"
#include "MetaStore/MetaStoreCache/CacheRegistry.h"
#include "MetaStore/MetaStoreCache/CacheTimeManager.h"
#include "MetaStore/MetaStoreCache/EvictionObserversManager.h"
#include "MetaStore/MetaStoreCache/StaleTimeProvider.h"
#include "MetaStore/MetaStoreSynchronizer/MetaStoreDirtyData.h"

class EvictionLimitCheckerBase
{
public:
    virtual ~EvictionLimitCheckerBase() = default;
    virtual void Init() = 0;
    virtual bool IsLimitReached() const = 0;
    virtual void OnRangeVisited() = 0;
};

// Stops a pass when the stop condition holds, or once a range was visited and more than `maxTime` has
// passed (0: no time limit).
class EvictionLimitChecker : public EvictionLimitCheckerBase
{
public:
    static constexpr std::chrono::milliseconds UnlimitedTime{0};

    EvictionLimitChecker(const std::chrono::milliseconds& maxTime, std::function<bool()> stopCondition)
        : m_maxTime(maxTime.count()), m_stopCondition(std::move(stopCondition))
    {
    }

    void Init() override { m_startTime = std::chrono::steady_clock::now(); }
    bool IsLimitReached() const override;
    void OnRangeVisited() override { m_rangeVisited = true; }

private:
    int64_t m_maxTime;
    std::function<bool()> m_stopCondition;
    std::chrono::steady_clock::time_point m_startTime;
    bool m_rangeVisited = false;
};

struct CacheEvictorParams
{
    const Logger* logger = nullptr;
    CacheRegistry* registry = nullptr;
    StageAccessor* accessor = nullptr;
    MetaStoreUpdater* updater = nullptr;
    StageStoreSize* storeSize = nullptr;
    CacheEvictorControl* control = nullptr;
    MetaStoreDirtyData* dirtyData = nullptr;
    AccessTimeCache* accessTimes = nullptr;
};

struct CacheEvictorPerformance
{
    uint64_t evictedRanges = 0;
    uint64_t evictedKeys = 0;
    uint64_t evictionTimeMs = 0;
    uint64_t staleMarks = 0;
    uint64_t maxCacheSize = 0;
    uint64_t currentSize = 0;
    uint64_t cacheTime = 0;
    uint64_t pinnedRanges = 0;
    uint64_t cachedRanges = 0;
};

class CacheEvictor : public CacheTimeManager, public Logger, public StaleCachedRanges
{
public:
    static constexpr std::chrono::milliseconds MAX_EVICTION_TIME{1};
    static constexpr uint32_t LINE_BATCH = 10;

    explicit CacheEvictor(const CacheEvictorParams& params);

    uint64_t AdvanceCacheTime() override { return m_cacheTime++; }
    uint64_t GetCacheTime() const override { return m_cacheTime; }
    void LockCacheTime(uint64_t time) override { m_lockedTimes.insert(time); }
    void UnlockCacheTime(uint64_t time) override { m_lockedTimes.erase(time); }
    bool IsStaleDropActive() const override { return m_staleTimes.Get().has_value(); }
    void MarkAllStale() override;
    bool IsStale(const BoxedRange& range) const override;

    // `indexControl`: the nearest index stage below the cache; must not be null.
    void Open(StageIndexControl* indexControl);
    void Start();
    void Stop() { m_started = false; }
    bool IsStarted() const { return m_started; }

    void SetMaxCacheSize(uint64_t bytes) { m_maxCacheSize = bytes; }
    void SetEnabled(bool enabled);
    void SetNonEvictableThreshold(uint32_t percent) { m_nonEvictableRatio = percent / 100.0; }
    void SetEvictionBatchSize(uint32_t keys) { m_evictionBatchKeys = keys; }
    void SyncEnabled(bool enabled);

    void OnMetaStoreOperation() { m_idle = false; }
    void OnCommit();
    void EvictMetadata();
    void EvictAllMetadata();

    uint32_t RegisterEvictionObserver(const StageEvictionControl::RangeFilter& filter,
                                      const StageEvictionControl::RangeCallback& callback)
    {
        return m_observers.RegisterEvictionObserver(filter, callback);
    }
    void DeregisterEvictionObserver(uint32_t id) { m_observers.DeregisterEvictionObserver(id); }

    CacheEvictorPerformance GetPerformance() const;

    // Test access.
    bool IsScheduled() const { return m_scheduled; }
    bool IsIdle() const { return m_idle; }
    uint64_t GetStaleTime() const { return m_staleTimes.Get().value_or(0); }
    // True when the next floating sweep starts at the oldest line (the last one reached the end).
    bool IsFloatingCursorAtStart() const;

private:
    struct Batch
    {
        MetaStoreUpdates updates{MetaStoreUpdates::Local};
        std::vector<BoxedRange> ranges;
    };

    void RegisterEvictionIndex(StageIndexControl* indexControl);
    std::optional<uint64_t> ReadMaxTimeInIndex(const BoxedRange& range) const;
    uint64_t ReadCacheTimeLimit() const;
    double GetRatio() const;
    int GetUrgency() const;
    bool IsEvictionAllowed() const;
    uint64_t GetCursorTime() const;
    void ScheduleEvictionIfNeeded();
    void TryEvictMetadata();
    void DoEvictMetadata();
    void EvictNextFloatingRanges(EvictionLimitCheckerBase* checker);
    void EvictStaleRanges(EvictionLimitCheckerBase* checker);
    void EvictRanges(EvictionLimitCheckerBase* checker, StageIterator* lines);
    bool IsRecentlyUsedFloatingRange(const ConstBoxedKey& line) const;
    bool AddKeysForEviction(const ConstBoxedKey& line, Batch* batch);
    void CommitUpdates(Batch* batch);
    void RestampRecentlyUsed();

    uint64_t m_cacheTime = 0;
    uint64_t m_maxCacheSize = 107374182400ULL;
    double m_nonEvictableRatio = 0.9;
    CacheRegistry* m_registry;
    MetaStoreUpdater* m_updater;
    StageAccessor* m_accessor;
    StageStoreSize* m_storeSize;
    CacheEvictorControl* m_control;
    MetaStoreDirtyData* m_dirtyData;
    AccessTimeCache* m_accessTimes;
    StaleTimeProvider m_staleTimes;
    uint64_t m_evictedRanges = 0;
    uint64_t m_evictedKeys = 0;
    uint64_t m_evictionTimeMs = 0;
    uint64_t m_staleMarks = 0;
    uint64_t m_overCommitCount = 0;
    uint32_t m_evictionBatchKeys = 256;
    bool m_scheduled = false;
    bool m_syncEnabled = true;
    bool m_enabled = true;
    bool m_idle = true;
    bool m_started = false;
    BoxedKey m_floatingCursor;
    uint64_t m_syncDisabledTime = 0;
    EvictionObserversManager m_observers;
    std::set<uint64_t> m_lockedTimes;
};
