#pragma once
// The tuple-level ordered store: keys and values are encoded tuples in the tuple order. Served by the
// in-memory tuple store, the metadata stores, the key-store actors and their facades.
//
// GetIterator answers the entries of the query's range in the query's snapshot (a store without
// snapshots reads its live state) under the query's limits.
//
// Faces of a TupleKeyStore actor: ActorFace<Policy, TupleKeyStore, ...> (Actors/ActorFace.h).

#include <memory>

#include "Actors/ActorFaceOf.h"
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

template <class Face> class ActorFaceOf<TupleKeyStore, Face> : public ActorFaceForwarder<TupleKeyStore, Face>
{
public:
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override
    {
        return this->Forward(&TupleKeyStore::CreateWriteBatch);
    }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        return this->Forward(&TupleKeyStore::Commit, std::move(batch));
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return this->Forward(&TupleKeyStore::GetIterator, query);
    }
    void Flush() override { return this->Forward(&TupleKeyStore::Flush); }
};
