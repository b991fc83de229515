// The versioned key store of key stack V3: every inner key a caller writes is kept as a state record
// stamped with the version of its write and its creation time, indexed by version (KeySpace.h), over one
// checksummed byte store. It serves the tuple store, synchronisation with the hub, control, backup,
// change notification and conflict-resolution registration, always inside its actor (KeyStoreActor.h):
// it takes no locks, and its timers are delayed messages to that actor.
//
//   local write   batch -> Commit: v = (own node, syncTime[own] + 1); deletes, then puts, in key order;
//                 the sync time moves in memory at once and reaches the store at the next flush
//   remote apply  stream -> transactions -> update batch (conflict detection) -> pending batch
//                 -> duplicates removed -> commit -> observers told -> sync time raised
//   open          sync time read from [0, 1] and rebuilt from the index (all nodes in one pass for an
//                 all-nodes store, the own node otherwise), so no counter is handed out twice, also when
//                 [0, 1] is missing; periodic flush every 5000 ms
//
// Observers hear only of remote changes, one message per transaction, after the commit. Registrations
// need a filter (InvalidArgumentException otherwise); ids are shared by observers and strategies. Close
// drops every registration, so no observer or strategy is held past the store's stop.
#pragma once

#include "Common/BasicTypes/VersionVector.h"
#include "Common/Logger/Logger.h"
#include "Common/Logger/ThresholdGauge.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "KeyStore/V3/KeyStoreUpdater.h"
#include "KeyStore/V3/VersionedKeyStore/ConflictResolver.h"
#include "KeyStore/V3/VersionedKeyStore/KeyStoreControl.h"
#include "KeyStore/V3/VersionedKeyStore/KeyStoreUpdateBatch.h"
#include "KeyStore/V3/VersionedKeyStore/KeyVersionsHelper.h"
#include "KeyStore/V3/VersionedKeyStore/MetadataGC.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedKeyStoreParams.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"

#include <memory>
#include <optional>
#include <vector>

namespace V3
{
using NotificationsTransaction = MetaStoreRemoteUpdates;

class VersionedKeyStore : public TupleKeyStore,
                          public KeyStoreUpdater,
                          public KeyStoreControl,
                          public MetaStoreBackup,
                          public MetaStoreObservable,
                          public ConflictResolvable
{
public:
    enum class FlushPolicy : uint32_t
    {
        None = 0,
        Flush = 1,
    };

    struct ObserverRegistration
    {
        uint32_t id;
        MetaStoreNotificationFilter filter;
        std::shared_ptr<ActorRefBase> actor;
    };
    using ConflictResolutionHandler = ObserverRegistration;

    static constexpr int64_t PERIODIC_FLUSH_MS = 5000;

    explicit VersionedKeyStore(const VersionedKeyStoreParams& params);
    ~VersionedKeyStore() override;

    void Open();
    void Close(FlushPolicy policy);

    // TupleKeyStore
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override;
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override;
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override;
    void Flush() override;

    // KeyStoreUpdater
    VersionVector GetSyncTime() override { return m_syncTime; }
    std::unique_ptr<TupleIterator> FetchUpdates(VersionVector* from, VersionVector* to, uint64_t sizeLimit,
                                                VersionVector* retention, const FetchUpdatesOptions& options) override;
    uint64_t ApplyUpdates(TupleIterator* updates, const VersionVector& updateTime, const VersionVector& other) override;
    std::shared_ptr<TupleIterator> FetchRanges(const std::vector<TupleRange>& ranges, VersionVector* syncTime,
                                               const FetchRangesOptions& options) override;
    void ApplyRanges(TupleIterator* updates, const VersionVector& remoteTime) override;

    // KeyStoreControl
    void PeriodicFlush() override;
    void ScheduleGCIteration(int64_t delayMs, uint64_t iteration) override;
    void PerformGCIteration(uint64_t iteration) override;
    void SetMetadataGCParams(Settings* settings) override;
    Version HandleFullSyncUpdates(TupleIterator* theirKeys, const VersionVector& updateTime, const Version& progress,
                                  const VersionVector& limit, FullSyncStats* stats) override;
    void PutFullSyncLimit(const VersionVector& limit) override;
    VersionVector GetFullSyncLimit() override;
    Version GetModTimeByInnerKey(const Tuple& innerKey) override;
    KeyStoreStats GetKeyStoreStats() override;
    VersionedKeyStoreStats GetVersionedKeyStoreStats() override { return m_stats; }
    std::pair<MutableBuffer, MutableBuffer> GetLastKey(uint8_t space, const TupleRange& range) override;
    void RegisterLocalKeyUpdateHandler(KeyUpdateHandler handler) override;
    void RegisterRemoteKeyUpdateHandler(KeyUpdateHandler handler) override;
    void ClearLocalRange(const KeyRangeQuery& query) override;
    void SubscribeToConfigChanges(std::shared_ptr<ActorRefBase>) override {}

    // MetaStoreBackup
    void Backup(const boost::filesystem::path& target) override;

    // MetaStoreObservable
    uint32_t RegisterObserver(const MetaStoreNotificationFilter& filter, const std::shared_ptr<ActorRefBase>& observer,
                              Scope scope) override;
    void DeregisterObserver(uint32_t id) override;

    // ConflictResolvable
    uint32_t RegisterResolutionStrategy(const ConflictKeyFilter& filter, std::shared_ptr<ActorRefBase> actor) override;
    void DeregisterResolutionStrategy(uint32_t id) override;

    uint64_t AwaitApplyUpdates(TupleIterator* updates, const VersionVector& updateTime, UpdateKind kind);
    uint64_t CommitResolvedConflicts(const ResolvedTransactions& transactions);
    static KeyUpdateHandler CombineHandlers(const KeyUpdateHandler& existing, const KeyUpdateHandler& added);
    // The live value of an inner key into `value`; false (value untouched) when it has none.
    static bool QueryLiveValue(const ConstTuple& innerKey, ConsistentKeyStoreBase* store, MutableBuffer* value);
    // One transaction: the run of updates with the iterator's current version, deletions first. The pairs
    // view the iterator's storage.
    static std::vector<std::pair<ConstTuple, ConstTuple>> GetSortedTransactionUpdates(TupleIterator* updates);

    ConsistentKeyStoreBase* GetInnerStore() const { return m_store.get(); }

private:
    void RetrieveSyncTime();
    void SaveSyncTime(bool force);
    void RebuildNode(NodeId node, VersionVector* vector) const;
    void RebuildAllNodes();
    std::unique_ptr<MetadataGC> CreateGC(GarbageCollectionPolicy policy, Settings* settings);
    std::shared_ptr<ConsistentWriteBatchBase> DoCommitUpdates(UpdateKind kind, const VersionVector& applied,
                                                              std::shared_ptr<ConsistentWriteBatchBase> pending,
                                                              uint64_t* count,
                                                              std::vector<NotificationsTransaction>* notifications);
    void AfterUpdatesCommit(UpdateKind kind, const VersionVector& applied,
                            std::vector<NotificationsTransaction>* notifications);
    static void UpdateAppliedVersions(TupleIterator* transaction, VersionVector* applied);
    void ScheduleNotifications(const std::vector<std::optional<Tuple>>& oldValues, TupleIterator* transaction,
                               NotificationsTransaction* out) const;
    void ScheduleNotifications(const ResolvedTransactions& resolved, NotificationsTransaction* out) const;
    void NotifyObserver(const ObserverRegistration& registration,
                        const std::vector<NotificationsTransaction>& lists) const;
    void NotifyObservers(const std::shared_ptr<MetaStoreRemoteUpdate>& notification) const;
    uint64_t AwaitProcessAndCommitConflicts(ConflictResolver* resolver, NotificationsTransaction* notifications);
    uint64_t AwaitProcessAndCommitConflictsWithLog(ConflictResolver* resolver, NotificationsTransaction* notifications);
    void LogResolvedConflicts(const ResolvedTransactions& transactions) const;
    void ScheduleSelf(int64_t delayMs, void (KeyStoreControl::*method)()) const;
    uint32_t Register(std::vector<ObserverRegistration>* list, const MetaStoreNotificationFilter& filter,
                      std::shared_ptr<ActorRefBase> actor);
    void Deregister(std::vector<ObserverRegistration>* list, uint32_t id);

    Logger m_logger;
    std::shared_ptr<ConsistentKeyStoreBase> m_store;
    NodeId m_nodeId;
    uint32_t m_conflictPolicy;
    uint32_t m_maxApplyBatchKeys;
    BlackListPrefixProvider m_blackList;
    Tuple m_gcBaseKey;
    bool m_partialValues;
    int64_t m_fetchTimeThreshold;
    KeyVersionsHelper m_versionsHelper;
    std::unique_ptr<MetadataGC> m_gc;
    VersionVector m_syncTime;
    VersionVector m_savedSyncTime;
    std::vector<ConflictResolutionHandler> m_resolutionHandlers;
    DefaultConflictResolver m_defaultResolver;
    mutable VersionedKeyStoreStats m_stats;
    uint32_t m_nextRegistrationId = 1;
    std::vector<ObserverRegistration> m_observers;
    KeyUpdateHandler m_localKeyUpdateHandler;
    KeyUpdateHandler m_remoteKeyUpdateHandler;
    ThresholdLogger m_flushDurationLogger;
};
} // namespace V3
