#include "BlockStore/Cache/CacheTransaction.h"

#include <algorithm>

#include "KeyStore/MemKeyStore/TransactionKeyStore.h"

namespace BlockStore
{

void NotifyingCacheTransaction::BeginTransaction()
{
    m_active = true;
    DoBeginTransaction();
    for (CacheTransactionListener* listener : m_listeners)
        listener->OnBegin();
}

void NotifyingCacheTransaction::CommitTransaction()
{
    m_active = false;
    DoCommitTransaction();
    for (CacheTransactionListener* listener : m_listeners)
        listener->OnCommit();
}

void NotifyingCacheTransaction::RollbackTransaction()
{
    m_active = false;
    DoRollbackTransaction();
    for (CacheTransactionListener* listener : m_listeners)
        listener->OnRollback();
}

void NotifyingCacheTransaction::AddListener(CacheTransactionListener* listener)
{
    m_listeners.push_back(listener);
    if (m_active)
        listener->OnBegin();
}

void NotifyingCacheTransaction::RemoveListener(CacheTransactionListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void CacheTransaction::DoBeginTransaction()
{
    m_keyStore->BeginWrites();
}

void CacheTransaction::DoCommitTransaction()
{
    m_keyStore->CommitDelta();
}

void CacheTransaction::DoRollbackTransaction()
{
    m_keyStore->DiscardDelta();
}

} // namespace BlockStore
