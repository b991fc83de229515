#pragma once
// The tuple-level ordered store: keys and values are encoded tuples in the tuple order. Served by the
// in-memory tuple store, the metadata stores, the key-store actors and their facades.
//
// GetIterator answers the entries of the query's range in the query's snapshot (a store without
// snapshots reads its live state) under the query's limits.

#include <memory>

#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/Common/TupleWriteBatch.h"

class TupleKeyStore
{
public:
    virtual ~TupleKeyStore() = default;
    virtual std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const = 0;
    virtual void Commit(std::shared_ptr<TupleWriteBatch> batch) = 0;
    virtual std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const = 0;
    virtual void Flush() = 0;
};
