#include "KeyStore/V3/VersionedKeyStore/KeyStoreUpdateBatch.h"

#include "KeyStore/V3/VersionedKeyStore/BlackListPrefixProvider.h"
#include "KeyStore/V3/VersionedKeyStore/KeySpace.h"
#include "KeyStore/V3/VersionedKeyStore/MetadataGC.h"

namespace V3
{
KeyStoreUpdateBatch::KeyStoreUpdateBatch(const Logger& logger, ConsistentKeyStoreBase* store, const MetadataGC* gc,
                                         UpdateKind kind, bool gcMarkers, const ConstTuple& gcBaseKey,
                                         KeyUpdateHandler handler)
    : m_gcMarkers(gcMarkers), m_gcBaseKey(gcBaseKey), m_logger(logger), m_store(store),
      m_versionsHelper(logger, gcMarkers, store->GetComparator()), m_gc(gc), m_batch(store->CreateWriteBatch()),
      m_kind(kind), m_handler(std::move(handler))
{
}

KeyValueUpdate KeyStoreUpdateBatch::MakeKvUpdate(const ConstTuple& key, const ConstTuple& value)
{
    KeyValueUpdate update;
    update.operation =
        KeySpace::GetSpace(key) == KeySpaceId::Deleted ? KeyStoreOperation::Delete : KeyStoreOperation::Put;
    update.keyValue = KeyValue(KeySpace::GetInnerKey(key), value);
    update.version = KeySpace::GetRecordVersion(key);
    return update;
}

uint64_t KeyStoreUpdateBatch::ApplyUpdates(const VersionVector& theirVersions, TupleIterator* updates,
                                           std::vector<std::optional<Tuple>>* previousValues)
{
    if (!updates->IsValid())
        return 0;
    uint64_t written = 0;
    for (; updates->IsValid(); updates->MoveNext())
    {
        std::optional<Tuple> previous;
        if (UpdateKeyValue(theirVersions, updates->GetKey(), updates->GetValue(), &previous))
            ++written;
        previousValues->push_back(std::move(previous));
    }
    return written;
}

bool KeyStoreUpdateBatch::UpdateKeyValue(const VersionVector& theirVersions, const ConstTuple& key,
                                         const ConstTuple& value, std::optional<Tuple>* previousValue)
{
    Tuple previousKey;
    if (DeletePreviousVersion(theirVersions, key, value, &previousKey, previousValue))
        return false;
    const uint8_t space = KeySpace::GetSpace(key);
    if (m_handler)
    {
        KeyUpdateInfo info{previousKey,
                           *previousValue,
                           key,
                           value,
                           space == KeySpaceId::Deleted ? KeySpaceId::Deleted : KeySpaceId::Live,
                           Version::Zero};
        m_handler(info, m_batch.get());
    }
    if (space == KeySpaceId::Deleted && m_gc && m_gc->CanDiscardKey(key))
        return false;
    m_batch->Put(key.ToMemRange(), value.ToMemRange(), std::nullopt);
    const Tuple index = KeySpace::ToVersionKey(key);
    const char kind = static_cast<char>(space == KeySpaceId::Snapshot ? key.Get(5).GetScalar() : space);
    m_batch->Put(index.ToMemRange(), MemRange(&kind, 1), std::nullopt);
    return true;
}

bool KeyStoreUpdateBatch::DeletePreviousVersion(const VersionVector& theirVersions, const ConstTuple& key,
                                                const ConstTuple& value, Tuple* previousKey,
                                                std::optional<Tuple>* previousValue)
{
    if (KeySpace::GetSpace(key) == KeySpaceId::Snapshot)
        return false;
    bool conflict = false;
    m_versionsHelper.RemovePreviousVersion(key.Get(1).AsTuple(), m_store, m_batch.get(),
                                           [&](const ConstTuple& p, const ConstTuple& pv, bool duplicates)
                                           {
                                               if (DetectConflict(theirVersions, p, pv, key, value))
                                               {
                                                   conflict = true;
                                                   return false;
                                               }
                                               if (duplicates)
                                                   LOG_WARNING(m_logger, "Incoming key ", key,
                                                               " had previous version duplicates!");
                                               *previousKey = Tuple(p);
                                               // Observers hear of the live value a change replaced; a deletion record
                                               // carries none.
                                               if (KeySpace::GetSpace(p) == KeySpaceId::Live)
                                                   *previousValue = Tuple(pv);
                                               return true;
                                           });
    return conflict;
}

bool KeyStoreUpdateBatch::DetectConflict(const VersionVector& theirVersions, const ConstTuple& p, const ConstTuple& pv,
                                         const ConstTuple& k, const ConstTuple& v)
{
    const bool pDeleted = KeySpace::GetSpace(p) == KeySpaceId::Deleted;
    const bool kDeleted = KeySpace::GetSpace(k) == KeySpaceId::Deleted;
    if (pDeleted && kDeleted)
        return false;
    const Version pVersion = p.Get(2).AsVersion();
    if (theirVersions[pVersion.GetNodeId()] >= pVersion.GetValue())
        return DetectGcMarkersConflict(p, pv, k, v);
    if (m_kind == UpdateKind::Ranges)
        return true;
    if (!pDeleted && !kDeleted && pv.BytesEqual(v))
        return DetectGcMarkersConflict(p, pv, k, v);
    m_conflicts.push_back(Conflict{MakeKvUpdate(p, pv), MakeKvUpdate(k, v)});
    return true;
}

bool KeyStoreUpdateBatch::DetectGcMarkersConflict(const ConstTuple& p, const ConstTuple& pv, const ConstTuple& k,
                                                  const ConstTuple& v)
{
    if (!m_gcMarkers || m_kind != UpdateKind::Incremental)
        return false;
    if (!BlackListPrefixProvider::StartsWith(p.Get(1).AsTuple(), m_gcBaseKey))
        return false;
    const bool pDeleted = KeySpace::GetSpace(p) == KeySpaceId::Deleted;
    const bool kDeleted = KeySpace::GetSpace(k) == KeySpaceId::Deleted;
    if (!pDeleted && !kDeleted && pv.BytesEqual(v))
        return false;
    m_conflicts.push_back(Conflict{MakeKvUpdate(p, pv), MakeKvUpdate(k, v)});
    return true;
}

void KeyStoreUpdateBatch::MoveUpdates(ConsistentWriteBatchBase* target) const
{
    m_batch->Visit(
        [&](KeyStoreOperation op, MemRange key, OptionalValue value, OptionalValue oldValue)
        {
            if (op == KeyStoreOperation::Put)
                target->Put(key, value.value_or(MemRange()), oldValue);
            else
                target->Delete(key, oldValue.value_or(MemRange()));
        });
}
} // namespace V3
