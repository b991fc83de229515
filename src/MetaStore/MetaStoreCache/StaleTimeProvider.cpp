#include "MetaStore/MetaStoreCache/StaleTimeProvider.h"

#include "MetaStore/MetaStoreCache/KeyHelper.h"

using CacheSpace::KeyHelper;

void StaleTimeProvider::Load()
{
    auto it = m_accessor->GetIterator(StageQuery::MakeSingleton(KeyHelper::MakeStaleTimeKey()));
    if (it->IsValid())
        m_staleTime = KeyHelper::GetStaleTimeFromValue(it->GetValue());
}

void StaleTimeProvider::Write(MetaStoreUpdates&& updates)
{
    const MetaStoreUpdatesList list{&updates};
    m_updater->PrepareUpdates(list);
    m_updater->CommitUpdates(list);
}

void StaleTimeProvider::Set(uint64_t staleTime)
{
    MetaStoreUpdates updates(MetaStoreUpdates::Local);
    updates.AddPut(KeyHelper::MakeStaleTimeKey(), KeyHelper::MakeStaleTimeValue(staleTime));
    Write(std::move(updates));
    m_staleTime = staleTime;
}

void StaleTimeProvider::Reset()
{
    if (!m_staleTime)
        return;
    MetaStoreUpdates updates(MetaStoreUpdates::Local);
    updates.AddDelete(KeyHelper::MakeStaleTimeKey());
    Write(std::move(updates));
    m_staleTime.reset();
}
