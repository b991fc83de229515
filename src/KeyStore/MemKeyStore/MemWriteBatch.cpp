#include "KeyStore/MemKeyStore/MemWriteBatch.h"

#include <stdexcept>

#include "Common/Exception/Exception.h"
#include "KeyStore/MemKeyStore/KeyMap.h"

MemWriteBatch::MemWriteBatch(const KeyComparatorPtr& comparator) : m_writes(KeyComparatorAdapter(comparator)) {}

void MemWriteBatch::Put(MemRange key, MemRange value)
{
    if (key.Size() == 0)
        VELOR_THROW(std::invalid_argument("Key cannot be empty."));
    auto valueCopy = std::make_shared<MutableBuffer>(value);
    auto it = m_writes.find(key);
    if (it == m_writes.end())
        it = m_writes.emplace(std::make_shared<MutableBuffer>(key), OperationData{}).first;
    it->second.operation = KeyStoreOperation::Put;
    it->second.value = std::move(valueCopy);
    ++m_counters.puts;
}

void MemWriteBatch::Delete(MemRange key)
{
    if (key.Size() == 0)
        VELOR_THROW(std::invalid_argument("Key cannot be empty."));
    auto it = m_writes.find(key);
    if (it == m_writes.end())
        it = m_writes.emplace(std::make_shared<MutableBuffer>(key), OperationData{}).first;
    it->second.operation = KeyStoreOperation::Delete;
    it->second.value.reset();
    ++m_counters.deletes;
}

void MemWriteBatch::Visit(const Visitor& fn)
{
    for (const auto& [key, data] : m_writes)
        fn(data.operation, key->ToMemRange(), data.value ? data.value->ToMemRange() : MemRange());
}

void MemWriteBatch::ApplyAll(KeyMap* map) const
{
    for (const auto& [key, data] : m_writes)
    {
        if (data.operation == KeyStoreOperation::Delete)
            map->Delete(key);
        else if (data.operation == KeyStoreOperation::Put)
            map->Put(key, data.value);
    }
}
