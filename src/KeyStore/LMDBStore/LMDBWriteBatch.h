#pragma once
// The DbWriteBatch of LMDBStore: applies its operations with mdb_put / mdb_del in one write transaction.
//
// A batch of the store's own environment does not keep an environment pointer: it takes the store's
// current environment when its transaction begins and holds the store's map lock shared until the
// transaction ends, so a batch made before a re-open writes to the new environment and map growth never
// runs under an open write transaction. A batch of a backup environment writes to that environment.

#include <shared_mutex>

#include <lmdb.h>

#include "KeyStore/LMDBStore/DbWriteBatch.h"

class LMDBStore;

class LMDBWriteBatch : public DbWriteBatch
{
public:
    // A batch of the store's own environment.
    LMDBWriteBatch(LMDBStore* store, uint64_t maxKeySize, const KeyComparatorPtr& comparator);
    // A batch of a backup environment.
    LMDBWriteBatch(MDB_env* env, MDB_dbi dbi, uint64_t maxKeySize, const KeyComparatorPtr& comparator,
                   const KeyStoreFatalErrorHandler* handler);
    ~LMDBWriteBatch() override;

    LMDBStore* GetStore() const { return m_store; }

protected:
    void BeginTransaction() override;
    void CommitTransaction() override;
    void RollbackTransaction() override;
    void ApplyPut(MemRange key, MemRange value) override;
    void ApplyDelete(MemRange key) override;

private:
    const KeyStoreFatalErrorHandler* Handler() const;
    void CloseCursor();

    LMDBStore* m_store = nullptr;
    MDB_env* m_env = nullptr;
    MDB_dbi m_dbi = 0;
    MDB_txn* m_txn = nullptr;
    MDB_cursor* m_cursor = nullptr;
    const KeyStoreFatalErrorHandler* m_handler = nullptr;
    std::shared_lock<std::shared_mutex> m_mapLock;
};
