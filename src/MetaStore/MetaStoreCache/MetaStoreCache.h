#pragma once
// The cache stage of the client metadata store: the local store as a cache of the hub's metadata.
//
//   reads    cacheable keys (App, SnapView) go through the accessor, which fetches what is not cached;
//            other keys, local reads (stage flag 1), offline reads and reads without a hub adapter go to
//            the stage below (the cacheable ones marked offline and counted as hits)
//   writes   a local batch first fetches the ranges of the keys it changes; offline it records its
//            cacheable keys as cached single keys instead. A RemoteTime batch commits only the keys that
//            are cached (and keys of other partitions).
//   records  every cached range has a record of the registry (partition 81) with a cache time; the
//            evictor keeps the store within "CacheSize" and the access-time cache re-stamps ranges read
//            recently every 250 ms
//   clearing DropKeys (ClearLocalRange) removes the cached-range records that overlap the range, whole,
//            before the keys go, so the next read fetches again
//
// Write-only ranges (given at construction) are never fetched; reading them with "keyStore.ExtraChecks"
// on is refused with InvalidStateException "Trying to read write-only range: {b, e}", and the garbage
// collector removes their keys locally.
//
// Lifecycle: Create finds the stages below and makes the fetch barrier; the first Open builds the
// registry, the access-time cache (and starts its flush timer) and the evictor; every Open builds a new
// accessor and a new live state; Close stops the evictor, stores the registry's counters, marks the live
// state closed and cancels the accessor's fetches. Offline mode survives Close and Open. Hard pins are
// refused once the first configuration started the evictor.
//
// Runs on the client metadata store actor, inside its coroutines; its timers are messages to that actor.

#include <cstdint>
#include <memory>
#include <vector>

#include "Actors/Barrier.h"
#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/Common/SyncStore.h"
#include "MetaStore/MetaStore/MetaStoreStats.h"
#include "MetaStore/MetaStoreCache/CacheAccessor.h"
#include "MetaStore/MetaStoreCache/CacheEvictor.h"
#include "MetaStore/MetaStoreCache/CacheRegistry.h"
#include "MetaStore/MetaStoreCache/LruAccessTimeCache.h"

class Settings;

VELOR_DECLARE_EXCEPTION_WITH_DEFAULT(PinRangeNotFoundException, std::runtime_error, "Pin range not found.");

namespace MetaStoreCacheCommon
{
bool IsWriteOnly(const ConstBoxedKey& key, const std::vector<BoxedRange>& ranges);
bool IsWriteOnlyWithLogs(const MetaStoreUpdate& update, const std::vector<BoxedRange>& ranges);
bool ShouldCacheUpdateRange(const MetaStoreUpdate& update, const std::vector<BoxedRange>& writeOnlyRanges,
                            const RangeUpdates& rangeUpdates);
RangeUpdates GetCacheRangeUpdates(const MetaStoreUpdates& updates);
} // namespace MetaStoreCacheCommon

class MetaStoreCache : public MetaStoreStage,
                       public StageAccessor,
                       public MetaStoreUpdater,
                       public MetaStoreRangeUpdater,
                       public SyncStoreClient,
                       public MetaStoreCacheInternal,
                       public MetaStoreCachePerformance,
                       public StageCacheControl,
                       public StagePrefetchControl,
                       public CacheEvictorControl,
                       public StageEvictionControl,
                       public StageConfigObserver,
                       public RemoteStageStoredProc,
                       public StageUpgradeProcedure
{
public:
    static constexpr uint64_t DEFAULT_ACCESS_TIME_CACHE_SIZE = 2500;
    static constexpr uint8_t DEFAULT_ACCESS_TIME_DRAIN_PERCENTAGE = 10;
    static constexpr int64_t DEFAULT_ACCESS_TIME_DRAIN_FREQUENCY = 250;

    MetaStoreCache(const Logger* logger, SyncStore* localStore, std::shared_ptr<Settings> settings,
                   std::vector<BoxedRange> writeOnlyRanges);
    ~MetaStoreCache() override;

    void Create() override;
    void Open() override;
    void Close() override;

    std::unique_ptr<StageIterator> GetIterator(const StageQuery& query) override;
    std::unique_ptr<StageReverseIterator> GetReverseIterator(const StageQuery& query) override;
    void PrepareUpdates(const MetaStoreUpdatesList& updates) override;
    void CommitUpdates(const MetaStoreUpdatesList& updates) override;
    void Flush() override { m_lowerUpdater->Flush(); }

    void UpdateRanges(const RangeUpdates& ranges, MetaStoreUpdates* updates) override;
    void PinRange(const RangeUpdate& range, MetaStoreUpdates* updates, MetaStorePinType type) override;
    void UnpinRange(const RangeUpdate& range, MetaStoreUpdates* updates) override;
    void SetSyncStoreAdapter(AwaitableSyncStoreAdapter* adapter) override;

    void EvictStaleMetadata() override { m_evictor->MarkAllStale(); }
    void AwaitOutstandingFetches() override;
    void FlushAccessTimeCacheAndReschedule() override;
    MetaStoreCachePerf GetPerformance() const override;

    void SetOfflineMode(bool offline) override;
    void SetEvictionEnabled(bool enabled) override { m_evictor->SetEnabled(enabled); }
    void DropCache() override;
    uint64_t GetPinnedRangesCount() const override { return m_registry ? m_registry->GetPinnedRangesCount() : 0; }
    void RefreshRange(const BoxedRange& range) override;

    void RegisterRequestBuilder(const StageRequestBuilder& builder) override;
    void RegisterCachePrefetcher(std::unique_ptr<StageCachePrefetcher> prefetcher) override;
    std::unique_ptr<StagePrefetcherContext> GetStagePrefetcherContext() override;

    void ScheduleAfter(int64_t milliseconds) override;
    void OnAllMetadataInvalidated() override;

    void SyncStatusChanged(bool synced) override { m_evictor->SyncEnabled(synced); }
    void EvictMetadata() override { m_evictor->EvictMetadata(); }
    uint32_t RegisterEvictionObserver(const RangeFilter& filter, const RangeCallback& callback) override
    {
        return m_evictor->RegisterEvictionObserver(filter, callback);
    }
    void DeregisterEvictionObserver(uint32_t id) override { m_evictor->DeregisterEvictionObserver(id); }

    void OnConfigChanged(const Config::SettingList& settings) override;
    RemoteStageProcResult InvokeRemoteProc(const ProcParams& params) override;
    void DropKeys(const StageQuery& query) override;

    // Test access.
    CacheRegistry* GetRegistry() const { return m_registry.get(); }
    CacheEvictor* GetEvictor() const { return m_evictor.get(); }
    CacheAccessor* GetAccessor() const { return m_accessor.get(); }
    bool IsOffline() const { return m_offline; }

private:
    void BuildRegistry();
    void BuildEvictor();
    void BuildAccessor();
    void RegisterWriteOnlyFilter();
    void CheckWriteOnly(const StageQuery& query) const;
    bool ReadsBelow(const StageQuery& query) const;
    void EnsureRangesAreCached(MetaStoreUpdates* updates);
    void PutRangesForUpdates(MetaStoreUpdates* updates);
    void CommitFilteredUpdates(MetaStoreUpdates* updates);
    void SetConfig(const Config::SettingList& settings);
    void SetPrefetcherFrontendTimeout(uint64_t milliseconds);

    bool m_extraChecks = false;
    SyncStore* m_localStore;
    AwaitableSyncStoreAdapter* m_syncStoreAdapter = nullptr;
    StageAccessor* m_lowerAccessor = nullptr;
    MetaStoreUpdater* m_lowerUpdater = nullptr;
    StageConfigObserver* m_lowerConfigObserver = nullptr;
    std::unique_ptr<CacheRegistry> m_registry;
    std::unique_ptr<CacheEvictor> m_evictor;
    std::unique_ptr<CacheAccessor> m_accessor;
    std::shared_ptr<Settings> m_settings;
    bool m_offline = false;
    bool m_componentsReady = false;
    std::vector<BoxedRange> m_writeOnlyRanges;
    std::shared_ptr<LiveState> m_liveState;
    uint64_t m_offlineReads = 0;
    std::unique_ptr<Barrier> m_fetchBarrier;
    std::unique_ptr<LruAccessTimeCache> m_accessTimeCache;
};
