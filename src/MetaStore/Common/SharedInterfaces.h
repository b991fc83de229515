#pragma once
// Roles that both the metadata store serves to its users and a stage serves to the store: the store
// forwards each to the topmost stage that serves it (MetaStore.h lists what happens when none does).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/BasicTypes/Version.h"
#include "MetaStore/Common/BoxedKeyValue.h"
#include "MetaStore/Common/MetaStoreUpdates.h"
#include "MetaStore/Common/TransactionConflicts.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"
#include "MetaStore/MetaStoreHash/IntegrityCheckData.h"
#include "MetaStore/MetaStoreSynchronizer/ConflictedKeyPair.h"
#include "MetaStore/MetaStoreSynchronizer/SynchronizerControl.h"

class ActorRefBase;
class AwaitableSyncStoreAdapter;

class MetaStoreModTime
{
public:
    virtual ~MetaStoreModTime() = default;
    virtual Version GetOurTime() const = 0;
};

class MetaStoreSynchronizerTime
{
public:
    virtual ~MetaStoreSynchronizerTime() = default;
    // This node's latest time as the hub has recorded it.
    virtual Version GetOurTimeRemote() const = 0;
    virtual Version GetHubTimeLocal() const = 0;
};

class ClientSynchronizerControl
{
public:
    virtual ~ClientSynchronizerControl() = default;
    virtual void Synchronize() = 0;
    virtual void CancelSync() = 0;
    virtual SynchronizerControl::SyncStatus GetCurrentSyncStatus() const = 0;
};

class SyncStoreClient
{
public:
    virtual ~SyncStoreClient() = default;
    virtual void SetSyncStoreAdapter(AwaitableSyncStoreAdapter* adapter) = 0;
};

class MetaStoreBackup
{
public:
    virtual ~MetaStoreBackup() = default;
    virtual void Backup(const boost::filesystem::path& target) = 0;
};

class MetaStoreHashControl
{
public:
    virtual ~MetaStoreHashControl() = default;
    virtual IntegrityCheckData PerformIntegrityCheck() const = 0;
};

using MetaStoreNotifications = std::vector<std::shared_ptr<MetaStoreUpdate>>;

// The notifier the store hands to the stage that sends change notifications (MetaStoreNotifier.h).
class MetaStoreNotifierBase
{
public:
    struct Performance
    {
        uint64_t cachedKeysNotifications = 0;
        uint64_t allKeysNotifications = 0;
    };

    virtual ~MetaStoreNotifierBase() = default;
    virtual void SendNotifications(const MetaStoreNotifications& allKeys, const MetaStoreNotifications& cachedKeys) = 0;
    virtual Performance GetPerformance() const = 0;
};

class MetaStoreNotifierClient
{
public:
    virtual ~MetaStoreNotifierClient() = default;
    virtual void SetNotifier(MetaStoreNotifierBase* notifier) = 0;
};

// The store's listener of "all local metadata was invalidated" (StaleMetaObserversRegistry.h).
class MetaStoreStaleNotifications
{
public:
    virtual ~MetaStoreStaleNotifications() = default;
    virtual void OnAllMetadataInvalidated() = 0;
    virtual void EnableNotifications() = 0;
};

class StaleMetaListenerClient
{
public:
    virtual ~StaleMetaListenerClient() = default;
    virtual void SetExternalMetaListener(MetaStoreStaleNotifications* listener) = 0;
};

class MetaStoreLoadAdapter
{
public:
    virtual ~MetaStoreLoadAdapter() = default;
    virtual void OnHighLoad(float load) = 0;
    virtual void OnLowLoad(float load) = 0;
    virtual void ResetLoadAdapter() = 0;
};

class ConflictResolvable
{
public:
    virtual ~ConflictResolvable() = default;
    virtual uint32_t RegisterResolutionStrategy(const ConflictKeyFilter& filter,
                                                std::shared_ptr<ActorRefBase> actor) = 0;
    virtual void DeregisterResolutionStrategy(uint32_t id) = 0;
};

// The owner that delivers a conflict to a strategy actor (the metadata store actor) and answers the
// strategy's resolved transactions; an empty answer: the strategy resolved nothing.
class ConflictResolutionProvider
{
public:
    virtual ~ConflictResolutionProvider() = default;
    virtual ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& conflicts,
                                                 const std::shared_ptr<ActorRefBase>& strategy) = 0;
};

class MetaStoreConflict : public ConflictResolvable
{
public:
    virtual void SetConflictResolutionProvider(ConflictResolutionProvider* provider) = 0;
};

enum class ConflictResolutionPolicy : uint32_t
{
    ResolveConflicts = 0,
    RejectConflicts = 1,
};

class MetaStoreConflictResolver
{
public:
    virtual ~MetaStoreConflictResolver() = default;
    // True when a real conflict was found; appends the resolved batches to `out`.
    virtual bool Resolve(std::vector<ConflictedKeyPair>&& pairs, std::vector<BoxedKeyValue>&& ours,
                         std::vector<BoxedKeyValue>&& theirs, ConflictResolutionPolicy policy,
                         std::vector<MetaStoreUpdates>* out) = 0;
};

using NotificationUpdateFilter = std::function<bool(const MetaStoreUpdate&)>;

class MetaStoreNotificationProvider
{
public:
    virtual ~MetaStoreNotificationProvider() = default;
    virtual MetaStoreNotifications GetNotifications(const MetaStoreUpdates& batch, MetaStoreObservable::Scope scope,
                                                    const NotificationUpdateFilter& filter) const = 0;
};
