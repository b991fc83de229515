#include "KeyStore/Common/AwaitingTupleKeyStore.h"

#include "Actors/ExternCall.h"
#include "Actors/ResumableActor.h"

const ResumableActor& AwaitingTupleKeyStore::Awaiter() const
{
    return m_awaiter ? *m_awaiter : *CurrentActor();
}

std::shared_ptr<TupleWriteBatch> AwaitingTupleKeyStore::CreateWriteBatch() const
{
    return Awaiter().Await(m_priority, m_target, &TupleKeyStore::CreateWriteBatch);
}

void AwaitingTupleKeyStore::Commit(std::shared_ptr<TupleWriteBatch> batch)
{
    Awaiter().Await(m_priority, m_target, &TupleKeyStore::Commit, std::move(batch));
}

std::unique_ptr<TupleIterator> AwaitingTupleKeyStore::GetIterator(const KeyRangeQuery& query) const
{
    return Awaiter().Await(m_priority, m_target, &TupleKeyStore::GetIterator, query);
}

void AwaitingTupleKeyStore::Flush()
{
    Awaiter().Await(m_priority, m_target, &TupleKeyStore::Flush);
}

std::unique_ptr<TupleIterator> AwaitingSnapshotTupleKeyStore::GetIterator(const KeyRangeQuery& query) const
{
    const KeyRangeQuery rewritten(TupleRange(query.range.Begin(), query.range.End()), m_snapshotId, query.limit);
    return Awaiter().Await(m_priority, m_target, &TupleKeyStore::GetIterator, rewritten);
}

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
