#include "KeyStore/Common/AwaitingSnapshotTupleKeyStore.h"

std::unique_ptr<TupleIterator> AwaitingSnapshotTupleKeyStore::GetIterator(const KeyRangeQuery& query) const
{
    const KeyRangeQuery rewritten(TupleRange(query.range.Begin(), query.range.End()), m_snapshotId, query.limit);
    return CallTarget(&TupleKeyStore::GetIterator, rewritten);
}
