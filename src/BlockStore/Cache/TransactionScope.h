#pragma once
// BlockStore::TransactionScope: the one way bookkeeping writes are grouped. Construction begins the
// transaction; Commit commits it; a scope left without Commit rolls back and warns "Cache transaction
// aborted" (" due to an unhandled exception." while one is in flight, else "."). Never await inside a
// scope: at most one transaction is open at any time.

#include <exception>

namespace BlockStore
{

class CacheTransactionBase;

class TransactionScope
{
public:
    explicit TransactionScope(CacheTransactionBase& transaction);
    ~TransactionScope();

    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

    void Commit();
    void Rollback();

private:
    CacheTransactionBase& m_transaction;
    const int m_exceptions;
    bool m_done = false;
};

} // namespace BlockStore
