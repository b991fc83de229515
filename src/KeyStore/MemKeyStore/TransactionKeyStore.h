#pragma once
// A KeyStore that collects every write in an ordered in-memory delta over a base store and writes the
// delta to the base in one batch when the owner commits. Reads and iterators see the delta merged over
// the base: a pending put shadows the base's value, a pending delete hides the base's key.
//
//   Put/Delete ──> delta (key -> value, or null for a pending delete)
//   Get/Exists/iterators ──> delta, else base
//   BeginWrites ──> base batch;  CommitDelta ──> batch <- delta, base.CommitWrites(batch), delta cleared
//   DiscardDelta ──> delta cleared
//
// A failed commit leaves the delta in place until the owner discards it. Writes while an iterator is
// open are allowed: the iterator keeps its position (it holds its current key and value).
//
// Snapshots, DeleteAll, Backup and Reconfigure are refused with NotImplementedException. Ranges with an
// empty end key are unbounded above, as in every other store. No locking: one thread uses the store.

#include <map>
#include <memory>

#include "Common/Buffers/MutableBuffer.h"
#include "KeyStore/Common/KeyStore.h"
#include "KeyStore/MemKeyStore/MemWriteBatch.h"
#include "KeyStore/MemKeyStore/ResettableKeyStore.h"

// The batch CommitWrites of a TransactionKeyStore accepts: a MemWriteBatch in the store's key order.
class TransactionKeyStoreWriteBatch : public MemWriteBatch
{
public:
    using MemWriteBatch::MemWriteBatch;
};

class TransactionKeyStore : public KeyStore, public ResettableKeyStore
{
public:
    using Delta = std::map<std::shared_ptr<MutableBuffer>, std::shared_ptr<MutableBuffer>, KeyComparatorAdapter>;

    explicit TransactionKeyStore(Factory factory);
    ~TransactionKeyStore() override;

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
    std::shared_ptr<const KeyComparator> GetComparator() override { return m_comparator; }
    KeyStoreStats GetStats() override;
    void DeleteAll() override;
    void Backup(const boost::filesystem::path& target) override;
    void DisableBackup() override {}
    void Reconfigure(const Config::SettingList& settings) override;

    // The transaction's steps: a base batch for the next commit; the delta written in one commit; the
    // delta dropped.
    void BeginWrites();
    void CommitDelta();
    void DiscardDelta();

    size_t GetDeltaSize() const { return m_delta.size(); }
    // Rises with every change of what reads see: a put, a delete, a dropped delta, a reset. A commit
    // changes nothing they see. Lets a caller tell whether what it read is still current.
    uint64_t GetChangeCount() const { return m_changeCount; }

protected:
    void OnReset() override;

private:
    std::shared_ptr<const KeyComparator> m_comparator;
    std::shared_ptr<WriteBatch> m_writeBatch;
    Delta m_delta;
    uint64_t m_changeCount = 0;
};
