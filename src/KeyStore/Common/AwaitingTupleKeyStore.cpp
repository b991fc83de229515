#include "KeyStore/Common/AwaitingTupleKeyStore.h"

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
