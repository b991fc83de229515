#include "KeyStore/Common/AwaitingSnapshotTupleKeyStore.h"

#include "Actors/ResumableActor.h"

std::unique_ptr<TupleIterator> AwaitingSnapshotTupleKeyStore::GetIterator(const KeyRangeQuery& query) const
{
    const KeyRangeQuery rewritten(TupleRange(query.range.Begin(), query.range.End()), m_snapshotId, query.limit);
    return Awaiter().Await(m_priority, m_target, &TupleKeyStore::GetIterator, rewritten);
}
