#pragma once
// Forward and reverse iterators of LMDBStore over one read transaction (their own, or a snapshot's).
//
// Every operation first checks the transaction (InvalidIteratorException "The iterator is no longer
// valid." after the map grew or the environment closed). Moves hold the store's map lock shared while
// the cursor works in the map. The current key and value are copied out of the map at each step, so
// IsValid, GetKey and GetValue read only the iterator's own copy (no lock), and the views they hand out
// stay readable until the iterator moves or is destroyed, whatever happens to the map.

#include <memory>
#include <string>
#include <vector>

#include <lmdb.h>

#include "KeyStore/Common/KeyComparator.h"
#include "KeyStore/Common/KeyRange.h"
#include "KeyStore/Common/KeyStoreIterator.h"
#include "KeyStore/LMDBStore/LMDBReadTransaction.h"

// The cursor of one iterator and the entries it has read ahead. Entries are read in the iterator's
// direction in growing runs (1, 2, 4 ... 256 entries, at most 256 KiB), each under one hold of the map
// lock, and copied out of the map; entries outside the range end a run. Steps inside a run take no lock.
class LMDBCursorState
{
public:
    LMDBCursorState(std::shared_ptr<LMDBReadTransaction> transaction, MDB_dbi dbi, const KeyRange& range,
                    KeyComparatorPtr comparator, bool forward);
    ~LMDBCursorState();

    LMDBCursorState(const LMDBCursorState&) = delete;
    LMDBCursorState& operator=(const LMDBCursorState&) = delete;

    // Positions on the first (forward) or last (reverse) entry of the range; map lock held, transaction
    // checked.
    void PositionFirst();
    void PositionLast();
    // The next entry in the iterator's direction; takes the map lock when it must read on.
    void Advance();

    bool Valid() const { return m_pos < m_count; }
    LMDBReadTransaction& Txn() const { return *m_transaction; }
    std::shared_mutex& MapLock() const { return m_transaction->Shared().mapLock; }
    MemRange Key() const { return MemRange(m_arena.data() + m_entries[m_pos].offset, m_entries[m_pos].keySize); }
    MemRange Value() const
    {
        const Entry& e = m_entries[m_pos];
        return MemRange(m_arena.data() + e.offset + e.keySize, e.valueSize);
    }

private:
    // An entry of the current run: its key and then its value, copied into the run's arena.
    struct Entry
    {
        size_t offset;
        size_t keySize;
        size_t valueSize;
    };

    // Starts a new run with the entry a positioning call returned.
    void Start(int rc, const MDB_val& key, const MDB_val& value);
    // Appends up to `want` further entries; marks the end of the range or of the data.
    void ReadMore(size_t want);
    // Stores an entry when it lies inside the range; false (and the end marked) otherwise.
    bool Store(const MDB_val& key, const MDB_val& value);
    void Check(int rc);

    std::shared_ptr<LMDBReadTransaction> m_transaction;
    MDB_cursor* m_cursor = nullptr;
    MDB_dbi m_dbi;
    KeyRange m_range;
    KeyComparatorPtr m_comparator;
    bool m_forward;
    std::vector<Entry> m_entries;
    std::string m_arena; // grows, never shrinks: runs reuse it
    size_t m_arenaSize = 0;
    size_t m_count = 0;
    size_t m_pos = 0;
    size_t m_run = 1;
    bool m_done = true;
};

class LMDBIterator final : public KeyStoreIterator
{
public:
    LMDBIterator(std::shared_ptr<LMDBReadTransaction> transaction, MDB_dbi dbi, const KeyRange& range,
                 KeyComparatorPtr comparator);

    void MoveFirst() override;
    void MoveNext() override;
    bool IsValid() const override;
    bool IsTruncated() const override { return false; }
    MemRange GetKey() const override;
    MemRange GetValue() const override;

private:
    LMDBCursorState m_state;
};

class LMDBReverseIterator final : public KeyStoreReverseIterator
{
public:
    LMDBReverseIterator(std::shared_ptr<LMDBReadTransaction> transaction, MDB_dbi dbi, const KeyRange& range,
                        KeyComparatorPtr comparator);

    void MoveLast() override;
    void MovePrev() override;
    bool IsValid() const override;
    bool IsTruncated() const override { return false; }
    MemRange GetKey() const override;
    MemRange GetValue() const override;

private:
    LMDBCursorState m_state;
};
