#pragma once
// The one bookkeeping transaction of a cache engine over its TransactionKeyStore, and the listeners that
// make in-memory numbers follow it.
//
//   BeginTransaction ──> base batch ──> OnBegin of every listener (registration order)
//   CommitTransaction ──> delta written in one commit ──> OnCommit of every listener
//   RollbackTransaction ──> delta dropped ──> OnRollback of every listener
//
// A listener added while a transaction runs gets OnBegin at once, so it rolls back with that transaction.
// Transactions do not nest: the engine begins, fills and ends one without suspending its coroutine in
// between. A failed commit informs no listener; the caller rolls back. No locking: one actor uses it.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class TransactionKeyStore;

namespace BlockStore
{

class CacheTransactionBase
{
public:
    virtual ~CacheTransactionBase() = default;
    virtual void BeginTransaction() = 0;
    virtual void CommitTransaction() = 0;
    virtual void RollbackTransaction() = 0;
};

class CacheTransactionListener
{
public:
    virtual ~CacheTransactionListener() = default;
    virtual void OnBegin() = 0;
    virtual void OnCommit() = 0;
    virtual void OnRollback() = 0;
};

class CacheTransactionContext
{
public:
    virtual ~CacheTransactionContext() = default;
    virtual void AddListener(CacheTransactionListener* listener) = 0;
    virtual void RemoveListener(CacheTransactionListener* listener) = 0;
    virtual void ClearListeners() = 0;
};

class NotifyingCacheTransaction : public CacheTransactionBase, public CacheTransactionContext
{
public:
    void BeginTransaction() override;
    void CommitTransaction() override;
    void RollbackTransaction() override;
    void AddListener(CacheTransactionListener* listener) override;
    void RemoveListener(CacheTransactionListener* listener) override;
    void ClearListeners() override { m_listeners.clear(); }

    bool IsActive() const { return m_active; }

protected:
    virtual void DoBeginTransaction() = 0;
    virtual void DoCommitTransaction() = 0;
    virtual void DoRollbackTransaction() = 0;

private:
    std::vector<CacheTransactionListener*> m_listeners;
    bool m_active = false;
};

class CacheTransaction : public NotifyingCacheTransaction
{
public:
    explicit CacheTransaction(std::shared_ptr<TransactionKeyStore> keyStore) : m_keyStore(std::move(keyStore)) {}

protected:
    void DoBeginTransaction() override;
    void DoCommitTransaction() override;
    void DoRollbackTransaction() override;

private:
    std::shared_ptr<TransactionKeyStore> m_keyStore;
};

// A number that follows the transaction: remembered at OnBegin, restored at OnRollback. The owner
// registers it with the transaction for its whole life and reads and changes `value` freely.
template <class T> class TransactionalCounter : public CacheTransactionListener
{
public:
    static constexpr T NOTHING_SAVED = std::numeric_limits<T>::max();

    explicit TransactionalCounter(T initial = 0) : value(initial) {}

    void OnBegin() override { m_saved = value; }
    void OnCommit() override { m_saved = NOTHING_SAVED; }
    void OnRollback() override
    {
        value = m_saved;
        m_saved = NOTHING_SAVED;
    }

    T value;

private:
    T m_saved = NOTHING_SAVED;
};

using TransactionalU64 = TransactionalCounter<uint64_t>;
using TransactionalI64 = TransactionalCounter<int64_t>;

} // namespace BlockStore
