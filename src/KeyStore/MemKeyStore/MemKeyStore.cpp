#include "KeyStore/MemKeyStore/MemKeyStore.h"

#include <mutex>
#include <typeinfo>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "KeyStore/MemKeyStore/KeyMap.h"
#include "KeyStore/MemKeyStore/MemWriteBatch.h"

// A frozen read view of a MemKeyStore.
class MemSnapshotHandle : public SnapshotHandle
{
public:
    MemSnapshotHandle(MemKeyStore* store, std::shared_ptr<KeyMap> layer) : m_store(store), m_layer(std::move(layer)) {}

    ~MemSnapshotHandle() override
    {
        m_store->ReleaseLayer(m_layer);
        m_store->m_openSnapshots.fetch_sub(1);
    }

    const std::shared_ptr<KeyMap>& Layer() const { return m_layer; }

private:
    MemKeyStore* m_store;
    std::shared_ptr<KeyMap> m_layer;
};

// The state both iterator directions share: the layer read, a copy of the range and the current pair.
template <class Base> class MemIteratorBase : public Base
{
public:
    MemIteratorBase(MemKeyStore* store, std::shared_ptr<KeyMap> layer, const KeyRange& range)
        : m_store(store), m_layer(std::move(layer)), m_range(range), m_current(KeyMap::EmptyPair())
    {
    }

    ~MemIteratorBase() override { m_store->ReleaseLayer(m_layer); }

    bool IsTruncated() const override { return false; }
    MemRange GetKey() const override { return m_current.first->ToMemRange(); }
    MemRange GetValue() const override { return m_current.second->ToMemRange(); }

protected:
    int Compare(MemRange a, MemRange b) const { return m_store->m_comparator->Compare(a, b); }
    SpinLock& Lock() const { return m_store->m_lock; }

    MemKeyStore* m_store;
    std::shared_ptr<KeyMap> m_layer;
    KeyRange m_range;
    KeyMap::Entry m_current;
};

class MemKeyStoreIterator final : public MemIteratorBase<KeyStoreIterator>
{
public:
    using MemIteratorBase::MemIteratorBase;

    // Lock held by the caller.
    void Position() { m_current = m_layer->GetFirst(m_range.BeginRange()); }

    void MoveFirst() override
    {
        std::lock_guard guard(Lock());
        Position();
    }

    void MoveNext() override
    {
        std::lock_guard guard(Lock());
        m_current = m_layer->GetNext(m_current.first->ToMemRange());
    }

    bool IsValid() const override
    {
        if (KeyMap::IsEmptyPair(m_current))
            return false;
        return m_range.end.Size() == 0 || Compare(m_current.first->ToMemRange(), m_range.EndRange()) <= 0;
    }
};

class MemKeyStoreReverseIterator final : public MemIteratorBase<KeyStoreReverseIterator>
{
public:
    using MemIteratorBase::MemIteratorBase;

    void Position()
    {
        m_current = m_range.end.Size() == 0 ? m_layer->GetLastEntry() : m_layer->GetLast(m_range.EndRange());
    }

    void MoveLast() override
    {
        std::lock_guard guard(Lock());
        Position();
    }

    void MovePrev() override
    {
        std::lock_guard guard(Lock());
        m_current = m_layer->GetPrev(m_current.first->ToMemRange());
    }

    bool IsValid() const override
    {
        if (KeyMap::IsEmptyPair(m_current))
            return false;
        return Compare(m_current.first->ToMemRange(), m_range.BeginRange()) >= 0;
    }
};

MemKeyStore::MemKeyStore(const KeyComparatorPtr& comparator)
    : m_comparator(comparator), m_map(std::make_shared<KeyMap>(comparator))
{
}

MemKeyStore::~MemKeyStore() = default;

const KeyMap& MemKeyStore::GetMap(const SnapshotHandle* snapshot) const
{
    VELOR_PROFILE_FUNCTION();
    if (snapshot)
        return *dynamic_cast<const MemSnapshotHandle&>(*snapshot).Layer();
    return *m_map;
}

std::shared_ptr<KeyMap> MemKeyStore::GetReadLayer(const SnapshotHandle* snapshot)
{
    if (snapshot)
        return dynamic_cast<const MemSnapshotHandle&>(*snapshot).Layer();
    return m_map->GetBase();
}

void MemKeyStore::ReleaseLayer(std::shared_ptr<KeyMap>& layer)
{
    std::lock_guard guard(m_lock);
    // Owners: this reader and the base link of the layer above. Any more means another reader needs it.
    if (layer.use_count() == 2)
        m_map->AbsorbStore(*layer);
    // Dropped under the lock so that two readers of one layer closing at once cannot both miss the absorb.
    layer.reset();
}

MemRange MemKeyStore::Get(MemRange key, MutableBufferBase* out, const SnapshotHandle* snapshot) const
{
    VELOR_PROFILE_FUNCTION();
    std::lock_guard guard(m_lock);
    return GetMap(snapshot).Get(key, out);
}

bool MemKeyStore::Exists(MemRange key, const SnapshotHandle* snapshot) const
{
    VELOR_PROFILE_FUNCTION();
    std::lock_guard guard(m_lock);
    return GetMap(snapshot).Exists(key);
}

void MemKeyStore::Put(MemRange key, MemRange value)
{
    VELOR_PROFILE_FUNCTION();
    std::lock_guard guard(m_lock);
    m_map->Put(key, value);
    ++m_stats.puts;
    ++m_stats.commits;
}

void MemKeyStore::Delete(MemRange key)
{
    VELOR_PROFILE_FUNCTION();
    std::lock_guard guard(m_lock);
    m_map->Delete(key);
    ++m_stats.commits;
    ++m_stats.deletes;
}

std::shared_ptr<WriteBatch> MemKeyStore::CreateWriteBatch()
{
    VELOR_PROFILE_FUNCTION();
    return std::make_shared<MemWriteBatch>(m_comparator);
}

void MemKeyStore::CommitWrites(std::shared_ptr<WriteBatch> batch)
{
    VELOR_PROFILE_FUNCTION();
    std::lock_guard guard(m_lock);
    const auto& memBatch = dynamic_cast<const MemWriteBatch&>(*batch);
    memBatch.ApplyAll(m_map.get());
    ++m_stats.commits;
    m_stats.AddCounters(memBatch.GetCounters());
}

std::unique_ptr<KeyStoreIterator> MemKeyStore::GetIterator(const KeyRange& range, const SnapshotHandle* snapshot)
{
    VELOR_PROFILE_FUNCTION();
    std::lock_guard guard(m_lock);
    ++m_stats.getIterators;
    auto it = std::make_unique<MemKeyStoreIterator>(this, GetReadLayer(snapshot), range);
    it->Position();
    return it;
}

std::unique_ptr<KeyStoreReverseIterator> MemKeyStore::GetReverseIterator(const KeyRange& range,
                                                                         const SnapshotHandle* snapshot)
{
    VELOR_PROFILE_FUNCTION();
    std::lock_guard guard(m_lock);
    ++m_stats.getIterators;
    auto it = std::make_unique<MemKeyStoreReverseIterator>(this, GetReadLayer(snapshot), range);
    it->Position();
    return it;
}

std::unique_ptr<SnapshotHandle> MemKeyStore::CreateSnapshot()
{
    VELOR_PROFILE_FUNCTION();
    std::lock_guard guard(m_lock);
    auto handle = std::make_unique<MemSnapshotHandle>(this, m_map->GetBase());
    m_openSnapshots.fetch_add(1);
    return handle;
}

KeyStoreSnapshotScope MemKeyStore::CreateSnapshotScope()
{
    return KeyStoreSnapshotScope();
}

void MemKeyStore::ReleaseSnapshot(std::unique_ptr<SnapshotHandle> handle)
{
    // The handle's destructor absorbs its layer and lowers the open snapshot count.
}

void MemKeyStore::Flush() {}

std::shared_ptr<const KeyComparator> MemKeyStore::GetComparator()
{
    return m_comparator;
}

KeyStoreStats MemKeyStore::GetStats()
{
    // Read under the lock: writers update the counters under it, and a torn copy would mix two states.
    std::lock_guard guard(m_lock);
    KeyStoreStats stats = m_stats;
    stats.openSnapshots = static_cast<uint64_t>(m_openSnapshots.load());
    return stats;
}

void MemKeyStore::DeleteAll()
{
    VELOR_PROFILE_FUNCTION();
    std::lock_guard guard(m_lock);
    m_stats.deletes += static_cast<uint64_t>(m_map->GetCount());
    m_map->DeleteAll();
}

void MemKeyStore::Backup(const boost::filesystem::path& target)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

void MemKeyStore::DisableBackup() {}

void MemKeyStore::Reconfigure(const Config::SettingList& settings) {}

int64_t MemKeyStore::GetCount() const
{
    std::lock_guard guard(m_lock);
    return m_map->GetCount();
}
