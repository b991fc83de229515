#pragma once
// The write batch of the database engines: one recorded operation per distinct key (the last one wins),
// ordered by the store's comparator, applied in key order inside one write transaction by Commit.
//
// Staging: Put and Delete append the key and value bytes to one arena and an entry to a list, without
// looking anything up. The list is put in key order once, when the batch is read (Commit, Visit,
// GetCount), and again only for what was recorded since:
//
//   entries [ settled: key order, one per key | recorded since, in recording order ]
//   settle:  stable sort of the recent part -> merge behind the settled part -> one entry per run of equal
//            keys: the key bytes of the run's first recording, the operation and value of its last
//
// Keys equal under the comparator are one key: the bytes recorded first are the ones applied, as with a
// map keyed by the comparator. A batch that grows by many recordings without being read settles on its
// own, so that repeated writes of few keys do not pile up; the arena drops the bytes that settling made
// unreachable once they outweigh the rest. A comparator that throws leaves the entries as they were. A
// visitor that records into the batch it visits is not shown what it records.
//
// Keys are checked when the batch is applied, not when they are recorded: an empty key fails with
// std::invalid_argument "Key cannot be empty!", a key above the engine's limit with "Key size is too
// large!". A failed apply rolls the transaction back and keeps the recorded operations, so the batch can
// be committed again; a successful commit empties the batch for reuse. One thread fills a batch.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KeyStore/Common/KeyComparator.h"
#include "KeyStore/Common/KeyStoreFatalErrorHandler.h"
#include "KeyStore/Common/KeyStoreStats.h"
#include "KeyStore/Common/WriteBatch.h"

class DbWriteBatch : public WriteBatch
{
public:
    DbWriteBatch(uint64_t maxKeySize, const KeyComparatorPtr& comparator);

    void Put(MemRange key, MemRange value) override;
    void Delete(MemRange key) override;
    void Visit(const Visitor& fn) override;
    size_t GetCount() const override;

    // Applies everything in one write transaction. A MapFullException leaves with the transaction rolled
    // back and the operations kept, for the store's commit loop to retry after growing the map.
    virtual void Commit();

    // The counters gathered since the last call (aborts, commits, deletes, puts, totalCommitTime); zeroes them.
    KeyStoreStats TakeCounters();

protected:
    virtual void BeginTransaction() = 0;
    virtual void CommitTransaction() = 0;
    virtual void RollbackTransaction() = 0;
    virtual void ApplyPut(MemRange key, MemRange value) = 0;
    virtual void ApplyDelete(MemRange key) = 0;

    void ValidateKey(MemRange key) const;
    void ApplyAll();

    uint64_t m_maxKeySize;

private:
    // Offsets and sizes of bytes in the arena.
    struct Entry
    {
        size_t key;
        size_t keySize;
        size_t value;
        size_t valueSize;
        KeyStoreOperation operation;
    };

    void Record(KeyStoreOperation operation, MemRange key, MemRange value);
    // Appends bytes (not the arena's own) to the arena; returns their offset.
    size_t Append(MemRange bytes);
    bool InArena(MemRange bytes) const;
    MemRange KeyOf(const Entry& entry) const { return MemRange(m_arena.data() + entry.key, entry.keySize); }
    MemRange ValueOf(const Entry& entry) const { return MemRange(m_arena.data() + entry.value, entry.valueSize); }
    // Brings every entry into key order, one per key (see above); the reading operations call it.
    void Settle() const;
    void CompactArena() const;
    void Clear();

    mutable std::vector<char> m_arena;
    mutable std::vector<Entry> m_entries;
    // m_entries[0, m_settled) are in key order, one per key.
    mutable size_t m_settled = 0;
    // Arena bytes that settled entries refer to.
    mutable size_t m_liveBytes = 0;
    // Set while Visit runs: the entries keep their places (a visitor recording into the batch only appends).
    bool m_visiting = false;
    KeyComparatorPtr m_comparator;
    KeyStoreStats m_stats;
};
