#include "MetaStore/MetaStore/MetaStoreAdapter.h"

#include "Common/Buffers/MutableBuffer.h"
#include "Common/Profile/ProfileScope.h"
#include "KeyStore/Common/KeyStore.h"
#include "MetaStore/Common/KeyPartition.h"

namespace
{
class RawStageIterator : public StageIterator
{
public:
    explicit RawStageIterator(std::unique_ptr<KeyStoreIterator> inner) : m_inner(std::move(inner)) {}

    bool IsValid() const override { return m_inner->IsValid(); }
    bool IsTruncated() const override { return m_inner->IsTruncated(); }
    bool IsOffline() const override { return m_offline; }
    ConstBoxedKey GetKey() const override { return ConstBoxedKey::FromBoxed(ConstTuple(m_inner->GetKey())); }
    ConstBoxedValue GetValue() const override { return ConstBoxedValue::FromBoxed(ConstTuple(m_inner->GetValue())); }
    void MoveFirst() override
    {
        if (m_atFirst)
            return;
        m_inner->MoveFirst();
        m_atFirst = true;
    }
    void MoveNext() override
    {
        m_atFirst = false;
        m_inner->MoveNext();
    }
    void SetIsOffline(bool offline) override { m_offline = offline; }
    uint32_t GetSnapshotId() const override { return NO_SNAPSHOT; }

private:
    std::unique_ptr<KeyStoreIterator> m_inner;
    bool m_atFirst = false;
    bool m_offline = false;
};

class RawStageReverseIterator : public StageReverseIterator
{
public:
    explicit RawStageReverseIterator(std::unique_ptr<KeyStoreReverseIterator> inner) : m_inner(std::move(inner)) {}

    bool IsValid() const override { return m_inner->IsValid(); }
    bool IsTruncated() const override { return m_inner->IsTruncated(); }
    bool IsOffline() const override { return m_offline; }
    ConstBoxedKey GetKey() const override { return ConstBoxedKey::FromBoxed(ConstTuple(m_inner->GetKey())); }
    ConstBoxedValue GetValue() const override { return ConstBoxedValue::FromBoxed(ConstTuple(m_inner->GetValue())); }
    void MoveLast() override { m_inner->MoveLast(); }
    void MovePrev() override { m_inner->MovePrev(); }
    void SetIsOffline(bool offline) override { m_offline = offline; }
    uint32_t GetSnapshotId() const override { return NO_SNAPSHOT; }

private:
    std::unique_ptr<KeyStoreReverseIterator> m_inner;
    bool m_offline = false;
};

KeyRange ToKeyRange(const BoxedRange& range)
{
    return KeyRange(range.Begin().Boxed(), range.End().Boxed());
}
} // namespace

MetaStoreAdapterCommon::MetaStoreAdapterCommon(const Logger* parent, std::shared_ptr<KeyStore> store, bool readOnly)
    : MetaStoreStage(parent, "Adapter", readOnly), m_keyStore(std::move(store))
{
}

std::unique_ptr<StageIterator> MetaStoreAdapterCommon::GetIterator(const StageQuery& query)
{
    return std::make_unique<RawStageIterator>(m_keyStore->GetIterator(ToKeyRange(query.range), nullptr));
}

std::unique_ptr<StageReverseIterator> MetaStoreAdapterCommon::GetReverseIterator(const StageQuery& query)
{
    return std::make_unique<RawStageReverseIterator>(m_keyStore->GetReverseIterator(ToKeyRange(query.range), nullptr));
}

void MetaStoreAdapterCommon::PrepareUpdatesCommon(const MetaStoreUpdatesList& updates, const SnapshotHandle* snapshot)
{
    VELOR_PROFILE_FUNCTION();
    for (MetaStoreUpdates* set : updates)
    {
        if (set->GetOrigin() == MetaStoreUpdates::RemoteData)
            PrepareRangeUpdates(set, snapshot);
        else
            PrepareRandomUpdates(set, snapshot);
    }
}

void MetaStoreAdapterCommon::FillOldValue(MetaStoreUpdate* update, const SnapshotHandle* snapshot)
{
    // Two point lookups in the snapshot cost far less than an iterator over the one key; Get alone would
    // report an absent key by throwing.
    const MemRange key = update->key.Boxed().ToMemRange();
    if (!m_keyStore->Exists(key, snapshot))
        return;
    MutableBuffer buffer;
    const MemRange stored = m_keyStore->Get(key, &buffer, snapshot);
    update->oldValue = BoxedValue::FromBoxed(ConstTuple(stored));
}

void MetaStoreAdapterCommon::PrepareRandomUpdates(MetaStoreUpdates* updates, const SnapshotHandle* snapshot)
{
    VELOR_PROFILE_FUNCTION();
    const bool trace = IsEnabled(LogLevel::Trace);
    for (MetaStoreUpdate& update : *updates)
    {
        FillOldValue(&update, snapshot);
        if (trace)
            LogUnconditional(LogLevel::Trace, "PrepareUpdates[", static_cast<const void*>(updates), "|",
                             updates->GetOrigin(), "] for ", update);
    }
}

void MetaStoreAdapterCommon::PrepareRangeUpdates(MetaStoreUpdates* updates, const SnapshotHandle* snapshot)
{
    VELOR_PROFILE_FUNCTION();
    if (!updates->GetRange())
        VELOR_THROW(InvalidArgumentException("No range in updates"));
    const BoxedRange& range = *updates->GetRange();
    const bool trace = IsEnabled(LogLevel::Trace);
    const void* id = updates;
    auto stored = m_keyStore->GetIterator(ToKeyRange(range), snapshot);
    MetaStoreUpdates additions(updates->GetOrigin());

    auto it = updates->begin();
    // Updates below the range: their keys are not covered by the merge scan.
    for (; it != updates->end() && it->key < range.Begin(); ++it)
        FillOldValue(&*it, snapshot);

    auto addDelete = [&](const ConstBoxedKey& key, const ConstBoxedValue& value)
    {
        MetaStoreUpdate* added = additions.AddDelete(BoxedKey::FromBoxed(key), BoxedValue::FromBoxed(value));
        if (trace)
            LogUnconditional(LogLevel::Trace, "PrepareRangeUpdates[", id, "] add ", *added);
    };

    while (stored->IsValid() && it != updates->end() && !(range.End() < it->key))
    {
        const ConstBoxedKey storedKey = ConstBoxedKey::FromBoxed(ConstTuple(stored->GetKey()));
        const int order = storedKey.Compare(it->key);
        if (order < 0)
        {
            addDelete(storedKey, ConstBoxedValue::FromBoxed(ConstTuple(stored->GetValue())));
            stored->MoveNext();
        }
        else if (order > 0)
        {
            if (trace)
                LogUnconditional(LogLevel::Trace, "PrepareRangeUpdates[", id, "] keep ", *it);
            ++it;
        }
        else
        {
            it->oldValue = BoxedValue::FromBoxed(ConstTuple(stored->GetValue()));
            if (trace)
                LogUnconditional(LogLevel::Trace, "PrepareRangeUpdates[", id, "] update ", *it);
            stored->MoveNext();
            ++it;
        }
    }
    for (; stored->IsValid(); stored->MoveNext())
        addDelete(ConstBoxedKey::FromBoxed(ConstTuple(stored->GetKey())),
                  ConstBoxedValue::FromBoxed(ConstTuple(stored->GetValue())));
    for (; it != updates->end(); ++it)
    {
        if (range.End() < it->key)
            FillOldValue(&*it, snapshot);
        else if (trace)
            LogUnconditional(LogLevel::Trace, "PrepareRangeUpdates[", id, "] keep ", *it);
    }
    updates->Combine(&additions);
}

void MetaStoreAdapterCommon::CommitUpdates(const MetaStoreUpdatesList& updates)
{
    VELOR_PROFILE_FUNCTION();
    auto batch = m_keyStore->CreateWriteBatch();
    {
        ProfileScope writeBatchScope(
            ProfileManager::enabled.load(std::memory_order_relaxed)
                ? Singleton<ProfileManager>::Instance().Get<Profiler>("MetaStoreAdapterCommon::PrepareWriteBatch")
                : nullptr);
        const bool trace = IsEnabled(LogLevel::Trace);
        for (MetaStoreUpdates* set : updates)
        {
            for (const MetaStoreUpdate& update : *set)
            {
                const bool app = update.key.GetKeySpace() == KeyPartition::App;
                if (update.IsPut())
                {
                    if (!app)
                        ++m_perf.internalPuts;
                    else
                    {
                        const std::optional<uint8_t> state = update.value.GetKeyState();
                        if (!state || *state == ConstBoxedValue::LIVE)
                            ++m_perf.appLiveKeys;
                        else if (update.oldValue)
                            ++m_perf.appDeletedKeys;
                        else
                            ++m_perf.appNonProductiveDeletes;
                    }
                }
                else
                    ++(app ? m_perf.appDeletes : m_perf.internalDeletes);
                if (trace)
                    LogUnconditional(LogLevel::Trace, "Commiting[", static_cast<const void*>(set), "|",
                                     set->GetOrigin(), "] ", update);
                if (update.IsPut())
                    batch->Put(update.key.Boxed().ToMemRange(), update.value.Boxed().ToMemRange());
                else
                    batch->Delete(update.key.Boxed().ToMemRange());
            }
        }
    }
    m_keyStore->CommitWrites(batch);
}

void MetaStoreAdapterCommon::Flush()
{
    m_keyStore->Flush();
}

MetaStoreAdapter::MetaStoreAdapter(const Logger* parent, std::shared_ptr<KeyStore> store, bool readOnly)
    : MetaStoreAdapterCommon(parent, std::move(store), readOnly)
{
}

void MetaStoreAdapter::ShutDown()
{
    if (!m_readOnly)
        m_keyStore->DisableBackup();
    MetaStoreStage::ShutDown();
}

void MetaStoreAdapter::PrepareUpdates(const MetaStoreUpdatesList& updates)
{
    VELOR_PROFILE_FUNCTION();
    // One consistent view for every set of the transaction, handed back however the preparation ends.
    struct SnapshotGuard
    {
        const Logger& logger;
        KeyStore* store;
        std::unique_ptr<SnapshotHandle> handle;
        ~SnapshotGuard()
        {
            try
            {
                store->ReleaseSnapshot(std::move(handle));
            }
            catch (const std::exception& e)
            {
                LOG_ERROR(logger, "Could not release the key store snapshot: ", e.what());
            }
        }
    } guard{GetLogger(), m_keyStore.get(), m_keyStore->CreateSnapshot()};
    PrepareUpdatesCommon(updates, guard.handle.get());
}

uint64_t MetaStoreAdapter::GetSize() const
{
    const KeyStoreStats stats = m_keyStore->GetStats();
    if (stats.lmdbStats)
    {
        const LmdbStats& lmdb = *stats.lmdbStats;
        return (lmdb.branchPages + lmdb.leafPages + lmdb.overflowPages) * uint64_t(lmdb.pageSize);
    }
    if (stats.wiredTigerStats)
    {
        const WiredTigerStats& engine = *stats.wiredTigerStats;
        return engine.branchPages * engine.branchPageSize + engine.leafPages * engine.leafPageSize +
               engine.overflowPages * engine.overflowPageSize;
    }
    return 0;
}

void MetaStoreAdapter::Backup(const boost::filesystem::path& target)
{
    m_keyStore->Backup(target);
}

void MetaStoreAdapter::OnConfigChanged(const Config::SettingList& settings)
{
    m_keyStore->Reconfigure(settings);
}
