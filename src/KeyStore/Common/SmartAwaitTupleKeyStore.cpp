#include "KeyStore/Common/SmartAwaitTupleKeyStore.h"

#include "Actors/ExternCall.h"

std::shared_ptr<TupleWriteBatch> SmartAwaitTupleKeyStore::CreateWriteBatch() const
{
    return SmartAwait(m_priority, m_target, &TupleKeyStore::CreateWriteBatch);
}

void SmartAwaitTupleKeyStore::Commit(std::shared_ptr<TupleWriteBatch> batch)
{
    SmartAwait(m_priority, m_target, &TupleKeyStore::Commit, std::move(batch));
}

std::unique_ptr<TupleIterator> SmartAwaitTupleKeyStore::GetIterator(const KeyRangeQuery& query) const
{
    return SmartAwait(m_priority, m_target, &TupleKeyStore::GetIterator, query);
}

void SmartAwaitTupleKeyStore::Flush()
{
    SmartAwait(m_priority, m_target, &TupleKeyStore::Flush);
}

MetaStoreProcResult SmartAwaitTupleKeyStore::InvokeProc(ProcParams params)
{
    return SmartAwait(m_priority, m_target, &MetaStoreBase::InvokeProc, std::move(params));
}
