#pragma once
// The plain TupleKeyStore: tuples kept in a MemKeyStore ordered by the tuple order. A query answers a
// private copy of at most maxKeys entries of its range (snapshot ids are not consulted: there are no
// snapshots of its own), readable after later writes and after the store is gone. No lock of its own:
// the inner store serialises every call.

#include <memory>

#include "KeyStore/Common/KeyStore.h"
#include "KeyStore/Common/TupleKeyStore.h"

class TupleMemKeyStore : public TupleKeyStore
{
public:
    TupleMemKeyStore();
    ~TupleMemKeyStore() override;

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override;
    // Only a batch made by this store's CreateWriteBatch: any other is refused before anything is written.
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override;
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override;
    void Flush() override {}

    void DeleteAll();

private:
    std::unique_ptr<KeyStore> m_inner;
};
