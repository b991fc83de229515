#include "KeyStore/V3/ConsistentKeyStore/ConsistentWriteBatch.h"

#include <cstring>

#include "Common/Exception/CommonExceptions.h"

namespace V3
{
namespace
{
bool SameBytes(const MutableBuffer& recorded, MemRange given)
{
    return recorded.Size() == given.Size() &&
           (given.Size() == 0 || std::memcmp(recorded.Data(), given.Data(), given.Size()) == 0);
}
} // namespace

ConsistentWriteBatch::ConsistentWriteBatch(std::shared_ptr<WriteBatch> inner, const KeyComparatorPtr& comparator,
                                           const void* owner)
    : m_inner(std::move(inner)), m_oldValues(KeyComparatorAdapter(comparator)), m_owner(owner)
{
}

void ConsistentWriteBatch::Put(MemRange key, MemRange value, OptionalValue oldValue)
{
    auto it = m_oldValues.find(key);
    if (it != m_oldValues.end() && oldValue)
    {
        if (!it->second)
            VELOR_THROW(AssertionFailedException("Conflicting operations in write batch (put)!"));
        if (!SameBytes(*it->second, *oldValue))
            VELOR_THROW(AssertionFailedException("Passed two different old values for the same key in put operation!"));
    }
    m_inner->Put(key, value);
    if (it == m_oldValues.end())
        m_oldValues.emplace(MutableBuffer(key), oldValue ? std::optional<MutableBuffer>(MutableBuffer(*oldValue))
                                                         : std::optional<MutableBuffer>());
}

void ConsistentWriteBatch::Delete(MemRange key, MemRange oldValue)
{
    auto it = m_oldValues.find(key);
    if (it != m_oldValues.end() && (!it->second || !SameBytes(*it->second, oldValue)))
        VELOR_THROW(AssertionFailedException("Conflicting operations in write batch (delete)!"));
    // The delete always reaches the wrapped batch, also after a put of the same key in this batch: the
    // last operation on a key is the one that takes effect. The checksum stays right, because the old value
    // recorded for the key is the one before the whole batch.
    m_inner->Delete(key);
    if (it == m_oldValues.end())
        m_oldValues.emplace(MutableBuffer(key), std::optional<MutableBuffer>(MutableBuffer(oldValue)));
}

void ConsistentWriteBatch::Visit(const Visitor& visitor) const
{
    // The wrapped batch holds one last operation per distinct key in the same key order as the map.
    auto it = m_oldValues.begin();
    m_inner->Visit(
        [&](KeyStoreOperation op, MemRange key, MemRange value)
        {
            OptionalValue old;
            if (it != m_oldValues.end())
            {
                if (it->second)
                    old = it->second->ToMemRange();
                ++it;
            }
            visitor(op, key, op == KeyStoreOperation::Put ? OptionalValue(value) : OptionalValue(), old);
        });
}
} // namespace V3
