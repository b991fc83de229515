#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreAdapter.h"

#include "Common/Exception/CommonExceptions.h"

namespace V3
{
void ConsistentWriteBatchAdapter::Visit(const Visitor& visitor) const
{
    m_inner->Visit(
        [&](KeyStoreOperation op, MemRange key, MemRange value)
        {
            if (op == KeyStoreOperation::Put)
                visitor(op, key, OptionalValue(value), OptionalValue());
            else if (op == KeyStoreOperation::Delete)
                visitor(op, key, OptionalValue(), OptionalValue(MemRange()));
        });
}

void ConsistentKeyStoreAdapter::CommitWrites(std::shared_ptr<ConsistentWriteBatchBase> batch)
{
    auto adapter = std::dynamic_pointer_cast<ConsistentWriteBatchAdapter>(batch);
    if (!adapter)
        VELOR_THROW(InvalidArgumentException("The write batch was made by another store."));
    m_store->CommitWrites(adapter->GetInner());
}
} // namespace V3
