#pragma once
// A TupleKeyStore over an LMDBStore folder: the adapters of the in-memory tuple store over the persistent
// engine, for tests that run a tuple-store suite over LMDB or restart over the same database.

#include <memory>

#include <boost/filesystem/path.hpp>

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/IteratorWrapper.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/MemKeyStore/TupleStoreAdapters.h"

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
        auto adapter = std::dynamic_pointer_cast<WriteBatchAdapter>(batch);
        if (!adapter || adapter->GetOwner() != this)
            VELOR_THROW(InvalidArgumentException("The write batch was made by another store."));
        m_inner->CommitWrites(adapter->GetInner());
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
