#pragma once
// The resolver used when no registered strategy takes a transaction's conflicts. It answers one
// transaction: their non-conflicting updates in order, then per conflict ours when ours deletes, else
// theirs; every update with the zero version. Our non-conflicting updates are never returned: remote
// changes that collide with nothing are kept, a local deletion wins over any remote change of its key, and
// the remote side wins every other collision.

#include <string>

#include "Common/Logger/Logger.h"
#include "MetaStore/Common/TransactionConflicts.h"

class DefaultConflictResolver : public Logger, public ResolutionStrategy
{
public:
    explicit DefaultConflictResolver(const Logger& logger) : Logger(logger) {}

    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const override;
    // An empty predicate.
    ConflictKeyFilter GetFilter() const override { return {}; }

    void ResolveAll(const TransactionConflictsProvider& provider, KeyValueUpdates* out) const;
    void Resolve(const Conflict& conflict, KeyValueUpdates* out) const;
};
