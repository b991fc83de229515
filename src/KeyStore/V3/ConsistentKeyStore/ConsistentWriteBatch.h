#pragma once
// The batch of the checksummed store: every write goes to a batch of the wrapped store, and for every key
// it touches the batch records the old value given with the key's first operation (the value before the
// whole batch). Conflicting old values for one key are refused with AssertionFailedException and leave
// the batch as it was.

#include <map>
#include <memory>
#include <optional>

#include "KeyStore/Common/KeyComparator.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreBase.h"

namespace V3
{
class ConsistentWriteBatch : public ConsistentWriteBatchBase
{
public:
    ConsistentWriteBatch(std::shared_ptr<WriteBatch> inner, const KeyComparatorPtr& comparator, const void* owner);

    void Put(MemRange key, MemRange value, OptionalValue oldValue) override;
    void Delete(MemRange key, MemRange oldValue) override;
    size_t GetCount() const override { return m_inner->GetCount(); }
    void Visit(const Visitor& visitor) const override;

    const std::shared_ptr<WriteBatch>& GetInner() const { return m_inner; }
    const void* GetOwner() const { return m_owner; }

private:
    std::shared_ptr<WriteBatch> m_inner;
    std::map<MutableBuffer, std::optional<MutableBuffer>, KeyComparatorAdapter> m_oldValues;
    const void* m_owner;
};
} // namespace V3
