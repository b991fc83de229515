#pragma once
// Read transactions of an LMDBStore and the state they share with it.
//
// Views of the memory map must never outlive the map: growing the map (mdb_env_set_mapsize) unmaps and
// maps it again, and closing or re-opening the environment frees it. So:
//
//   readers  (Get, Exists, every iterator step, snapshot and iterator creation, write transactions)
//            hold LMDBShared::mapLock shared for the length of one operation;
//   changers (map growth, re-open, close) hold it exclusively, and first end every registered read
//            transaction and raise the generation.
//
// A transaction whose generation differs from the current one throws InvalidIteratorException "The
// iterator is no longer valid." on every use; releasing it still works. Iterators copy the current key
// and value out of the map, so views handed out earlier stay readable after the map moved.
//
// LMDBShared is held by shared pointer by the store, its transactions and its iterators, so a transaction
// that outlives its store is harmless: it was ended when the store closed and only frees memory.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include <lmdb.h>

#include "KeyStore/Common/KeyStoreFatalErrorHandler.h"

class LMDBReadTransaction;

struct LMDBShared
{
    std::shared_mutex mapLock;
    std::atomic<int32_t> generation{0};
    std::atomic<int64_t> readTransactions{0};
    std::atomic<int64_t> openSnapshots{0};

    // Registered (long-lived) read transactions: those of snapshots and iterators.
    std::mutex registryMutex;
    std::unordered_set<LMDBReadTransaction*> live;

    KeyStoreFatalErrorHandler fatalErrorHandler;

    // Ends every registered transaction and raises the generation. Caller holds mapLock exclusively.
    void InvalidateAll();
};

class LMDBReadTransaction
{
public:
    // Takes over `txn`, begun at `generation`; registers itself so that InvalidateAll can end it.
    LMDBReadTransaction(std::shared_ptr<LMDBShared> shared, int32_t generation, MDB_txn* txn);
    ~LMDBReadTransaction();

    LMDBReadTransaction(const LMDBReadTransaction&) = delete;
    LMDBReadTransaction& operator=(const LMDBReadTransaction&) = delete;

    // Throws InvalidIteratorException when the map grew or the environment closed since the begin.
    // Callers that go on to use the transaction hold mapLock shared, so the answer stays true meanwhile.
    void EnsureIsValid() const
    {
        // InvalidateAll ends transactions only together with a new generation, so the generation alone
        // tells; it is atomic, which lets reads of an iterator's own copy check it without the map lock.
        if (m_generation != m_shared->generation.load(std::memory_order_acquire)) [[unlikely]]
            ThrowInvalid();
    }

    MDB_txn* Txn() const { return m_txn; }
    LMDBShared& Shared() const { return *m_shared; }
    const std::shared_ptr<LMDBShared>& SharedPtr() const { return m_shared; }

private:
    friend struct LMDBShared;

    [[noreturn]] static void ThrowInvalid();

    std::shared_ptr<LMDBShared> m_shared;
    int32_t m_generation;
    MDB_txn* m_txn; // null once ended by InvalidateAll
};
