#pragma once
// A TupleKeyStore over an LMDBStore directory, for tests that restart over the same database.

#include <boost/filesystem/path.hpp>

#include "KeyStore/Common/IteratorWrapper.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/TupleStoreAdapters.h"

namespace ConfigTest
{

class LmdbTupleStore : public TupleKeyStore
{
public:
    explicit LmdbTupleStore(const boost::filesystem::path& directory)
        : m_inner(std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS))
    {
        m_inner->Open(directory, PersistentKeyStore::ResourcePolicy::Reuse);
    }
    ~LmdbTupleStore() override { m_inner->Close(); }

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override
    {
        return std::make_shared<WriteBatchAdapter>(m_inner->CreateWriteBatch(), this);
    }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        m_inner->CommitWrites(std::dynamic_pointer_cast<WriteBatchAdapter>(batch)->GetInner());
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        KeyStoreIteratorAdapter source(m_inner->GetIterator(query.range, nullptr));
        return std::make_unique<IteratorTupleWrapper<Tuple>>(query.limit, &source);
    }
    void Flush() override { m_inner->Flush(); }

private:
    std::shared_ptr<LMDBStore> m_inner;
};

} // namespace ConfigTest
