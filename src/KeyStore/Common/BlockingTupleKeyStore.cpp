#include "KeyStore/Common/BlockingTupleKeyStore.h"

#include "Actors/ExternCall.h"

std::shared_ptr<TupleWriteBatch> BlockingTupleKeyStore::CreateWriteBatch() const
{
    return ExternCall(m_priority, m_target, &TupleKeyStore::CreateWriteBatch);
}

void BlockingTupleKeyStore::Commit(std::shared_ptr<TupleWriteBatch> batch)
{
    ExternCall(m_priority, m_target, &TupleKeyStore::Commit, std::move(batch));
}

std::unique_ptr<TupleIterator> BlockingTupleKeyStore::GetIterator(const KeyRangeQuery& query) const
{
    return ExternCall(m_priority, m_target, &TupleKeyStore::GetIterator, query);
}

void BlockingTupleKeyStore::Flush()
{
    ExternCall(m_priority, m_target, &TupleKeyStore::Flush);
}

MetaStoreProcResult BlockingTupleKeyStore::InvokeProc(ProcParams params)
{
    return ExternCall(m_priority, m_target, &MetaStoreBase::InvokeProc, std::move(params));
}
