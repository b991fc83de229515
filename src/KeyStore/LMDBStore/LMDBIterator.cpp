#include "KeyStore/LMDBStore/LMDBIterator.h"

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/LMDBStore/LMDBStore.h"

LMDBCursorState::LMDBCursorState(std::shared_ptr<LMDBReadTransaction> transaction, MDB_dbi dbi,
                                 const KeyRange& range, KeyComparatorPtr comparator)
    : m_transaction(std::move(transaction)), m_dbi(dbi), m_range(range), m_comparator(std::move(comparator))
{
    // The caller holds the map lock.
    m_transaction->EnsureIsValid();
    ProcessLMDBReturnCode<IoException>(mdb_cursor_open(m_transaction->Txn(), m_dbi, &m_cursor),
                                       &m_transaction->Shared().fatalErrorHandler);
}

LMDBCursorState::~LMDBCursorState()
{
    // Closing a cursor of a read-only transaction only frees it, before or after the transaction ended.
    if (m_cursor)
        mdb_cursor_close(m_cursor);
}

void LMDBCursorState::Take(int rc, const MDB_val& key, const MDB_val& value)
{
    if (rc == MDB_NOTFOUND)
    {
        m_valid = false;
        return;
    }
    if (rc != 0)
    {
        m_valid = false;
        ProcessLMDBReturnCode<IoException>(rc, &m_transaction->Shared().fatalErrorHandler);
    }
    // Copied out of the map: the views handed out must not depend on the map staying where it is.
    m_key.assign(static_cast<const char*>(key.mv_data), key.mv_size);
    m_value.assign(static_cast<const char*>(value.mv_data), value.mv_size);
    m_valid = true;
}

void LMDBCursorState::Step(MDB_cursor_op op, MemRange probe)
{
    MDB_val key{probe.Size(), probe.Data()};
    MDB_val value{};
    const int rc = mdb_cursor_get(m_cursor, &key, &value, op);
    Take(rc, key, value);
}

void LMDBCursorState::PositionLast()
{
    const MemRange end = m_range.EndRange();
    if (end.Size() == 0)
    {
        Step(MDB_LAST);
        return;
    }
    MDB_val key{end.Size(), end.Data()};
    MDB_val value{};
    const int rc = mdb_cursor_get(m_cursor, &key, &value, MDB_SET_RANGE);
    if (rc == MDB_NOTFOUND)
    {
        // Every key is below the end key.
        Step(MDB_LAST);
        return;
    }
    if (rc != 0)
    {
        Take(rc, key, value);
        return;
    }
    MDB_val endVal{end.Size(), end.Data()};
    if (mdb_cmp(m_transaction->Txn(), m_dbi, &endVal, &key) < 0)
        Step(MDB_PREV);
    else
        Take(rc, key, value);
}

bool LMDBCursorState::InRangeForward() const
{
    if (!m_valid)
        return false;
    return m_range.end.Size() == 0 || m_comparator->Compare(Key(), m_range.EndRange()) <= 0;
}

bool LMDBCursorState::InRangeBackward() const
{
    if (!m_valid)
        return false;
    return m_comparator->Compare(Key(), m_range.BeginRange()) >= 0;
}

// ---- forward -----------------------------------------------------------------------------------------------

LMDBIterator::LMDBIterator(std::shared_ptr<LMDBReadTransaction> transaction, MDB_dbi dbi, const KeyRange& range,
                           KeyComparatorPtr comparator)
    : m_state(std::move(transaction), dbi, range, std::move(comparator))
{
    MoveFirstLocked();
}

void LMDBIterator::MoveFirstLocked()
{
    const MemRange begin = m_state.Range().BeginRange();
    if (begin.Size() != 0)
        m_state.Step(MDB_SET_RANGE, begin);
    else
        m_state.Step(MDB_FIRST);
}

void LMDBIterator::MoveFirst()
{
    std::shared_lock lock(m_state.MapLock());
    m_state.Txn().EnsureIsValid();
    MoveFirstLocked();
}

void LMDBIterator::MoveNext()
{
    std::shared_lock lock(m_state.MapLock());
    m_state.Txn().EnsureIsValid();
    m_state.Step(MDB_NEXT);
}

bool LMDBIterator::IsValid() const
{
    std::shared_lock lock(m_state.MapLock());
    m_state.Txn().EnsureIsValid();
    return m_state.InRangeForward();
}

MemRange LMDBIterator::GetKey() const
{
    std::shared_lock lock(m_state.MapLock());
    m_state.Txn().EnsureIsValid();
    return m_state.Key();
}

MemRange LMDBIterator::GetValue() const
{
    std::shared_lock lock(m_state.MapLock());
    m_state.Txn().EnsureIsValid();
    return m_state.Value();
}

// ---- reverse -----------------------------------------------------------------------------------------------

LMDBReverseIterator::LMDBReverseIterator(std::shared_ptr<LMDBReadTransaction> transaction, MDB_dbi dbi,
                                         const KeyRange& range, KeyComparatorPtr comparator)
    : m_state(std::move(transaction), dbi, range, std::move(comparator))
{
    m_state.PositionLast();
}

void LMDBReverseIterator::MoveLast()
{
    std::shared_lock lock(m_state.MapLock());
    m_state.Txn().EnsureIsValid();
    m_state.PositionLast();
}

void LMDBReverseIterator::MovePrev()
{
    std::shared_lock lock(m_state.MapLock());
    m_state.Txn().EnsureIsValid();
    m_state.Step(MDB_PREV);
}

bool LMDBReverseIterator::IsValid() const
{
    std::shared_lock lock(m_state.MapLock());
    m_state.Txn().EnsureIsValid();
    return m_state.InRangeBackward();
}

MemRange LMDBReverseIterator::GetKey() const
{
    std::shared_lock lock(m_state.MapLock());
    m_state.Txn().EnsureIsValid();
    return m_state.Key();
}

MemRange LMDBReverseIterator::GetValue() const
{
    std::shared_lock lock(m_state.MapLock());
    m_state.Txn().EnsureIsValid();
    return m_state.Value();
}
