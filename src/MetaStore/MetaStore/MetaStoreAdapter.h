#pragma once
// The bottom stage of every metadata store stack, named "Adapter": the only stage that touches the
// byte-level KeyStore.
//
//   PrepareUpdates  one key-store snapshot for the whole call; by origin of each set:
//                   Local, RemoteTime, ConflictResolution  point lookup per update: a stored value
//                                                          becomes the update's old value
//                   RemoteData  the set's range (required: "No range in updates") is merged with the
//                               stored entries: a stored key missing from the data becomes a delete with
//                               its stored value as old value, a stored key present gives its update the
//                               old value; an update outside the range gets its old value by lookup.
//                               After the commit the range holds exactly the keys of the data.
//   CommitUpdates   every update of every set into one write batch, one CommitWrites; puts write key and
//                   value bytes, deletes remove the key (a tombstone is an ordinary put)
//   GetIterator     raw iterators over the live store; no limits, snapshot id all ones
//
// Counters (MetaStoreAdapterPerf) by partition and kind of each written update. ShutDown refuses further
// backups of the key store unless the stage is read-only. OnConfigChanged passes the settings to
// KeyStore::Reconfigure. Driven by the store's thread; no locking.

#include <memory>

#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreStats.h"

class KeyStore;
class SnapshotHandle;

class MetaStoreAdapterCommon : public MetaStoreStage,
                               public StageAccessor,
                               public MetaStoreUpdater,
                               public MetaStoreAdapterPerformance
{
public:
    MetaStoreAdapterCommon(const Logger* parent, std::shared_ptr<KeyStore> store, bool readOnly);

    std::unique_ptr<StageIterator> GetIterator(const StageQuery& query) override;
    std::unique_ptr<StageReverseIterator> GetReverseIterator(const StageQuery& query) override;
    void CommitUpdates(const MetaStoreUpdatesList& updates) override;
    void Flush() override;
    MetaStoreAdapterPerf GetPerformance() const override { return m_perf; }

protected:
    void PrepareUpdatesCommon(const MetaStoreUpdatesList& updates, const SnapshotHandle* snapshot);
    void PrepareRandomUpdates(MetaStoreUpdates* updates, const SnapshotHandle* snapshot);
    void PrepareRangeUpdates(MetaStoreUpdates* updates, const SnapshotHandle* snapshot);
    // The stored value of `key` in the snapshot, as the update's old value.
    void FillOldValue(MetaStoreUpdate* update, const SnapshotHandle* snapshot);

    std::shared_ptr<KeyStore> m_keyStore;
    MetaStoreAdapterPerf m_perf;
};

class MetaStoreAdapter : public MetaStoreAdapterCommon,
                         public StageStoreSize,
                         public MetaStoreBackup,
                         public StageConfigObserver
{
public:
    MetaStoreAdapter(const Logger* parent, std::shared_ptr<KeyStore> store, bool readOnly);

    void ShutDown() override;
    void PrepareUpdates(const MetaStoreUpdatesList& updates) override;
    uint64_t GetSize() const override;
    void Backup(const boost::filesystem::path& target) override;
    void OnConfigChanged(const Config::SettingList& settings) override;
};
