#pragma once
// The version stage, named "Version": modification times, this node's clock ("our time"), tombstones,
// the hiding of tombstones and internal partitions from readers, change notifications, the stored
// procedure "GetKeyState", the collection filter of tombstones, and conflict resolution.
//
// Clock. Every local commit advances our time by one; the key store holds a reservation ahead of it, the
// time record [VerModTime|21](node) written straight to the stages below (no mod time, no notification):
//
//   Open      load our time (a missing record: (node, 0)), then reserve our time + 10000
//   advance   +1; when the counter reaches or passes the reservation (same node): reserve again
//   remote    a remote stamp of our own node above our counter moves the counter up to it; reaching or
//             passing the reservation reserves again, so no stamp repeats after a crash
//   ShutDown  the exact time is stored; after a stop without it, Open resumes at the last reservation
//
// Commits. Local, conflict-resolution and unknown origins: one advance per batch (M, also for an empty
// batch); every update without a mod time (or with the zero one) gets mod time M and key state 0. Then
// OnCommitUpdates: every App delete becomes a tombstone put (key state 1), which for local origins keeps
// the application value the record held. Remote origins: only the clock catch-up. Commits that arrive
// before Open has finished pass down unchanged.
//
// Reads: only live entries of partitions up to 20; a forward query with the UNFILTERED stage flag gets
// the lower iterator itself. Reverse reads are always filtered.
//
// Conflicts (Resolve): a pair of puts with byte-equal values is no conflict. Strategies are asked in
// registration order, the first whose filter accepts some conflict's key on our side gets all conflicts
// through the resolution provider; a non-empty answer is taken. Otherwise policy RejectConflicts throws
// ConflictExtendedException (our entries, each followed by "; "), any other policy takes the default
// resolver's answer. Answers become Local batches of App puts and deletes without times. A strategy is
// removed by DeregisterResolutionStrategy (unknown ids are ignored).
//
// Driven by the store's thread; no locking.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MetaStore/Common/DefaultConflictResolver.h"
#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/Common/StageInterfaces.h"

VELOR_DECLARE_EXCEPTION(ConflictException, std::runtime_error);

// The rejection of a transaction whose conflicts no strategy resolved; owns our side of the transaction.
class ConflictExtendedException : public ConflictException
{
public:
    explicit ConflictExtendedException(std::vector<BoxedKeyValue> ours)
        : ConflictException(StringifyContents(ours)), m_ours(std::move(ours))
    {
    }
    const std::vector<BoxedKeyValue>& GetOurs() const { return m_ours; }
    static std::string StringifyContents(const std::vector<BoxedKeyValue>& entries);

private:
    std::vector<BoxedKeyValue> m_ours;
};

class MetaStoreVersion : public MetaStoreStage,
                         public StageAccessor,
                         public MetaStoreNotificationProvider,
                         public MetaStoreUpdater,
                         public MetaStoreModTime,
                         public MetaStoreConflictResolver,
                         public MetaStoreConflict
{
public:
    static constexpr uint64_t RESERVATION = 10000;

    struct ConflictResolutionHandler
    {
        uint32_t id;
        ConflictKeyFilter filter;
        std::shared_ptr<ActorRefBase> actor;
    };

    MetaStoreVersion(const Logger* parent, NodeId node, bool readOnly);

    void Create() override;
    void Open() override;
    void ShutDown() override;

    std::unique_ptr<StageIterator> GetIterator(const StageQuery& query) override;
    std::unique_ptr<StageReverseIterator> GetReverseIterator(const StageQuery& query) override;
    void PrepareUpdates(const MetaStoreUpdatesList& updates) override;
    void CommitUpdates(const MetaStoreUpdatesList& updates) override;
    void Flush() override;

    uint32_t RegisterResolutionStrategy(const ConflictKeyFilter& filter, std::shared_ptr<ActorRefBase> actor) override;
    void DeregisterResolutionStrategy(uint32_t id) override;
    void SetConflictResolutionProvider(ConflictResolutionProvider* provider) override;
    bool Resolve(std::vector<ConflictedKeyPair>&& pairs, std::vector<BoxedKeyValue>&& ours,
                 std::vector<BoxedKeyValue>&& theirs, ConflictResolutionPolicy policy,
                 std::vector<MetaStoreUpdates>* out) override;
    MetaStoreNotifications GetNotifications(const MetaStoreUpdates& batch, MetaStoreObservable::Scope scope,
                                            const NotificationUpdateFilter& filter) const override;

    virtual void OnCommitUpdates(const MetaStoreUpdatesList& updates);
    virtual void CreateDeletionRecord(MetaStoreUpdates::UpdateOrigin origin, MetaStoreUpdate& update);
    virtual void RetrieveOurTime();
    Version GetOurTime() const override { return m_ourTime; }

    Version GetReservedTime() const { return m_reservedTime; }
    bool IsOpened() const { return m_opened; }

protected:
    void StoreTimeImpl(const Version& time);
    void Reserve();
    Version AdvanceLocalTime();
    // Reserves again when our time has reached or passed the reservation.
    void ReserveWhenReached();
    void CatchUpWithRemote(const MetaStoreUpdates& batch);
    void RegisterGetKeyState();

    NodeId m_nodeId;
    StageAccessor* m_accessorBelow = nullptr;
    MetaStoreUpdater* m_updaterBelow = nullptr;
    ConflictResolutionProvider* m_resolutionProvider = nullptr;
    uint32_t m_nextStrategyId = 0;
    std::vector<ConflictResolutionHandler> m_strategies;
    std::unique_ptr<ResolutionStrategy> m_defaultResolver;
    bool m_opened = false;
    Version m_ourTime;
    Version m_reservedTime;
};
