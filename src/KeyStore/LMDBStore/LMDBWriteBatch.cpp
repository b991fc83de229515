#include "KeyStore/LMDBStore/LMDBWriteBatch.h"

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/KeyStoreExceptions.h"
#include "KeyStore/LMDBStore/LMDBStore.h"

LMDBWriteBatch::LMDBWriteBatch(LMDBStore* store, uint64_t maxKeySize, const KeyComparatorPtr& comparator)
    : DbWriteBatch(maxKeySize, comparator), m_store(store)
{
}

LMDBWriteBatch::LMDBWriteBatch(MDB_env* env, MDB_dbi dbi, uint64_t maxKeySize, const KeyComparatorPtr& comparator,
                               const KeyStoreFatalErrorHandler* handler)
    : DbWriteBatch(maxKeySize, comparator), m_env(env), m_dbi(dbi), m_handler(handler)
{
}

LMDBWriteBatch::~LMDBWriteBatch()
{
    RollbackTransaction();
}

const KeyStoreFatalErrorHandler* LMDBWriteBatch::Handler() const
{
    return m_store ? &m_store->m_shared->fatalErrorHandler : m_handler;
}

void LMDBWriteBatch::BeginTransaction()
{
    MDB_env* env = m_env;
    if (m_store)
    {
        // Held until the transaction ends: the map cannot grow or move under an open write transaction.
        m_mapLock = std::shared_lock(m_store->m_shared->mapLock);
        env = m_store->m_env.load();
        if (!env)
        {
            m_mapLock.unlock();
            VELOR_THROW(InvalidStateException("LMDBStore is not open."));
        }
        m_dbi = m_store->m_dbi;
        // The key limit of the environment in use (known once the store was opened).
        m_maxKeySize = m_store->m_maxKeySize.load();
    }
    int rc = mdb_txn_begin(env, nullptr, 0, &m_txn);
    if (rc != 0)
    {
        m_txn = nullptr;
        if (m_mapLock.owns_lock())
            m_mapLock.unlock();
        ProcessLMDBReturnCode<IoException>(rc, Handler());
    }
    // One cursor for the whole batch: the operations come in key order, and a positioned cursor finds the
    // next key within its current page without searching from the root again.
    rc = mdb_cursor_open(m_txn, m_dbi, &m_cursor);
    if (rc != 0)
    {
        m_cursor = nullptr;
        RollbackTransaction();
        ProcessLMDBReturnCode<IoException>(rc, Handler());
    }
}

void LMDBWriteBatch::ApplyPut(MemRange key, MemRange value)
{
    MDB_val k{key.Size(), key.Data()};
    MDB_val v{value.Size(), value.Data()};
    ProcessLMDBReturnCode<IoException>(mdb_cursor_put(m_cursor, &k, &v, 0), Handler());
}

void LMDBWriteBatch::ApplyDelete(MemRange key)
{
    MDB_val k{key.Size(), key.Data()};
    MDB_val v{};
    const int rc = mdb_cursor_get(m_cursor, &k, &v, MDB_SET);
    if (rc == MDB_NOTFOUND)
        return; // deleting a missing key is no error
    ProcessLMDBReturnCode<IoException>(rc, Handler());
    ProcessLMDBReturnCode<IoException>(mdb_cursor_del(m_cursor, 0), Handler());
}

void LMDBWriteBatch::CloseCursor()
{
    if (m_cursor)
    {
        mdb_cursor_close(m_cursor);
        m_cursor = nullptr;
    }
}

void LMDBWriteBatch::CommitTransaction()
{
    CloseCursor();
    const int rc = mdb_txn_commit(m_txn);
    m_txn = nullptr;
    if (m_mapLock.owns_lock())
        m_mapLock.unlock();
    if (rc != 0)
    {
        try
        {
            ProcessLMDBReturnCode<KeyStoreCommitException>(rc, Handler());
        }
        catch (...)
        {
            RollbackTransaction();
            throw;
        }
    }
}

void LMDBWriteBatch::RollbackTransaction()
{
    CloseCursor();
    if (m_txn)
    {
        mdb_txn_abort(m_txn);
        m_txn = nullptr;
    }
    if (m_mapLock.owns_lock())
        m_mapLock.unlock();
}
