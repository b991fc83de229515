// The metadata garbage collectors of the versioned key store, chosen by its policy:
//
//   operation              client                                   hub
//   OnStart                nothing                                  schedules the first iteration
//   OnFetchUpdates         collects the deletion records and the    nothing
//                          garbage markers covered by both `from`
//                          and the saved sync time
//   CanDiscardKey          true (remote deletion records are        false
//                          not stored)
//   RetrieveRetentionTime  false, output untouched                  reads [0, 3] into the output, true;
//                                                                   false before the first collection
//   PerformGCIteration     NotImplementedException                  saves a marker [0, 2, now] -> sync time
//                                                                   and collects through the newest marker
//                                                                   older than the retention period
//   UpdateSettings         NotImplementedException                  validates and reschedules
//
// Collection deletes straight in the byte store, committing every METADATA_GC_BATCH_MAX_SIZE operations;
// it stamps no version and notifies nobody. A record is covered by a vector when its version's counter is
// not above the vector's counter for its node. Used on the store's actor only.
#pragma once

#include "Common/BasicTypes/VersionVector.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyRange.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreBase.h"

#include <functional>
#include <memory>

class Settings;

namespace V3
{
class MetadataGC
{
public:
    static constexpr size_t METADATA_GC_BATCH_MAX_SIZE = 5000;
    using Predicate = std::function<bool(const ConstTuple& stateKey)>;

    virtual ~MetadataGC() = default;
    virtual void OnStart() = 0;
    virtual void OnFetchUpdates(const VersionVector& from, const VersionVector& savedSyncTime) = 0;
    virtual bool CanDiscardKey(const ConstTuple& key) const = 0;
    virtual bool RetrieveRetentionTime(VersionVector* retention) const = 0;
    virtual void PerformGCIteration(uint64_t iteration) = 0;
    virtual void UpdateSettings(Settings* settings) = 0;

    // Deletes the records of the range that the predicate accepts, with their index records; returns the
    // number of write operations committed. With `stopAfterFirstCommit` it stops after one full batch.
    static uint64_t CollectKeys(ConsistentKeyStoreBase* store, const KeyRange& range, const Predicate& predicate,
                                bool stopAfterFirstCommit);
    static uint64_t CollectDeletedKeys(ConsistentKeyStoreBase* store, const Predicate& predicate);
    static void ScheduleDeletion(ConsistentWriteBatchBase* batch, const ConstTuple& stateKey, const ConstTuple& value);
    static bool IsCovered(const ConstTuple& stateKey, const VersionVector& vector);
};

class ClientMetadataGC : public MetadataGC
{
public:
    ClientMetadataGC(const ConstTuple& gcBaseKey, ConsistentKeyStoreBase* store);
    void OnStart() override {}
    void OnFetchUpdates(const VersionVector& from, const VersionVector& savedSyncTime) override;
    bool CanDiscardKey(const ConstTuple&) const override { return true; }
    bool RetrieveRetentionTime(VersionVector*) const override { return false; }
    void PerformGCIteration(uint64_t iteration) override;
    void UpdateSettings(Settings* settings) override;

private:
    Tuple m_gcBaseKey;
    ConsistentKeyStoreBase* m_store;
};

class HubMetadataGC : public MetadataGC
{
public:
    static constexpr const char* METADATA_GC_SETTINGS_PREFIX = "metadataGC.";
    static constexpr uint64_t DEFAULT_RETENTION_PERIOD = 432000000;
    static constexpr uint64_t DEFAULT_MARKER_INTERVAL = 21600000;

    // `syncTime` answers the store's sync time; `schedule(delayMs, iteration)` posts an iteration to the
    // store's actor; `now` answers the system time in ms.
    HubMetadataGC(ConsistentKeyStoreBase* store, std::function<VersionVector()> syncTime,
                  std::function<void(int64_t, uint64_t)> schedule, Settings* settings,
                  std::function<uint64_t()> now = {});
    void OnStart() override;
    void OnFetchUpdates(const VersionVector&, const VersionVector&) override {}
    bool CanDiscardKey(const ConstTuple&) const override { return false; }
    bool RetrieveRetentionTime(VersionVector* retention) const override;
    void PerformGCIteration(uint64_t iteration) override;
    void UpdateSettings(Settings* settings) override;

    uint64_t GetRetentionPeriod() const { return m_retentionPeriod; }
    uint64_t GetMarkerInterval() const { return m_markerInterval; }

private:
    void Schedule();

    ConsistentKeyStoreBase* m_store;
    std::function<VersionVector()> m_syncTime;
    std::function<void(int64_t, uint64_t)> m_schedule;
    std::function<uint64_t()> m_now;
    uint64_t m_retentionPeriod = DEFAULT_RETENTION_PERIOD;
    uint64_t m_markerInterval = DEFAULT_MARKER_INTERVAL;
    uint64_t m_iteration = 0;
};
} // namespace V3
