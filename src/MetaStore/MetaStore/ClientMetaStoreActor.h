#pragma once
// The metadata store actor of a client node: a MetaStoreActor that also binds the store to the hub's store
// service (the remote key store, "RemoteKeystore"), drives synchronisation through its scheduler, follows
// the hub heartbeat of "ServerSession", flushes the store periodically and relays the cache's timer calls.
//
// Life:
//   construction   store, settings, remote key store (may be empty) and keepSyncSuspended; nothing runs
//   OnStart        remote key store (looked up by name when not given) -> adapter face to the store and a
//                  scheduler; stale-metadata registry as the store's listener; the store opens; heartbeat
//                  observation; periodic flush every "keyStore.PeriodicFlushInterval" s (default 5, 0: off).
//                  A std::exception here is logged once ("Failed to start: <text>"), the store is closed
//                  and replaced by a bad-state store holding the failure, and the scheduler and registry
//                  made by this start are dropped with it; the actor keeps running and every store call
//                  rethrows the failure
//   StartServices  registers for the "MetaStore" and "FsMigration" configuration targets, hands both
//                  setting lists to the store in one call, then resumes synchronisation (unless kept
//                  suspended)
//   StopServices   suspends synchronisation
//   OnStop         each step under ExecuteSafe: suspend the scheduler, then stop the throttler (its waiting
//                  calls fail with ActorStoppedException), end heartbeat observation, remove the listener,
//                  drop the registry, then the base stop (close and destroy the store)
//
// Remote calls (AwaitableSyncStoreAdapter, made by the store's stages on this actor's coroutine):
// fetches and procedure calls below priority 0 pass a throttler of at most 4 in flight (arrival order);
// everything else goes direct. Callbacks run under ExecuteSafe on both paths, so a throwing callback is
// logged and stalls nothing.
//
// Without a scheduler (no remote key store, or a failed start) Synchronize does nothing, the status is
// state 0 / 100 %, and SuspendSync/ResumeSync still tell the store. Stale-metadata calls without a
// registry throw InvalidStateException.

#include <memory>

#include "Actors/Throttler.h"
#include "MetaStore/MetaStore/AwaitableSyncStoreAdapter.h"
#include "MetaStore/MetaStore/MetaStoreActor.h"
#include "MetaStore/MetaStore/MetaStoreCacheControl.h"
#include "MetaStore/MetaStore/StaleMetadata.h"
#include "MetaStore/MetaStoreSynchronizer/SynchronizerControl.h"
#include "Session/Heartbeat.h"

class StaleMetaObserversRegistry;
class SynchronizationScheduler;
struct ClientMetaStoreParams;

class ClientMetaStoreActor
    : public CallableActor<MetaStoreActor, MetaStoreServices, AwaitableSyncStoreAdapter, SynchronizerControl,
                           SyncSchedulerInternal, HeartbeatObserver, MetaStoreCacheControl, MetaStoreEvictionControl,
                           StaleMetadata, MetaStoreDropCacheNotifier, ClientMetaStoreInternal>
{
public:
    static constexpr const char* REMOTE_KEYSTORE_NAME = "RemoteKeystore";
    static constexpr const char* SERVER_SESSION_NAME = "ServerSession";
    static constexpr const char* PERIODIC_FLUSH_SETTING = "keyStore.PeriodicFlushInterval";
    static constexpr uint32_t DEFAULT_PERIODIC_FLUSH_SECONDS = 5;
    static constexpr const char* METASTORE_CONFIG_TARGET = "MetaStore";
    static constexpr const char* FS_MIGRATION_CONFIG_TARGET = "FsMigration";
    static constexpr uint32_t THROTTLED_REQUESTS = 4;

    // `registration` reaches the configuration manager at StartServices; without one StartServices fails.
    ClientMetaStoreActor(std::unique_ptr<MetaStore> store, std::shared_ptr<const Settings> settings,
                         std::shared_ptr<ActorRefBase> remoteKeyStore, bool keepSyncSuspended,
                         ConfigObserverRegistration registration = {});
    ~ClientMetaStoreActor() override;

    void OnStart() override;
    void OnStop() override;

    // MetaStoreServices
    void StartServices(std::shared_ptr<ActorRefBase> configManager) override;
    void StopServices() override;

    // AwaitableSyncStoreAdapter
    void AsyncRemoteFetchData(MessagePriority priority, const FetchQuery& query,
                              FutureMessage::CompleteCallback callback) override;
    void AsyncRemoteApplyData(MessagePriority priority, StageKeyRangeData* data, const StageStoreTime& time,
                              FutureMessage::CompleteCallback callback) override;
    void AsyncRemoteInvokeProc(MessagePriority priority, const ProcParams& params,
                               FutureMessage::CompleteCallback callback) override;
    FetchResult AwaitRemoteFetchData(const FetchQuery& query) override;
    ApplyDataResult AwaitRemoteApplyData(StageKeyRangeData* data, const StageStoreTime& time) override;
    StageProcResult AwaitRemoteInvokeProc(const ProcParams& params) override;

    // SynchronizerControl, SyncSchedulerInternal, HeartbeatObserver
    void Synchronize() override;
    void SuspendSync() override;
    void ResumeSync() override;
    SyncStatus GetCurrentSyncStatus() const override;
    void SynchronizeAndReschedule() override;
    void HeartbeatChanged(bool alive) override;

    // MetaStoreCacheControl
    void RegisterRequestBuilder(const MetaStoreRequestBuilder& builder) override;
    void RegisterPrefetcher(std::unique_ptr<CachePrefetcher> prefetcher) override;
    void SetOfflineMode(bool offline) override;
    void SetEvictionEnabled(bool enabled) override;
    void DropCache() override;
    void PinRanges(const std::vector<TupleRange>& ranges, MetaStorePinType type) override;
    void UnpinRanges(const std::vector<TupleRange>& ranges) override;
    uint64_t GetPinnedRangesCount() const override;
    void RefreshRange(const TupleRange& range) override;

    // MetaStoreEvictionControl
    void SyncStatusChanged(bool synced) override;
    void EvictMetadata() override;
    uint32_t RegisterEvictionObserver(const std::function<bool(const TupleRange&)>& filter,
                                      std::shared_ptr<ActorRefBase> observer) override;
    void DeregisterEvictionObserver(uint32_t id) override;

    // StaleMetadata, MetaStoreDropCacheNotifier
    uint32_t RegisterStaleMetaObserver(const std::shared_ptr<ActorRefBase>& observer) override;
    void DeregisterStaleMetaObserver(uint32_t id) override;
    void RegisterDropCacheObserver(std::shared_ptr<ActorRefBase> observer) override;
    void DeregisterDropCacheObserver() override;

    // ClientMetaStoreInternal
    void PeriodicFlush() override;
    void OnAllMetadataInvalidated() override;
    void FlushAccessTimeCacheAndReschedule() override;

    const std::shared_ptr<Throttler>& GetThrottler() const { return m_throttler; }
    uint64_t GetPeriodicFlushInterval() const { return m_periodicFlushInterval; }

private:
    void InitClientSynchronizer();
    void RegisterForHeartbeat();
    void DeregisterForHeartbeat();
    void StartPeriodicFlush();
    void SchedulePeriodicFlush();
    template <class Method, class... Args>
    void SendRemote(bool throttled, MessagePriority priority, FutureMessage::CompleteCallback callback, Method method,
                    Args&&... args);

    std::unique_ptr<SynchronizationScheduler> m_scheduler;
    std::unique_ptr<StaleMetaObserversRegistry> m_staleObservers;
    std::shared_ptr<ActorRefBase> m_remoteKeyStore;
    std::shared_ptr<ActorRefBase> m_dropCacheObserver;
    std::shared_ptr<Throttler> m_throttler;
    uint64_t m_periodicFlushInterval = DEFAULT_PERIODIC_FLUSH_SECONDS;
    bool m_keepSyncSuspended;
    ConfigObserverRegistration m_configRegistration;
};

// Builds the client store (BuildClientMetaStore) and the actor over it; the caller owns the actor until it
// hands it to the actor system. Nothing is left behind when a step throws.
ClientMetaStoreActor* BuildClientKeyStore(const ClientMetaStoreParams& params,
                                          std::shared_ptr<ActorRefBase> remoteKeyStore,
                                          ConfigObserverRegistration registration = {});
