#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"

#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/IteratorWrapper.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStore/MemKeyStore/TupleStoreAdapters.h"

TupleMemKeyStore::TupleMemKeyStore() : m_inner(std::make_unique<MemKeyStore>(std::make_shared<const TupleComparator>()))
{
}

TupleMemKeyStore::~TupleMemKeyStore() = default;

std::shared_ptr<TupleWriteBatch> TupleMemKeyStore::CreateWriteBatch() const
{
    return std::make_shared<WriteBatchAdapter>(m_inner->CreateWriteBatch(), this);
}

void TupleMemKeyStore::Commit(std::shared_ptr<TupleWriteBatch> batch)
{
    auto adapter = std::dynamic_pointer_cast<WriteBatchAdapter>(batch);
    if (!adapter || adapter->GetOwner() != this)
        VELOR_THROW(InvalidArgumentException("The write batch was made by another store."));
    m_inner->CommitWrites(adapter->GetInner());
}

std::unique_ptr<TupleIterator> TupleMemKeyStore::GetIterator(const KeyRangeQuery& query) const
{
    KeyStoreIteratorAdapter source(m_inner->GetIterator(query.range, nullptr));
    return std::make_unique<IteratorTupleWrapper<Tuple>>(query.limit, &source);
}

void TupleMemKeyStore::DeleteAll()
{
    m_inner->DeleteAll();
}
