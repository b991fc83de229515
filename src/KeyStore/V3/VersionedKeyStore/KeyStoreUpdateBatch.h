// Writes the incoming records of one unit (one transaction of an incremental apply, or the whole stream
// of a range apply) into a batch of its own, with conflict detection against the stored versions.
//
// Per incoming record K (value V), with P (value PV) the stored previous version of its inner key:
//   snapshot record               written, no previous version looked for
//   P and K both deletions        no conflict; P replaced
//   sender knew P (their[P.node] >= P.counter)
//                                 successor: P replaced, unless the garbage-marker rule objects
//   concurrent, range apply       not written, not recorded
//   concurrent, incremental       same live bytes: P replaced (garbage-marker rule aside); otherwise a
//                                 recorded conflict, K not written
//   garbage-marker rule           in an all-nodes store, for an incremental apply: any change of a record
//                                 under the garbage base key is a recorded conflict (same live bytes aside)
// A deletion record the garbage collector may discard is not stored (its previous version still goes).
//
// One batch per unit, on the store's actor; the caller moves its writes only when nothing was recorded.
#pragma once

#include "Common/BasicTypes/VersionVector.h"
#include "Common/Logger/Logger.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/V3/VersionedKeyStore/KeyVersionsHelper.h"
#include "KeyStore/V3/VersionedKeyStore/VersionedKeyStoreTypes.h"
#include "MetaStore/Common/TransactionConflicts.h"

#include <optional>
#include <vector>

namespace V3
{
class MetadataGC;

enum class UpdateKind : uint8_t
{
    Incremental = 0,
    Ranges = 1,
};

class KeyStoreUpdateBatch
{
public:
    KeyStoreUpdateBatch(const Logger& logger, ConsistentKeyStoreBase* store, const MetadataGC* gc, UpdateKind kind,
                        bool gcMarkers, const ConstTuple& gcBaseKey, KeyUpdateHandler handler);

    // Writes from the iterator's position to its end; one entry per update in `previousValues` (the inner
    // key's live value before the change, when it had one). Returns the number of records written.
    uint64_t ApplyUpdates(const VersionVector& theirVersions, TupleIterator* updates,
                          std::vector<std::optional<Tuple>>* previousValues);
    void MoveUpdates(ConsistentWriteBatchBase* target) const;
    const std::vector<Conflict>& GetConflicts() const { return m_conflicts; }

    // The update a stored or incoming record stands for: operation, inner key, value and version.
    static KeyValueUpdate MakeKvUpdate(const ConstTuple& key, const ConstTuple& value);

private:
    bool UpdateKeyValue(const VersionVector& theirVersions, const ConstTuple& key, const ConstTuple& value,
                        std::optional<Tuple>* previousValue);
    bool DeletePreviousVersion(const VersionVector& theirVersions, const ConstTuple& key, const ConstTuple& value,
                               Tuple* previousKey, std::optional<Tuple>* previousValue);
    bool DetectConflict(const VersionVector& theirVersions, const ConstTuple& p, const ConstTuple& pv,
                        const ConstTuple& k, const ConstTuple& v);
    bool DetectGcMarkersConflict(const ConstTuple& p, const ConstTuple& pv, const ConstTuple& k, const ConstTuple& v);

    bool m_gcMarkers;
    Tuple m_gcBaseKey;
    Logger m_logger;
    ConsistentKeyStoreBase* m_store;
    KeyVersionsHelper m_versionsHelper;
    const MetadataGC* m_gc;
    std::shared_ptr<ConsistentWriteBatchBase> m_batch;
    UpdateKind m_kind;
    KeyUpdateHandler m_handler;
    std::vector<Conflict> m_conflicts;
};
} // namespace V3
