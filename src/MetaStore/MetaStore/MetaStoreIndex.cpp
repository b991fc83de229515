#include "MetaStore/MetaStore/MetaStoreIndex.h"

#include "Common/Profile/ProfileScope.h"
#include "Settings/Settings.h"

MetaStoreIndex::MetaStoreIndex(const Logger* parent) : MetaStoreStage(parent, "Index", false) {}

void MetaStoreIndex::Create()
{
    MetaStoreStage::Create();
    m_extraChecks = m_settings && m_settings->GetSetting("keyStore.ExtraChecks", false).convert<bool>();
    m_accessorBelow = FindBelow<StageAccessor>();
    m_updaterBelow = FindBelow<MetaStoreUpdater>();
}

bool MetaStoreIndex::IsIndexRange(const BoxedRange& range)
{
    for (const StageIndexBuilder& builder : m_builders)
        if (builder.filter(range.Begin()) && builder.filter(range.End()))
            return true;
    return false;
}

void MetaStoreIndex::PrepareUpdates(const MetaStoreUpdatesList& updates)
{
    VELOR_PROFILE_FUNCTION();
    if (m_updaterBelow)
        m_updaterBelow->PrepareUpdates(updates);
}

void MetaStoreIndex::CommitUpdates(const MetaStoreUpdatesList& updates)
{
    VELOR_PROFILE_FUNCTION();
    for (MetaStoreUpdates* batch : updates)
    {
        if (batch->GetOrigin() == MetaStoreUpdates::RemoteData)
            KeepIndexEntries(batch);
        SetUpIndices(batch);
    }
    if (m_updaterBelow)
        m_updaterBelow->CommitUpdates(updates);
}

bool MetaStoreIndex::IsIndexKey(const ConstBoxedKey& key) const
{
    for (const StageIndexBuilder& builder : m_builders)
        if (builder.filter(key))
            return true;
    return false;
}

// Remote data replaces the stored content of its range, and the adapter deletes whatever stored key the
// remote side does not hold. Index entries are made here, from the records, and never come from the hub:
// such deletes would leave records without their entries. They are taken out, and the entries follow the
// records of the set as in any batch.
void MetaStoreIndex::KeepIndexEntries(MetaStoreUpdates* batch)
{
    if (m_builders.empty())
        return;
    for (auto it = batch->begin(); it != batch->end();)
    {
        if (it->IsDelete() && IsIndexKey(it->key))
            it = batch->Erase(it);
        else
            ++it;
    }
}

void MetaStoreIndex::Flush()
{
    if (m_updaterBelow)
        m_updaterBelow->Flush();
}

void MetaStoreIndex::SetUpIndices(MetaStoreUpdates* batch)
{
    VELOR_PROFILE_FUNCTION();
    if (m_builders.empty())
        return;
    const bool trace = IsEnabled(LogLevel::Trace);
    if (trace)
        LogUnconditional(LogLevel::Trace, "SetUpIndices entered");
    MetaStoreUpdates index(batch->GetOrigin());
    for (const MetaStoreUpdate& update : *batch)
    {
        if (trace)
            LogUnconditional(LogLevel::Trace, "Setting up indices for ", update);
        for (const StageIndexBuilder& builder : m_builders)
        {
            BoxedKeyValue fresh = update.IsPut() ? builder.maker(update.key, update.value) : BoxedKeyValue();
            BoxedKeyValue old = update.oldValue ? builder.maker(update.key, *update.oldValue) : BoxedKeyValue();
            if (!update.oldValue || old.key.IsEmpty())
            {
                if (!fresh.key.IsEmpty())
                    UpdateIndexKey(&index, std::move(fresh));
            }
            else if (update.IsDelete() || fresh.key.IsEmpty())
                DeleteIndexKey(&index, std::move(old));
            else if (fresh.key != old.key)
            {
                DeleteIndexKey(&index, std::move(old));
                UpdateIndexKey(&index, std::move(fresh));
            }
            else
            {
                if (trace)
                    LogUnconditional(LogLevel::Trace, "Replace existing index: ", fresh.key, " -> ", fresh.value, " / ",
                                     old.value);
                index.AddPut(std::move(fresh), std::move(old.value));
            }
        }
    }
    if (m_extraChecks)
        CheckForDuplicates(index);
    if (trace)
        LogUnconditional(LogLevel::Trace, "SetUpIndices exited");
    batch->Combine(&index);
}

void MetaStoreIndex::UpdateIndexKey(MetaStoreUpdates* index, BoxedKeyValue&& entry)
{
    if (MetaStoreUpdate* held = index->Find(entry.key))
    {
        if (held->IsPut())
            VELOR_THROW(IndexKeyCollision(), entry.ToPrettyString());
        if (IsEnabled(LogLevel::Trace))
            LogUnconditional(LogLevel::Trace, "Overwrite previous index deletion with a put: ", entry);
        held->operation = KeyStoreOperation::Put;
        held->value = std::move(entry.value);
        return;
    }
    if (IsEnabled(LogLevel::Trace))
        LogUnconditional(LogLevel::Trace, "Put new index: ", entry);
    index->AddPut(std::move(entry));
}

void MetaStoreIndex::DeleteIndexKey(MetaStoreUpdates* index, BoxedKeyValue&& entry)
{
    if (MetaStoreUpdate* held = index->Find(entry.key))
    {
        if (held->IsDelete() || held->oldValue)
            VELOR_THROW(IndexKeyCollision(), entry.ToPrettyString());
        held->oldValue = std::move(entry.value);
        return;
    }
    if (IsEnabled(LogLevel::Trace))
        LogUnconditional(LogLevel::Trace, "Delete index: ", entry);
    index->AddDelete(std::move(entry.key), std::move(entry.value));
}

void MetaStoreIndex::CheckForDuplicates(const MetaStoreUpdates& index)
{
    for (const MetaStoreUpdate& update : index)
    {
        if (update.IsDelete() || update.oldValue)
            continue;
        auto stored = m_accessorBelow->GetIterator(StageQuery::MakeSingleton(update.key));
        stored->MoveFirst();
        if (!stored->IsValid())
            continue;
        const ConstBoxedValue value = stored->GetValue();
        if (!(value == update.value))
            VELOR_THROW(IndexKeyCollision(), BoxedKeyValue::ToPrettyString(update.key, update.value),
                        value.ToPrettyString());
    }
}

void MetaStoreIndex::DropKeys(const StageQuery& query)
{
    MetaStoreUpdates drops(MetaStoreUpdates::Local);
    const bool trace = IsEnabled(LogLevel::Trace);
    for (auto it = m_accessorBelow->GetIterator(query); it->IsValid(); it->MoveNext())
    {
        BoxedKey key = BoxedKey::FromBoxed(it->GetKey());
        if (trace)
            LogUnconditional(LogLevel::Trace, "Dropping key: ", key);
        drops.AddDelete(std::move(key));
    }
    if (drops.IsEmpty())
        return;
    LOG_INFO(GetLogger(), "Dropping keys in range: ", query.range);
    const MetaStoreUpdatesList list{&drops};
    PrepareUpdates(list);
    CommitUpdates(list);
}
