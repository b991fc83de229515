// Finds the record a new write of an inner key replaces and queues its removal with its index record;
// detects duplicates (more than one state record of one inner key), among the stored records and inside
// one write batch.
//
// The previous version is looked for in space 1 first; space 2 is read only when space 1 holds nothing
// for the key. Stored duplicates are always logged; with `removeDuplicates` (an all-nodes store) all but
// the highest version are deleted, otherwise only the first record in key order is replaced.
//
// In a batch, CheckForDuplicates names every state record of an inner key that the batch also writes at a
// higher version, and RemoveDuplicates copies the batch without those records and their index records.
// The batch check runs whatever `removeDuplicates` says: two transactions applied in one commit must not
// leave two live versions of one key. Stateless apart from its logger; used on the store's actor.
#pragma once

#include "Common/Logger/Logger.h"
#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/KeyComparator.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreBase.h"

#include <functional>
#include <memory>
#include <vector>

namespace V3
{
class KeyVersionsHelper
{
public:
    // Called with the record found (its state key and value) and whether duplicates were found; true
    // queues its removal.
    using Callback = std::function<bool(const ConstTuple& stateKey, const ConstTuple& value, bool duplicatesFound)>;

    KeyVersionsHelper(const Logger& logger, bool removeDuplicates, KeyComparatorPtr comparator);

    std::unique_ptr<KeyStoreIterator> GetPreviousVersion(const ConstTuple& innerKey,
                                                         ConsistentKeyStoreBase* store) const;
    void RemovePreviousVersion(const ConstTuple& innerKey, ConsistentKeyStoreBase* store,
                               ConsistentWriteBatchBase* batch, const Callback& callback) const;
    // Deletes the state record and then its index record (old value: the one space byte).
    static void DeleteOuterKey(const ConstTuple& stateKey, const ConstTuple& value, ConsistentWriteBatchBase* batch);

    // The state keys the batch writes that another put of the same inner key at a higher version supersedes.
    std::vector<Tuple> CheckForDuplicates(const ConsistentWriteBatchBase& batch) const;
    void RemoveDuplicates(const std::vector<Tuple>& duplicates, const ConsistentWriteBatchBase& batch,
                          ConsistentWriteBatchBase* newBatch) const;
    void LogWriteBatch(const ConsistentWriteBatchBase& batch) const;

private:
    struct Record
    {
        Tuple key;
        Tuple value;
    };
    Record HandlePreviousDuplicates(ConsistentWriteBatchBase* batch, KeyStoreIterator* it) const;
    void LogDuplicateKeys(KeyStoreIterator* it) const;

    Logger m_logger;
    bool m_removeDuplicates;
    KeyComparatorPtr m_comparator;
};
} // namespace V3
