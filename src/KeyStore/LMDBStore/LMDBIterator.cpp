#include "KeyStore/LMDBStore/LMDBIterator.h"

#include <algorithm>
#include <cstring>

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/LMDBStore/LMDBStore.h"

namespace
{
constexpr size_t MAX_RUN_ENTRIES = 256;
constexpr size_t MAX_RUN_BYTES = 256 * 1024;
} // namespace

LMDBCursorState::LMDBCursorState(std::shared_ptr<LMDBReadTransaction> transaction, MDB_dbi dbi, const KeyRange& range,
                                 KeyComparatorPtr comparator, bool forward)
    : m_transaction(std::move(transaction)), m_dbi(dbi), m_range(range), m_comparator(std::move(comparator)),
      m_forward(forward)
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

void LMDBCursorState::Check(int rc)
{
    if (rc != 0 && rc != MDB_NOTFOUND)
    {
        m_count = 0;
        m_pos = 0;
        m_done = true;
        ProcessLMDBReturnCode<IoException>(rc, &m_transaction->Shared().fatalErrorHandler);
    }
}

bool LMDBCursorState::Store(const MDB_val& key, const MDB_val& value)
{
    const MemRange k(static_cast<const char*>(key.mv_data), key.mv_size);
    const bool inRange = m_forward ? (m_range.end.Size() == 0 || m_comparator->Compare(k, m_range.EndRange()) <= 0)
                                   : m_comparator->Compare(k, m_range.BeginRange()) >= 0;
    if (!inRange)
    {
        m_done = true;
        return false;
    }
    // Copied out of the map: the views handed out must not depend on the map staying where it is.
    if (m_count == 0)
        m_arenaSize = 0;
    const size_t offset = m_arenaSize;
    const size_t needed = offset + key.mv_size + value.mv_size;
    if (needed > m_arena.size())
        m_arena.resize(std::max(needed, 2 * m_arena.size()));
    std::memcpy(m_arena.data() + offset, key.mv_data, key.mv_size);
    std::memcpy(m_arena.data() + offset + key.mv_size, value.mv_data, value.mv_size);
    m_arenaSize = needed;
    if (m_entries.size() <= m_count)
        m_entries.resize(std::max<size_t>(m_count + 1, MAX_RUN_ENTRIES));
    m_entries[m_count] = Entry{offset, key.mv_size, value.mv_size};
    ++m_count;
    return true;
}

void LMDBCursorState::Start(int rc, const MDB_val& key, const MDB_val& value)
{
    m_count = 0;
    m_pos = 0;
    m_run = 1;
    m_done = false;
    Check(rc);
    if (rc == MDB_NOTFOUND)
    {
        m_done = true;
        return;
    }
    Store(key, value);
}

void LMDBCursorState::ReadMore(size_t want)
{
    const MDB_cursor_op op = m_forward ? MDB_NEXT : MDB_PREV;
    size_t bytes = 0;
    while (m_count < want && bytes < MAX_RUN_BYTES)
    {
        MDB_val key{}, value{};
        const int rc = mdb_cursor_get(m_cursor, &key, &value, op);
        Check(rc);
        if (rc == MDB_NOTFOUND)
        {
            m_done = true;
            return;
        }
        if (!Store(key, value))
            return;
        bytes += key.mv_size + value.mv_size;
    }
}

void LMDBCursorState::PositionFirst()
{
    const MemRange begin = m_range.BeginRange();
    MDB_val key{begin.Size(), begin.Data()};
    MDB_val value{};
    const int rc = mdb_cursor_get(m_cursor, &key, &value, begin.Size() != 0 ? MDB_SET_RANGE : MDB_FIRST);
    Start(rc, key, value);
}

void LMDBCursorState::PositionLast()
{
    const MemRange end = m_range.EndRange();
    MDB_val key{end.Size(), end.Data()};
    MDB_val value{};
    if (end.Size() == 0)
    {
        Start(mdb_cursor_get(m_cursor, &key, &value, MDB_LAST), key, value);
        return;
    }
    int rc = mdb_cursor_get(m_cursor, &key, &value, MDB_SET_RANGE);
    if (rc == MDB_NOTFOUND)
    {
        // Every key is below the end key.
        rc = mdb_cursor_get(m_cursor, &key, &value, MDB_LAST);
    }
    else if (rc == 0)
    {
        MDB_val endVal{end.Size(), end.Data()};
        if (mdb_cmp(m_transaction->Txn(), m_dbi, &endVal, &key) < 0)
            rc = mdb_cursor_get(m_cursor, &key, &value, MDB_PREV);
    }
    Start(rc, key, value);
}

void LMDBCursorState::Advance()
{
    m_transaction->EnsureIsValid();
    if (m_pos + 1 < m_count)
    {
        ++m_pos;
        return;
    }
    if (m_done)
    {
        m_pos = m_count;
        return;
    }
    std::shared_lock lock(MapLock());
    m_transaction->EnsureIsValid();
    m_run = std::min(m_run * 2, MAX_RUN_ENTRIES);
    m_count = 0;
    m_pos = 0;
    ReadMore(m_run);
}

// ---- forward -----------------------------------------------------------------------------------------------

LMDBIterator::LMDBIterator(std::shared_ptr<LMDBReadTransaction> transaction, MDB_dbi dbi, const KeyRange& range,
                           KeyComparatorPtr comparator)
    : m_state(std::move(transaction), dbi, range, std::move(comparator), true)
{
    m_state.PositionFirst();
}

void LMDBIterator::MoveFirst()
{
    std::shared_lock lock(m_state.MapLock());
    m_state.Txn().EnsureIsValid();
    m_state.PositionFirst();
}

void LMDBIterator::MoveNext()
{
    m_state.Advance();
}

bool LMDBIterator::IsValid() const
{
    m_state.Txn().EnsureIsValid();
    return m_state.Valid();
}

MemRange LMDBIterator::GetKey() const
{
    m_state.Txn().EnsureIsValid();
    return m_state.Key();
}

MemRange LMDBIterator::GetValue() const
{
    m_state.Txn().EnsureIsValid();
    return m_state.Value();
}

// ---- reverse -----------------------------------------------------------------------------------------------

LMDBReverseIterator::LMDBReverseIterator(std::shared_ptr<LMDBReadTransaction> transaction, MDB_dbi dbi,
                                         const KeyRange& range, KeyComparatorPtr comparator)
    : m_state(std::move(transaction), dbi, range, std::move(comparator), false)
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
    m_state.Advance();
}

bool LMDBReverseIterator::IsValid() const
{
    m_state.Txn().EnsureIsValid();
    return m_state.Valid();
}

MemRange LMDBReverseIterator::GetKey() const
{
    m_state.Txn().EnsureIsValid();
    return m_state.Key();
}

MemRange LMDBReverseIterator::GetValue() const
{
    m_state.Txn().EnsureIsValid();
    return m_state.Value();
}
