#include "KeyStore/V3/VersionedKeyStore/VersionedWriteBatch.h"

#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"

namespace V3
{
VersionedWriteBatch::VersionedWriteBatch(const Logger& logger, ConsistentKeyStoreBase* store, bool removeDuplicates,
                                         bool partialValues, KeyUpdateHandler handler, const void* owner)
    : m_logger(logger), m_store(store), m_versionsHelper(logger, removeDuplicates, store->GetComparator()),
      m_inner(store->CreateWriteBatch()), m_handler(std::move(handler)),
      m_pending(KeyComparatorAdapter(store->GetComparator())), m_partialValues(partialValues), m_owner(owner)
{
}

void VersionedWriteBatch::Put(const ConstTuple& key, const ConstTuple& value)
{
    m_pending.insert_or_assign(Tuple(key), std::make_shared<Tuple>(value));
}

void VersionedWriteBatch::Delete(const ConstTuple& key)
{
    m_pending.insert_or_assign(Tuple(key), nullptr);
}

void VersionedWriteBatch::Visit(const Visitor& fn)
{
    for (const auto& [key, value] : m_pending)
    {
        if (value)
            fn(KeyStoreOperation::Put, key, *value);
        else
            fn(KeyStoreOperation::Delete, key, ConstTuple());
    }
}

void VersionedWriteBatch::UpdateVersions(const Version& version)
{
    m_version = version;
    for (const auto& [key, value] : m_pending)
        if (!value)
            UpdateVersion(key, value);
    for (const auto& [key, value] : m_pending)
        if (value)
            UpdateVersion(key, value);
}

void VersionedWriteBatch::UpdateVersion(const ConstTuple& key, const std::shared_ptr<Tuple>& value)
{
    const uint8_t space = value ? KeySpaceId::Live : KeySpaceId::Deleted;
    Version creation;
    Tuple previousKey;
    Tuple previousValue;
    m_versionsHelper.RemovePreviousVersion(key, m_store, m_inner.get(),
                                           [&](const ConstTuple& stateKey, const ConstTuple& stored, bool)
                                           {
                                               creation = stateKey.Get(3).AsVersion();
                                               previousKey = Tuple(stateKey);
                                               previousValue = Tuple(stored);
                                               return true;
                                           });
    if (creation == Version::Zero)
        creation = m_version;

    Tuple merged;
    const ConstTuple* newValue = value.get();
    if (value && m_partialValues)
    {
        merged = MergePartialValue(previousValue, *value);
        newValue = &merged;
    }
    const ConstTuple stored = newValue ? *newValue : ConstTuple();

    const Tuple stateKey = KeySpaceState::Create(space, key, m_version, creation);
    m_inner->Put(stateKey.ToMemRange(), stored.ToMemRange(), std::nullopt);
    LOG_TRACE(m_logger, "Put new key=", stateKey, " creationTime=", creation, " version=", m_version);
    const Tuple indexKey = KeySpaceVersion::Create(key, m_version, creation);
    const char spaceByte = static_cast<char>(space);
    m_inner->Put(indexKey.ToMemRange(), MemRange(&spaceByte, 1), std::nullopt);

    if (m_handler)
    {
        KeyUpdateInfo info{previousKey, previousValue, stateKey, stored, space, m_version};
        m_handler(info, m_inner.get());
    }
}

Tuple VersionedWriteBatch::MergePartialValue(const ConstTuple& previous, const ConstTuple& update)
{
    if (update.IsEmpty())
        return Tuple();
    Tuple result(previous);
    bool keepRest = false;
    const size_t count = update.ElementCount();
    for (size_t i = 0; i < count; ++i)
    {
        const TupleElement element = update.Get(i);
        if (element.GetType() == TupleElementType::AnySuffix)
            keepRest = true;
        else if (element.GetType() == TupleElementType::Any)
        {
            if (i >= result.ElementCount())
                result.Set(i, TupleElement(TupleElementEmptyType{}));
        }
        else
            result.Set(i, element);
    }
    if (!keepRest)
        result.Resize(count);
    return result;
}
} // namespace V3
