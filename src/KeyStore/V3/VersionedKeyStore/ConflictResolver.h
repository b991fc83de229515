// The description of one incoming transaction that collides with concurrent local changes, handed to
// resolution strategies, and the store's own fallback strategy.
//
// Set-up (the constructor, which may throw):
//   1. the transaction ids: every conflict's theirs must come from one incoming transaction
//      (InternalErrorException "The conflict affects multiple transactions on their side.") and every
//      ours from one local transaction ("... on our side.");
//   2. their updates: the incoming transaction, deletions first;
//   3. our updates: our whole transaction read back from the version index, with current values.
// GetOurUpdates / GetTheirUpdates with NonConflicting leave out every update whose key is in a conflict.
//
// DefaultConflictResolver: their non-conflicting updates, then per conflict the winner: between two puts
// the greater version (node first, then counter; theirs on a tie), otherwise the delete (ours when both
// delete); every update with version Zero, in one transaction.
#pragma once

#include "Common/BasicTypes/VersionVector.h"
#include "Common/Logger/Logger.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStoreBase.h"
#include "MetaStore/Common/TransactionConflicts.h"

#include <string>
#include <vector>

namespace V3
{
class ConflictResolver : public Logger, public TransactionConflictsProvider
{
public:
    ConflictResolver(ConsistentKeyStoreBase* store, const VersionVector& ourSyncTime,
                     const VersionVector& theirSyncTime, TupleIterator* theirTransaction,
                     const std::vector<Conflict>& conflicts);

    std::vector<Conflict> GetConflicts() const override { return m_conflicts; }
    KeyValueUpdates GetOurUpdates(UpdatesFilter filter) const override { return Select(m_ourUpdates, filter); }
    KeyValueUpdates GetTheirUpdates(UpdatesFilter filter) const override { return Select(m_theirUpdates, filter); }

    const Version& GetOurTransactionId() const { return m_ourTxId; }
    const Version& GetTheirTransactionId() const { return m_theirTxId; }

private:
    void SetUpTxIds();
    KeyValueUpdates MakeUpdates(TupleIterator* records) const;
    KeyValueUpdates Select(const KeyValueUpdates& updates, UpdatesFilter filter) const;

    ConsistentKeyStoreBase* m_store;
    const VersionVector& m_ourSyncTime;
    const VersionVector& m_theirSyncTime;
    Version m_ourTxId;
    Version m_theirTxId;
    const std::vector<Conflict>& m_conflicts;
    KeyValueUpdates m_theirUpdates;
    KeyValueUpdates m_ourUpdates;
};

class DefaultConflictResolver : public Logger, public ResolutionStrategy
{
public:
    DefaultConflictResolver() : Logger("Conflicts.Default") {}
    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const override;
    ConflictKeyFilter GetFilter() const override { return {}; }
};

// "KeyValueUpdate1(PUT, (key) -> (HEX), node:counter)" and "TransactionUpdates(size=n\n    ...\n)".
std::string ToPrettyString(const KeyValueUpdate& update);
std::string ToPrettyString(const KeyValueUpdates& updates);
} // namespace V3
