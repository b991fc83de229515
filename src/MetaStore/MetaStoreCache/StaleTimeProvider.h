#pragma once
// The stale mark of the metadata cache: the cache time below which every cached range holds stale data.
// Kept in memory and in the stale-time record (KeyHelper.h), read and written through the stages below
// the cache. Set writes first and changes the mark in memory only after the write succeeded; Reset of no
// mark writes nothing. Used on the metadata store's actor; no locking.

#include <cstdint>
#include <optional>

#include "MetaStore/Common/StageInterfaces.h"

class StaleTimeProvider
{
public:
    StaleTimeProvider(MetaStoreUpdater* updater, StageAccessor* accessor) : m_updater(updater), m_accessor(accessor) {}

    // Takes the stored mark when there is one; otherwise the mark in memory stays.
    void Load();
    std::optional<uint64_t> Get() const { return m_staleTime; }
    void Set(uint64_t staleTime);
    void Reset();

private:
    void Write(MetaStoreUpdates&& updates);

    MetaStoreUpdater* m_updater;
    StageAccessor* m_accessor;
    std::optional<uint64_t> m_staleTime;
};
