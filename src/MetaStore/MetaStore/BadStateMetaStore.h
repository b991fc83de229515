#pragma once
// The placeholder store of a client metadata store actor whose start failed with a standard exception: it
// holds the captured failure and throws it again, the same object with its concrete type and texts, from
// every operation except Close, which does nothing (any number of times). It cannot recover; Open fails
// like everything else. Used on the owning actor's thread only.

#include <exception>

#include "MetaStore/MetaStore/MetaStoreInterfaces.h"

class BadStateMetaStore : public MetaStoreInterfaces
{
public:
    explicit BadStateMetaStore(const std::exception_ptr& failure) : m_failure(failure) {}
    ~BadStateMetaStore() override = default;

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override;
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override;
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override;
    void Flush() override;
    void Open() override;
    void Close() override;
    std::shared_ptr<KeyStore> GetInnerStore() const override;
    void SetUp(const MetaStoreSetupParams& params) override;
    MetaStoreProcResult InvokeProc(const ProcParams& params) override;
    FetchResult FetchData(const FetchQuery& query) override;
    ApplyDataResult ApplyData(StageKeyRangeData* data, const StageStoreTime& time) override;
    StageProcResult InvokeStageProc(const ProcParams& params) override;
    RemoteMetaStoreProcResult InvokeRemoteProc(const ProcParams& params) override;
    uint32_t RegisterResolutionStrategy(const ConflictKeyFilter& filter, std::shared_ptr<ActorRefBase> actor) override;
    void DeregisterResolutionStrategy(uint32_t id) override;
    void SetConflictResolutionProvider(ConflictResolutionProvider* provider) override;
    void RegisterIndex(const MetaStoreIndexBuilder& builder) override;
    void RegisterGCFilter(const MetaStoreGCFilter& filter) override;
    void RegisterView(const TupleRange& range, const MetaStoreKvGeneratorFactory& factory) override;
    void SetSyncStoreAdapter(AwaitableSyncStoreAdapter* adapter) override;
    void Backup(const boost::filesystem::path& target) override;
    Version GetOurTime() const override;
    Version GetOurTimeRemote() const override;
    Version GetHubTimeLocal() const override;
    void Synchronize() override;
    void CancelSync() override;
    SynchronizerControl::SyncStatus GetCurrentSyncStatus() const override;
    MetaStorePerf GetPerformance() override;
    KeyStoreStats GetKeyStoreStats() override;
    MetaStoreInfo GetInfo() override;
    IntegrityCheckData PerformIntegrityCheck() override;
    void FlushAccessTimeCacheAndReschedule() override;
    void ClearLocalRange(const KeyRangeQuery& query) override;
    void RegisterReadWriteProcedure(const std::string& name, const MetaStoreProcDefinition& procedure) override;
    void RegisterReadOnlyProcedure(const std::string& name, const MetaStoreProcDefinition& procedure) override;
    void SetNotifier(MetaStoreNotifierBase* notifier) override;
    std::vector<SnapshotInfo> CreateSnapshot(const std::string& name) override;
    std::vector<SnapshotInfo> CreateScheduledSnapshot(const std::string& name, const Uuid& schedule) override;
    std::vector<SnapshotInfo> DeleteSnapshot(uint32_t id) override;
    std::vector<SnapshotInfo> ListSnapshots() override;
    SnapshotStats GetSnapshotStats() const override;
    void RemoveStaleSnapshots() override;
    std::unique_ptr<TupleIterator> GetPhysicalSnapshotIterator(const KeyRangeQuery& query) const override;
    std::vector<SnapshotEntry> RegisterSnapshotObserver(const Handler& handler) override;
    void DeregisterSnapshotObserver(const Handler& handler) override;
    void OnSnapshotChanged(SnapshotObservable::SnapshotEntry entry) override;
    void EvictMetadata() override;
    void SyncStatusChanged(bool synced) override;
    uint32_t RegisterEvictionObserver(const std::function<bool(const TupleRange&)>& filter,
                                      std::shared_ptr<ActorRefBase> observer) override;
    void DeregisterEvictionObserver(uint32_t id) override;
    bool ExecuteAndScheduleGC(uint64_t maxKeys) override;
    MetaStoreGCPerf GetGCPerf() const override;
    void SetExternalMetaListener(MetaStoreStaleNotifications* listener) override;
    void OnAllMetadataInvalidated() override;
    void OnConfigChanged(const Config::SettingList& settings) override;
    void OnHighLoad(float load) override;
    void OnLowLoad(float load) override;
    void ResetLoadAdapter() override;
    void RegisterRequestBuilder(const MetaStoreRequestBuilder& builder) override;
    void RegisterPrefetcher(std::unique_ptr<CachePrefetcher> prefetcher) override;
    void SetOfflineMode(bool offline) override;
    void SetEvictionEnabled(bool enabled) override;
    void DropCache() override;
    void PinRanges(const std::vector<TupleRange>& ranges, MetaStorePinType type) override;
    void UnpinRanges(const std::vector<TupleRange>& ranges) override;
    uint64_t GetPinnedRangesCount() const override;
    void RefreshRange(const TupleRange& range) override;

private:
    [[noreturn]] void Rethrow() const { std::rethrow_exception(m_failure); }

    std::exception_ptr m_failure;
};
