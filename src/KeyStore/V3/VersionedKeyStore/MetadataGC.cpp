#include "KeyStore/V3/VersionedKeyStore/MetadataGC.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"
#include "Common/Time/TimeUnits.h"
#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"
#include "Settings/Settings.h"

#include <optional>

namespace V3
{
namespace
{
const TupleElementMinType MIN{};
const TupleElementMaxType MAX{};

const Logger& GcLogger()
{
    static const Logger logger("MetadataGC");
    return logger;
}

std::optional<MutableBuffer> ReadRecord(ConsistentKeyStoreBase* store, const ConstTuple& key)
{
    auto it = store->GetIterator(KeyRange(key, key));
    if (!it->IsValid())
        return std::nullopt;
    return MutableBuffer(it->GetValue());
}

void PutMeta(ConsistentKeyStoreBase* store, const ConstTuple& key, const MutableBuffer& value)
{
    const std::optional<MutableBuffer> old = ReadRecord(store, key);
    store->Put(key.ToMemRange(), value.ToMemRange(), old ? OptionalValue(old->ToMemRange()) : std::nullopt);
}
} // namespace

bool MetadataGC::IsCovered(const ConstTuple& stateKey, const VersionVector& vector)
{
    const Version version = stateKey.Get(2).AsVersion();
    return version.GetValue() <= vector[version.GetNodeId()];
}

void MetadataGC::ScheduleDeletion(ConsistentWriteBatchBase* batch, const ConstTuple& stateKey, const ConstTuple& value)
{
    const Tuple index =
        KeySpaceVersion::Create(stateKey.Get(1).AsTuple(), stateKey.Get(2).AsVersion(), stateKey.Get(3).AsVersion());
    const char space = static_cast<char>(KeySpace::GetSpace(stateKey));
    batch->Delete(index.ToMemRange(), MemRange(&space, 1));
    batch->Delete(stateKey.ToMemRange(), value.ToMemRange());
}

uint64_t MetadataGC::CollectKeys(ConsistentKeyStoreBase* store, const KeyRange& range, const Predicate& predicate,
                                 bool stopAfterFirstCommit)
{
    auto it = store->GetIterator(range);
    if (!it->IsValid())
        return 0;
    uint64_t total = 0;
    auto batch = store->CreateWriteBatch();
    while (it->IsValid())
    {
        const ConstTuple key(it->GetKey());
        if (predicate(key))
        {
            ScheduleDeletion(batch.get(), key, ConstTuple(it->GetValue()));
            if (batch->GetCount() >= METADATA_GC_BATCH_MAX_SIZE)
            {
                const MutableBuffer resume(key.ToMemRange());
                total += batch->GetCount();
                store->CommitWrites(batch);
                batch = store->CreateWriteBatch();
                if (stopAfterFirstCommit)
                {
                    it.reset();
                    break;
                }
                it = store->GetIterator(KeyRange(resume.ToMemRange(), range.EndRange()));
                continue;
            }
        }
        it->MoveNext();
    }
    it.reset();
    total += batch->GetCount();
    if (batch->GetCount())
        store->CommitWrites(batch);
    return total;
}

uint64_t MetadataGC::CollectDeletedKeys(ConsistentKeyStoreBase* store, const Predicate& predicate)
{
    return CollectKeys(store, KeyRange(Tuple::Make(KeySpaceId::Deleted, MIN), Tuple::Make(KeySpaceId::Deleted, MAX)),
                       predicate, false);
}

ClientMetadataGC::ClientMetadataGC(const ConstTuple& gcBaseKey, ConsistentKeyStoreBase* store)
    : m_gcBaseKey(gcBaseKey), m_store(store)
{
}

void ClientMetadataGC::OnFetchUpdates(const VersionVector& from, const VersionVector& savedSyncTime)
{
    const Predicate covered = [&](const ConstTuple& key)
    { return IsCovered(key, from) && IsCovered(key, savedSyncTime); };
    const uint64_t deleted = CollectDeletedKeys(m_store, covered);
    LOG_DEBUG(GcLogger(), "Collected ", deleted, " deletion records.");
    const KeyRange markers(Tuple::Make(KeySpaceId::Live, m_gcBaseKey.Combine(TupleElement(MIN)), MIN),
                           Tuple::Make(KeySpaceId::Live, m_gcBaseKey.Combine(TupleElement(MAX)), MAX));
    const uint64_t collected = CollectKeys(m_store, markers, covered, true);
    LOG_DEBUG(GcLogger(), "Collected ", collected, " data GC markers.");
}

void ClientMetadataGC::PerformGCIteration(uint64_t)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

void ClientMetadataGC::UpdateSettings(Settings*)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

HubMetadataGC::HubMetadataGC(ConsistentKeyStoreBase* store, std::function<VersionVector()> syncTime,
                             std::function<void(int64_t, uint64_t)> schedule, Settings* settings,
                             std::function<uint64_t()> now)
    : m_store(store), m_syncTime(std::move(syncTime)), m_schedule(std::move(schedule)),
      m_now(now ? std::move(now) : [] { return static_cast<uint64_t>(Time::Millis::SystemNow()); })
{
    if (settings)
    {
        const std::string prefix = METADATA_GC_SETTINGS_PREFIX;
        m_retentionPeriod =
            settings->GetSetting(prefix + "retentionPeriod", DEFAULT_RETENTION_PERIOD).convert<uint64_t>();
        m_markerInterval = settings->GetSetting(prefix + "markerInterval", DEFAULT_MARKER_INTERVAL).convert<uint64_t>();
    }
}

void HubMetadataGC::Schedule()
{
    const uint64_t now = m_now();
    int64_t delay = 0;
    auto it = m_store->GetReverseIterator(KeySpaceMeta::GetGcMarkerRange(0, now));
    if (it->IsValid())
    {
        const uint64_t marker = ConstTuple(it->GetKey()).Get(2).GetScalar();
        const int64_t due = static_cast<int64_t>(marker + m_markerInterval) - static_cast<int64_t>(now);
        delay = due > 0 ? due : 0;
    }
    it.reset();
    m_schedule(delay, ++m_iteration);
}

void HubMetadataGC::OnStart()
{
    try
    {
        Schedule();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(GcLogger(), "HubMetadataGC initialization failure: ", e.what());
    }
}

bool HubMetadataGC::RetrieveRetentionTime(VersionVector* retention) const
{
    // Before the first collection there is no retention time yet: the fetch goes on without one instead
    // of failing until a collection has run.
    const std::optional<MutableBuffer> value = ReadRecord(m_store, KeySpaceMeta::GetRetentionTimeKey());
    if (!value)
        return false;
    *retention = VersionVector::Deserialize(value->ToMemRange());
    return true;
}

void HubMetadataGC::PerformGCIteration(uint64_t iteration)
{
    if (iteration < m_iteration)
        return;
    m_schedule(static_cast<int64_t>(m_markerInterval), ++m_iteration);

    const uint64_t now = m_now();
    const VersionVector syncTime = m_syncTime();
    MutableBuffer serialized;
    syncTime.Serialize(&serialized, 0);
    const Tuple markerKey = KeySpaceMeta::GetGcMarkerKey(now);
    PutMeta(m_store, markerKey, serialized);
    LOG_DEBUG(GcLogger(), "Saved metadata GC marker: ", markerKey, " -> ", syncTime);

    if (m_retentionPeriod == 0 || now < m_retentionPeriod)
        return;
    auto it = m_store->GetReverseIterator(KeySpaceMeta::GetGcMarkerRange(0, now - m_retentionPeriod));
    if (!it->IsValid())
        return;
    const uint64_t markerTime = ConstTuple(it->GetKey()).Get(2).GetScalar();
    const MutableBuffer markerValue(it->GetValue());
    it.reset();

    PutMeta(m_store, KeySpaceMeta::GetRetentionTimeKey(), markerValue);
    m_store->Flush();
    LOG_INFO(GcLogger(), "Metadata GC started.");
    const VersionVector limit = VersionVector::Deserialize(markerValue.ToMemRange());
    const uint64_t collected =
        CollectDeletedKeys(m_store, [&](const ConstTuple& key) { return IsCovered(key, limit); });
    LOG_INFO(GcLogger(), "Metadata GC completed up to version vector: ", limit,
             ". Collected deletion records: ", collected);

    auto batch = m_store->CreateWriteBatch();
    for (auto old = m_store->GetIterator(KeySpaceMeta::GetGcMarkerRange(0, markerTime)); old->IsValid();
         old->MoveNext())
        batch->Delete(old->GetKey(), old->GetValue());
    const size_t deleted = batch->GetCount();
    if (deleted)
        m_store->CommitWrites(batch);
    LOG_DEBUG(GcLogger(), "Deleted ", deleted, " metadata GC markers.");
}

void HubMetadataGC::UpdateSettings(Settings* settings)
{
    constexpr uint64_t NOT_GIVEN = UINT64_MAX;
    const std::string prefix = METADATA_GC_SETTINGS_PREFIX;
    const uint64_t retention =
        settings ? settings->GetSetting(prefix + "retentionPeriod", NOT_GIVEN).convert<uint64_t>() : NOT_GIVEN;
    const uint64_t interval =
        settings ? settings->GetSetting(prefix + "markerInterval", NOT_GIVEN).convert<uint64_t>() : NOT_GIVEN;
    if ((retention == NOT_GIVEN) != (interval == NOT_GIVEN))
        VELOR_THROW(InvalidArgumentException("Both retentionPeriod and markerInterval should be provided"));
    if (retention == NOT_GIVEN)
        return;
    if (retention != 0 && retention <= interval)
        VELOR_THROW(InvalidArgumentException("retentionPeriod should be greater than markerInterval"));
    m_retentionPeriod = retention;
    m_markerInterval = interval;
    try
    {
        Schedule();
        LOG_INFO(GcLogger(), "Metadata GC settings have been successfully updated: retentionPeriod=", retention,
                 "ms, markerInterval=", interval, "ms");
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(GcLogger(), "HubMetadataGC reinitialization failure: ", e.what());
    }
}
} // namespace V3
