#include "KeyStore/V3/VersionedKeyStore/KeyVersionsHelper.h"

#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"

#include <map>

namespace V3
{
KeyVersionsHelper::KeyVersionsHelper(const Logger& logger, bool removeDuplicates, KeyComparatorPtr comparator)
    : m_logger(logger), m_removeDuplicates(removeDuplicates), m_comparator(std::move(comparator))
{
}

std::unique_ptr<KeyStoreIterator> KeyVersionsHelper::GetPreviousVersion(const ConstTuple& innerKey,
                                                                        ConsistentKeyStoreBase* store) const
{
    auto live = store->GetIterator(KeySpaceState::MakeRange(KeySpaceId::Live, innerKey, innerKey));
    if (live->IsValid())
        return live;
    return store->GetIterator(KeySpaceState::MakeRange(KeySpaceId::Deleted, innerKey, innerKey));
}

void KeyVersionsHelper::RemovePreviousVersion(const ConstTuple& innerKey, ConsistentKeyStoreBase* store,
                                              ConsistentWriteBatchBase* batch, const Callback& callback) const
{
    auto it = GetPreviousVersion(innerKey, store);
    if (!it->IsValid())
        return;
    Record taken{Tuple(ConstTuple(it->GetKey())), Tuple(ConstTuple(it->GetValue()))};
    it->MoveNext();
    const bool duplicates = it->IsValid();
    if (duplicates)
    {
        LogDuplicateKeys(it.get());
        if (m_removeDuplicates)
            taken = HandlePreviousDuplicates(batch, it.get());
    }
    if (!callback(taken.key, taken.value, duplicates))
        return;
    DeleteOuterKey(taken.key, taken.value, batch);
    if (duplicates && m_removeDuplicates)
        LOG_WARNING(m_logger, "All previous version duplicates for ", innerKey, " have been removed");
}

void KeyVersionsHelper::DeleteOuterKey(const ConstTuple& stateKey, const ConstTuple& value,
                                       ConsistentWriteBatchBase* batch)
{
    const char space = static_cast<char>(KeySpace::GetSpace(stateKey));
    const Tuple index = KeySpace::ToVersionKey(stateKey);
    batch->Delete(stateKey.ToMemRange(), value.ToMemRange());
    batch->Delete(index.ToMemRange(), MemRange(&space, 1));
}

KeyVersionsHelper::Record KeyVersionsHelper::HandlePreviousDuplicates(ConsistentWriteBatchBase* batch,
                                                                      KeyStoreIterator* it) const
{
    it->MoveFirst();
    Record taken{Tuple(ConstTuple(it->GetKey())), Tuple(ConstTuple(it->GetValue()))};
    for (it->MoveNext(); it->IsValid(); it->MoveNext())
    {
        DeleteOuterKey(taken.key, taken.value, batch);
        taken = Record{Tuple(ConstTuple(it->GetKey())), Tuple(ConstTuple(it->GetValue()))};
    }
    return taken;
}

void KeyVersionsHelper::LogDuplicateKeys(KeyStoreIterator* it) const
{
    it->MoveFirst();
    size_t count = 0;
    for (; it->IsValid(); it->MoveNext(), ++count)
        LOG_WARNING(m_logger, "Detected duplicate key: ", ConstTuple(it->GetKey()));
    LOG_FATAL(m_logger, "Found ", count, " key duplicates in previous versions!");
}

std::vector<Tuple> KeyVersionsHelper::CheckForDuplicates(const ConsistentWriteBatchBase& batch) const
{
    // Inner key -> the state key of its highest version seen so far.
    std::map<Tuple, Tuple, KeyComparatorAdapter> latest{KeyComparatorAdapter(m_comparator)};
    std::vector<Tuple> result;
    batch.Visit(
        [&](KeyStoreOperation op, MemRange key, OptionalValue, OptionalValue)
        {
            if (op != KeyStoreOperation::Put)
                return;
            const ConstTuple stateKey(key);
            const uint8_t space = KeySpace::GetSpace(stateKey);
            if (space != KeySpaceId::Live && space != KeySpaceId::Deleted)
                return;
            Tuple inner(stateKey.Get(1).AsTuple());
            auto [it, inserted] = latest.try_emplace(std::move(inner), Tuple(stateKey));
            if (inserted)
                return;
            if (KeySpace::GetRecordVersion(stateKey) > KeySpace::GetRecordVersion(it->second))
            {
                result.push_back(it->second);
                it->second = Tuple(stateKey);
            }
            else
                result.push_back(Tuple(stateKey));
        });
    if (!result.empty())
    {
        LOG_FATAL(m_logger, "Found ", result.size(), " duplicates to remove from write batch:");
        LogWriteBatch(batch);
    }
    return result;
}

void KeyVersionsHelper::RemoveDuplicates(const std::vector<Tuple>& duplicates, const ConsistentWriteBatchBase& batch,
                                         ConsistentWriteBatchBase* newBatch) const
{
    auto isDuplicate = [&](const ConstTuple& stateKey)
    {
        for (const Tuple& duplicate : duplicates)
            if (m_comparator->Compare(duplicate.ToMemRange(), stateKey.ToMemRange()) == 0)
                return true;
        return false;
    };
    batch.Visit(
        [&](KeyStoreOperation op, MemRange key, OptionalValue value, OptionalValue oldValue)
        {
            if (op == KeyStoreOperation::Delete)
            {
                newBatch->Delete(key, oldValue.value_or(MemRange()));
                return;
            }
            const ConstTuple tuple(key);
            const uint8_t space = KeySpace::GetSpace(tuple);
            if (space != KeySpaceId::Live && space != KeySpaceId::Deleted && space != KeySpaceId::Version)
            {
                newBatch->Put(key, value.value_or(MemRange()), oldValue);
                return;
            }
            Tuple stateKey;
            if (space == KeySpaceId::Version)
            {
                // The one space byte; an empty value fails here rather than being read past its end.
                if (!value || value->Size() < 1)
                    VELOR_THROW(AssertionFailedException(), "empty version index value: ", tuple);
                stateKey = KeySpaceVersion::ToRecordKey(tuple, static_cast<uint8_t>(value->Data()[0]));
            }
            else
                stateKey = Tuple(tuple);
            if (isDuplicate(stateKey))
            {
                LOG_WARNING(m_logger, "Removing duplicate", space == KeySpaceId::Version ? "'s version" : "", " key ",
                            tuple, " from the write batch.");
                return;
            }
            newBatch->Put(key, value.value_or(MemRange()), oldValue);
        });
}

void KeyVersionsHelper::LogWriteBatch(const ConsistentWriteBatchBase& batch) const
{
    if (!m_logger.IsEnabled(LogLevel::Trace))
        return;
    const size_t count = batch.GetCount();
    size_t i = 0;
    batch.Visit(
        [&](KeyStoreOperation op, MemRange key, OptionalValue, OptionalValue)
        {
            LOG_TRACE(m_logger, "   | [", ++i, "/", count, "] op=", op == KeyStoreOperation::Put ? "Put" : "Delete",
                      ", key=", ConstTuple(key));
        });
}
} // namespace V3
