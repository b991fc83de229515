#include "KeyStore/LMDBStore/LMDBReadTransaction.h"

#include "Common/Exception/Exception.h"
#include "KeyStore/LMDBStore/LMDBExceptions.h"

void LMDBShared::InvalidateAll()
{
    std::lock_guard guard(registryMutex);
    for (LMDBReadTransaction* txn : live)
    {
        if (txn->m_txn)
        {
            mdb_txn_abort(txn->m_txn);
            txn->m_txn = nullptr;
            readTransactions.fetch_sub(1);
        }
    }
    live.clear();
    generation.fetch_add(1);
}

LMDBReadTransaction::LMDBReadTransaction(std::shared_ptr<LMDBShared> shared, int32_t generation, MDB_txn* txn)
    : m_shared(std::move(shared)), m_generation(generation), m_txn(txn)
{
    std::lock_guard guard(m_shared->registryMutex);
    m_shared->live.insert(this);
}

LMDBReadTransaction::~LMDBReadTransaction()
{
    std::lock_guard guard(m_shared->registryMutex);
    if (m_txn)
    {
        // A read-only transaction touches only the lock file's reader table and its own memory when it
        // ends, so this is safe while another thread uses the map.
        mdb_txn_abort(m_txn);
        m_txn = nullptr;
        m_shared->readTransactions.fetch_sub(1);
        m_shared->live.erase(this);
    }
}

void LMDBReadTransaction::ThrowInvalid()
{
    VELOR_THROW(InvalidIteratorException("The iterator is no longer valid."));
}
