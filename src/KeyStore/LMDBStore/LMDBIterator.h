#pragma once
// Forward and reverse iterators of LMDBStore over one read transaction (their own, or a snapshot's).
//
// Every operation first checks the transaction (InvalidIteratorException "The iterator is no longer
// valid." after the map grew or the environment closed) under the store's map lock. The current key and
// value are copied out of the map at each step, so the views GetKey and GetValue hand out stay readable
// until the iterator moves or is destroyed, whatever happens to the map.

#include <memory>
#include <string>

#include <lmdb.h>

#include "KeyStore/Common/KeyComparator.h"
#include "KeyStore/Common/KeyRange.h"
#include "KeyStore/Common/KeyStoreIterator.h"
#include "KeyStore/LMDBStore/LMDBReadTransaction.h"

class LMDBCursorState
{
public:
    LMDBCursorState(std::shared_ptr<LMDBReadTransaction> transaction, MDB_dbi dbi, const KeyRange& range,
                    KeyComparatorPtr comparator);
    ~LMDBCursorState();

    LMDBCursorState(const LMDBCursorState&) = delete;
    LMDBCursorState& operator=(const LMDBCursorState&) = delete;

    // Positions with `op` (and `probe` for MDB_SET_RANGE); lock held and transaction checked.
    void Step(MDB_cursor_op op, MemRange probe = MemRange());
    void PositionLast();
    bool InRangeForward() const;
    bool InRangeBackward() const;

    LMDBReadTransaction& Txn() const { return *m_transaction; }
    std::shared_mutex& MapLock() const { return m_transaction->Shared().mapLock; }

    MemRange Key() const { return MemRange(m_key.data(), m_key.size()); }
    MemRange Value() const { return MemRange(m_value.data(), m_value.size()); }
    bool Positioned() const { return m_valid; }
    const KeyRange& Range() const { return m_range; }

private:
    void Take(int rc, const MDB_val& key, const MDB_val& value);

    std::shared_ptr<LMDBReadTransaction> m_transaction;
    MDB_cursor* m_cursor = nullptr;
    MDB_dbi m_dbi;
    std::string m_key;
    std::string m_value;
    bool m_valid = false;
    KeyRange m_range;
    KeyComparatorPtr m_comparator;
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
    void MoveFirstLocked();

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
