#pragma once
// The KeyStore that keeps everything in process memory, over a chain of copy-on-write KeyMap layers.
//
// Snapshots and iterators freeze the current content in constant time (KeyMap::GetBase) and read that
// frozen layer; later writes go to the top layer and never show through them. When the last reader of a
// frozen layer goes, the layer is absorbed into the one above it.
//
// Thread-safety: one spin lock per store guards the layer chain, the top layer and the statistics; every
// operation holds it for its whole length. Iterators and snapshot handles take the same lock for every
// move and on destruction, so they may be used while other threads write. The store must outlive its
// iterators and handles. Batches are filled by one thread.

#include <atomic>
#include <memory>

#include "Common/Utils/SpinLock.h"
#include "KeyStore/Common/KeyStore.h"

class KeyMap;

class MemKeyStore : public KeyStore
{
public:
    explicit MemKeyStore(const KeyComparatorPtr& comparator);
    ~MemKeyStore() override;

    MemRange Get(MemRange key, MutableBufferBase* out, const SnapshotHandle* snapshot) const override;
    bool Exists(MemRange key, const SnapshotHandle* snapshot) const override;
    void Put(MemRange key, MemRange value) override;
    void Delete(MemRange key) override;
    std::shared_ptr<WriteBatch> CreateWriteBatch() override;
    void CommitWrites(std::shared_ptr<WriteBatch> batch) override;
    std::unique_ptr<KeyStoreIterator> GetIterator(const KeyRange& range, const SnapshotHandle* snapshot) override;
    std::unique_ptr<KeyStoreReverseIterator> GetReverseIterator(const KeyRange& range,
                                                                const SnapshotHandle* snapshot) override;
    std::unique_ptr<SnapshotHandle> CreateSnapshot() override;
    KeyStoreSnapshotScope CreateSnapshotScope() override;
    void ReleaseSnapshot(std::unique_ptr<SnapshotHandle> handle) override;
    void Flush() override;
    std::shared_ptr<const KeyComparator> GetComparator() override;
    KeyStoreStats GetStats() override;
    void DeleteAll() override;
    void Backup(const boost::filesystem::path& target) override;
    void DisableBackup() override;
    void Reconfigure(const Config::SettingList& settings) override;

    // Live keys of the current content.
    int64_t GetCount() const;

private:
    friend class MemSnapshotHandle;
    template <class Base> friend class MemIteratorBase;

    // The layer a read uses: the snapshot's frozen layer, or the top layer. Lock held.
    const KeyMap& GetMap(const SnapshotHandle* snapshot) const;
    std::shared_ptr<KeyMap> GetReadLayer(const SnapshotHandle* snapshot);
    // Lets go of a reader's layer, absorbing it when no other reader needs it. Takes the lock.
    void ReleaseLayer(std::shared_ptr<KeyMap>& layer);

    KeyComparatorPtr m_comparator;
    std::shared_ptr<KeyMap> m_map;
    std::atomic<int64_t> m_openSnapshots{0};
    KeyStoreStats m_stats;
    mutable SpinLock m_lock;
};
