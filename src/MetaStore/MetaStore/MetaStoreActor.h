#pragma once
// The actor face of one metadata store: other actors reach the store only through typed calls to this
// actor, which runs them against the store one at a time on its own coroutines.
//
// Most calls are forwarded to the store operation of the same name (its exceptions reach the caller
// unchanged). The actor itself:
//  - opens the store at start (OnStart) and closes and destroys it at stop (OnStop; a close that throws is
//    logged and the stop completes);
//  - owns the change notifier: observers register with the actor, the store reports to the notifier; a
//    restart makes a new notifier (ids from 1 again). Without a notifier (a start that failed before it
//    was made) RegisterObserver and DeregisterObserver throw InvalidStateException;
//  - is the store's conflict resolution provider: it awaits the strategy actor's answer;
//  - answers GetIterator with a self-contained copy under the query's limits (key count, and key plus
//    value bytes: an entry that would pass the byte limit is left out, the first one too), truncated when
//    the store had more; the copy stays valid after the actor stopped;
//  - runs Backup of the store's inner key store on the actor system's worker actor and awaits it; the
//    worker holds the key store itself, so a stop meanwhile frees nothing in use (the key store refuses
//    a backup once the store is closed);
//  - traces FetchData, ApplyData and InvokeStageProc as begin/end events on the "metastore" tracer, and
//    profiles GetIterator, InvokeProc and InvokeStageProc;
//  - answers Ping at once, or after 1000 ms while the debug condition "MetaStoreActor.Ping.Delay" is set.
// A call on an interface the actor does not serve fails with "This operation is not implemented.".
//
// With `useReadTransactionScope`, reads (GetIterator, GetPhysicalSnapshotIterator, InvokeProc,
// FetchData, InvokeStageProc) hold a read snapshot scope of the inner key store.

#include <memory>

#include "Actors/CallableActor.h"
#include "DevSupport/EventTracer.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/Common/SyncStore.h"
#include "MetaStore/MetaStore/MetaStoreActorInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreNotifier.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"
#include "MetaStore/MetaStoreBase.h"
#include "MetaStore/MetaStoreSnapshot/SnapshotInterfaces.h"
#include "Settings/ConfigObserver.h"

class MetaStore;
class Settings;

class MetaStoreActor
    : public CallableActor<TupleKeyStore, MetaStoreSetupControl, MetaStoreBase, SyncStore, MetaStoreObservable,
                           ConflictResolvable, MetaStoreViewControl, MetaStoreIndexControl, MetaStoreProcControl,
                           MetaStoreControl, MetaStoreBackup, UpgradeProcedure, SnapshotManagerBase, SnapshotCleanup,
                           SnapshotInternals, SnapshotObservable, SnapshotObserver, MetaStoreGCControl,
                           MetaStoreModTime, MetaStoreSynchronizerTime, MetaStoreLoadAdapter, MetaStorePing,
                           Config::ConfigObserver>,
      public ConflictResolutionProvider
{
public:
    static constexpr const char* PING_DELAY_CONDITION = "MetaStoreActor.Ping.Delay";
    static constexpr const char* TRACER_NAME = "metastore";

    MetaStoreActor(std::unique_ptr<MetaStore> store, std::shared_ptr<const Settings> settings);
    MetaStoreActor(std::unique_ptr<MetaStore> store, std::shared_ptr<const Settings> settings,
                   bool useReadTransactionScope);
    ~MetaStoreActor() override;

    void OnStart() override;
    void OnStop() override;

    // TupleKeyStore
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override;
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override;
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override;
    void Flush() override;

    void SetUp(const MetaStoreSetupParams& params) override;
    MetaStoreProcResult InvokeProc(ProcParams params) override;
    FetchResult FetchData(const FetchQuery& query) override;
    ApplyDataResult ApplyData(StageKeyRangeData* data, const StageStoreTime& time) override;
    StageProcResult InvokeStageProc(const ProcParams& params) override;
    uint32_t RegisterObserver(const MetaStoreNotificationFilter& filter, const std::shared_ptr<ActorRefBase>& observer,
                              Scope scope) override;
    void DeregisterObserver(uint32_t id) override;
    uint32_t RegisterResolutionStrategy(const ConflictKeyFilter& filter, std::shared_ptr<ActorRefBase> actor) override;
    void DeregisterResolutionStrategy(uint32_t id) override;
    void RegisterView(const TupleRange& range, const MetaStoreKvGeneratorFactory& factory) override;
    void RegisterIndex(const MetaStoreIndexBuilder& builder) override;
    void RegisterReadWriteProcedure(const std::string& name, const MetaStoreProcDefinition& procedure) override;
    void RegisterReadOnlyProcedure(const std::string& name, const MetaStoreProcDefinition& procedure) override;

    MetaStorePerf GetPerformance() override;
    KeyStoreStats GetKeyStoreStats() override;
    MetaStoreInfo GetInfo() override;
    IntegrityCheckData PerformIntegrityCheck() override;
    void Backup(const boost::filesystem::path& target) override;
    void ClearLocalRange(const KeyRangeQuery& query) override;
    void OnConfigChanged(const Config::SettingList& settings) override;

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

    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& conflicts,
                                         const std::shared_ptr<ActorRefBase>& strategy) override;
    bool ExecuteAndScheduleGC(uint64_t maxKeys) override;
    MetaStoreGCPerf GetGCPerf() const override;
    Version GetOurTime() const override;
    Version GetOurTimeRemote() const override;
    Version GetHubTimeLocal() const override;
    void Ping() const override;
    void OnHighLoad(float load) override;
    void OnLowLoad(float load) override;
    void ResetLoadAdapter() override;

protected:
    // The store, or its bad-state stand-in after a failed start; null after the stop.
    MetaStoreInterfaces& Store() const;
    bool HasStore() const { return static_cast<bool>(m_store); }
    // Replaces the store (the previous one is destroyed without a close).
    void ReplaceStore(std::unique_ptr<MetaStoreInterfaces> store) { m_store = std::move(store); }
    const std::shared_ptr<const Settings>& GetSettings() const { return m_settings; }

private:
    std::shared_ptr<void> ReadTransactionScope() const;

    bool m_useReadTransactionScope;
    std::unique_ptr<MetaStoreInterfaces> m_store;
    std::shared_ptr<const Settings> m_settings;
    std::unique_ptr<MetaStoreNotifier> m_notifier;
    EventTracer* m_eventTracer = nullptr;
};
