#include "KeyStore/V3/VersionedKeyStore/KeyStoreAtomicCounter.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"

namespace V3
{
KeyStoreAtomicCounter::KeyStoreAtomicCounter(ConsistentKeyStoreBase* store,
                                             std::unordered_map<std::string, int64_t> initialCounters)
    : m_store(store), m_initialCounters(std::move(initialCounters))
{
}

void KeyStoreAtomicCounter::Open()
{
    m_open = true;
    LoadCounters();
}

void KeyStoreAtomicCounter::LoadCounters()
{
    for (auto it = m_store->GetIterator(KeySpaceMeta::GetAtomicCounterRange()); it->IsValid(); it->MoveNext())
    {
        const std::string name = KeySpaceMeta::GetAtomicCounterName(ConstTuple(it->GetKey()));
        m_counters[name] = static_cast<int64_t>(ConstTuple(it->GetValue()).Get(0).GetScalar());
    }
    for (const auto& [name, value] : m_initialCounters)
        if (m_counters.emplace(name, value).second)
            SaveCounter(name, value, std::nullopt);
}

void KeyStoreAtomicCounter::SaveCounter(const std::string& name, int64_t value, const std::optional<int64_t>& previous)
{
    const Tuple key = KeySpaceMeta::GetAtomicCounterKey(name);
    const Tuple stored = Tuple::Make(static_cast<uint64_t>(value));
    std::optional<Tuple> old;
    if (previous)
        old = Tuple::Make(static_cast<uint64_t>(*previous));
    m_store->Put(key.ToMemRange(), stored.ToMemRange(), old ? OptionalValue(old->ToMemRange()) : std::nullopt);
    m_store->Flush();
}

int64_t KeyStoreAtomicCounter::Exchange(const std::string&, int64_t)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

int64_t KeyStoreAtomicCounter::Increment(const std::string&, int64_t)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

int64_t KeyStoreAtomicCounter::ClampToMin(const std::string&, int64_t)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}

void KeyStoreAtomicCounter::SetNodeIdReservedCount(int64_t)
{
    VELOR_THROW(NotImplementedException("This operation is not implemented."));
}
} // namespace V3
