// The actor that owns one versioned key store and serves its six interfaces, one message at a time, so
// the store needs no lock. Start opens the store (the first periodic flush is scheduled then); stop
// closes it with a flush. Every call forwards to the store unchanged; Backup runs on the actor system's
// asynchronous executor and is awaited. BuildKeyStore makes the store from its parameters and the actor
// around it.
#pragma once

#include "Actors/CallableActor.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedKeyStore.h"

#include <memory>

namespace V3
{
class KeyStoreActor : public CallableActor<TupleKeyStore, KeyStoreUpdater, KeyStoreControl, MetaStoreBackup,
                                           MetaStoreObservable, ConflictResolvable>
{
public:
    explicit KeyStoreActor(std::unique_ptr<VersionedKeyStore> store) : m_store(std::move(store)) {}

    void OnStart() override { m_store->Open(); }
    void OnStop() override;

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return m_store->CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override { m_store->Commit(std::move(batch)); }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return m_store->GetIterator(query);
    }
    void Flush() override { m_store->Flush(); }

    VersionVector GetSyncTime() override { return m_store->GetSyncTime(); }
    std::unique_ptr<TupleIterator> FetchUpdates(VersionVector* from, VersionVector* to, uint64_t sizeLimit,
                                                VersionVector* retention, const FetchUpdatesOptions& options) override
    {
        return m_store->FetchUpdates(from, to, sizeLimit, retention, options);
    }
    uint64_t ApplyUpdates(TupleIterator* updates, const VersionVector& updateTime, const VersionVector& other) override
    {
        return m_store->ApplyUpdates(updates, updateTime, other);
    }
    std::shared_ptr<TupleIterator> FetchRanges(const std::vector<TupleRange>& ranges, VersionVector* syncTime,
                                               const FetchRangesOptions& options) override
    {
        return m_store->FetchRanges(ranges, syncTime, options);
    }
    void ApplyRanges(TupleIterator* updates, const VersionVector& remoteTime) override
    {
        m_store->ApplyRanges(updates, remoteTime);
    }

    void PeriodicFlush() override { m_store->PeriodicFlush(); }
    void ScheduleGCIteration(int64_t delayMs, uint64_t iteration) override
    {
        m_store->ScheduleGCIteration(delayMs, iteration);
    }
    void PerformGCIteration(uint64_t iteration) override { m_store->PerformGCIteration(iteration); }
    void SetMetadataGCParams(Settings* settings) override { m_store->SetMetadataGCParams(settings); }
    Version HandleFullSyncUpdates(TupleIterator* theirKeys, const VersionVector& updateTime, const Version& progress,
                                  const VersionVector& limit, FullSyncStats* stats) override
    {
        return m_store->HandleFullSyncUpdates(theirKeys, updateTime, progress, limit, stats);
    }
    void PutFullSyncLimit(const VersionVector& limit) override { m_store->PutFullSyncLimit(limit); }
    VersionVector GetFullSyncLimit() override { return m_store->GetFullSyncLimit(); }
    Version GetModTimeByInnerKey(const Tuple& innerKey) override { return m_store->GetModTimeByInnerKey(innerKey); }
    KeyStoreStats GetKeyStoreStats() override { return m_store->GetKeyStoreStats(); }
    VersionedKeyStoreStats GetVersionedKeyStoreStats() override { return m_store->GetVersionedKeyStoreStats(); }
    std::pair<MutableBuffer, MutableBuffer> GetLastKey(uint8_t space, const TupleRange& range) override
    {
        return m_store->GetLastKey(space, range);
    }
    void RegisterLocalKeyUpdateHandler(KeyUpdateHandler handler) override
    {
        m_store->RegisterLocalKeyUpdateHandler(std::move(handler));
    }
    void RegisterRemoteKeyUpdateHandler(KeyUpdateHandler handler) override
    {
        m_store->RegisterRemoteKeyUpdateHandler(std::move(handler));
    }
    void ClearLocalRange(const KeyRangeQuery& query) override { m_store->ClearLocalRange(query); }
    void SubscribeToConfigChanges(std::shared_ptr<ActorRefBase> actor) override
    {
        m_store->SubscribeToConfigChanges(std::move(actor));
    }

    void Backup(const boost::filesystem::path& target) override;

    uint32_t RegisterObserver(const MetaStoreNotificationFilter& filter, const std::shared_ptr<ActorRefBase>& observer,
                              Scope scope) override
    {
        return m_store->RegisterObserver(filter, observer, scope);
    }
    void DeregisterObserver(uint32_t id) override { m_store->DeregisterObserver(id); }
    uint32_t RegisterResolutionStrategy(const ConflictKeyFilter& filter, std::shared_ptr<ActorRefBase> actor) override
    {
        return m_store->RegisterResolutionStrategy(filter, std::move(actor));
    }
    void DeregisterResolutionStrategy(uint32_t id) override { m_store->DeregisterResolutionStrategy(id); }

private:
    std::unique_ptr<VersionedKeyStore> m_store;
};

// The store of `params` inside a new actor, for the actor system to start.
KeyStoreActor* BuildKeyStore(const VersionedKeyStoreParams& params);
} // namespace V3
