#pragma once
// MetaStore: the metadata store of the second key-stack generation, an ordered stack of stages over a
// byte-level key store. To its users it is one tuple key store with the faces of MetaStoreInterfaces.
//
//   users ──> MetaStore ──> top stage ─> ... ─> hash ─> adapter ──> KeyStore (one CommitWrites per commit)
//               │ boxes application keys into the App partition on the way in, unboxes on the way out
//               └ finds, per operation, the topmost stage that serves the operation's role
//
// Build: RegisterStage for each stage, bottom (the adapter) first; then Init, which links the stages and
// gives each the store itself as its tuple key store (a stage reading through it enters from the top) and
// the settings. Open creates and opens the stack from the top, caches the topmost accessor, updater and
// range updater, opens the snapshots and takes the prefetcher context; Close shuts down and closes the
// stack and flushes (unless the adapter flag is set). Both are idempotent; a closed store may be opened
// again. Reads, commits, flushes, pins and unpins need an open store: before Open or after Close they
// throw InvalidStateException. Destroying an open store closes it under a logging catch and never throws.
//
// Commit(batch): the batch must come from this store's CreateWriteBatch (else InvalidArgumentException);
// its updates (origin Local) and range updates are swapped out, the range updates go to the range updater,
// then PrepareUpdates and CommitUpdates run on the topmost updater, also for an empty batch. Nothing is
// rolled back: the adapter writes only in CommitUpdates, so a failure before it leaves the data unchanged.
//
// A forwarded operation whose role no stage serves throws NotImplementedException "This operation is not
// implemented.", except: DeregisterResolutionStrategy (reaches the conflict stage when there is one),
// RegisterEvictionObserver (0), DeregisterEvictionObserver, OnAllMetadataInvalidated, OnConfigChanged and
// the load adapter calls (nothing), GetPhysicalSnapshotIterator (empty), SetNotifier (keeps the pointer,
// then throws).
//
// One actor owns the store and calls it on its thread, one call at a time; nothing here locks. Iterators
// are used on that thread while no commit runs.

#include <deque>
#include <memory>
#include <vector>

#include "Common/Logger/ThresholdGauge.h"
#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/MetaStoreUpdates.h"
#include "MetaStore/Common/RangeUpdate.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreParams.h"

class MetaStoreWriteBatch;

class MetaStore : public MetaStoreInterfaces
{
public:
    explicit MetaStore(const MetaStoreParams& params);
    ~MetaStore() override;
    MetaStore(const MetaStore&) = delete;
    MetaStore& operator=(const MetaStore&) = delete;

    // An empty pointer is ignored; otherwise the stage becomes the new top.
    void RegisterStage(std::shared_ptr<MetaStoreStage> stage);
    void Init();

    // TupleKeyStore
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override;
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override;
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override;
    void Flush() override;

    // MetaStoreInterfaces
    void Open() override;
    void Close() override;
    std::shared_ptr<KeyStore> GetInnerStore() const override { return m_keyStore; }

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

    // Cache control. Pins and unpins run through the range updater and both phases as one transaction.
    void RegisterRequestBuilder(const MetaStoreRequestBuilder& builder) override;
    void RegisterPrefetcher(std::unique_ptr<CachePrefetcher> prefetcher) override;
    void SetOfflineMode(bool offline) override;
    void SetEvictionEnabled(bool enabled) override;
    void DropCache() override;
    void PinRanges(const std::vector<TupleRange>& ranges, MetaStorePinType type) override;
    void UnpinRanges(const std::vector<TupleRange>& ranges) override;
    uint64_t GetPinnedRangesCount() const override;
    void RefreshRange(const TupleRange& range) override;

    bool IsOpen() const { return m_opened; }
    // The registered stages, top first.
    const std::deque<std::shared_ptr<MetaStoreStage>>& GetStages() const { return m_stages; }
    // The topmost stage that serves Role, or null.
    template <class Role> Role* FindRole() const
    {
        for (const auto& stage : m_stages)
            if (auto* role = dynamic_cast<Role*>(stage.get()))
                return role;
        return nullptr;
    }

    // The application-level procedure a registration hands to the procedure stage in stage form.
    StageProcDefinition WrapProcDefinition(MetaStoreProcDefinition procedure);

    static RangeUpdate RangeToUpdate(const TupleRange& range);

private:
    class ProcHostStoreAdapter;
    class CachePrefetcherContextImpl;

    static std::unique_ptr<CachePrefetcherContext> MakePrefetcherContext(std::unique_ptr<StagePrefetcherContext> stage);

    template <class Role> Role& RequireRole() const;
    void RequireOpen() const;
    void UpdateRanges(const RangeUpdates& ranges, MetaStoreUpdates* updates);
    void PrepareUpdates(const MetaStoreUpdatesList& updates);
    void CommitUpdates(const MetaStoreUpdatesList& updates);
    void RunPhases(MetaStoreUpdates* updates);
    void CloseSteps();
    std::unique_ptr<TupleIterator> GetIteratorInternal(const KeyRangeQuery& query) const;

    std::shared_ptr<KeyStore> m_keyStore;
    std::shared_ptr<Settings> m_settings;
    bool m_adapterReadOnly;
    bool m_opened = false;
    StageAccessor* m_accessor = nullptr;
    MetaStoreUpdater* m_updater = nullptr;
    MetaStoreRangeUpdater* m_rangeUpdater = nullptr;
    // The procedure stage as found at the opening (null before it and after a stage is added): every
    // procedure call would otherwise cast each stage above it in turn.
    StageStoredProc* m_storedProc = nullptr;
    std::vector<MetaStoreIndexBuilder> m_indexBuilders;
    std::vector<MetaStoreGCFilter> m_gcFilters;
    std::shared_ptr<MetaStoreStage> m_topStage;
    std::deque<std::shared_ptr<MetaStoreStage>> m_stages;
    MetaStoreNotifierBase* m_notifier = nullptr;
    std::unique_ptr<CachePrefetcherContext> m_prefetcherContext;
    ThresholdLogger m_flushDurationLogger;
    std::shared_ptr<MetaStoreStats> m_stats;
};
