#include "MetaStore/Common/TransactionConflicts.h"
#include "MetaStore/Common/DefaultConflictResolver.h"

KeyValueUpdates ConflictResolver::Select(const KeyValueUpdates& updates, UpdatesFilter filter) const
{
    if (filter == All)
        return updates;
    KeyValueUpdates kept;
    for (const KeyValueUpdate& update : updates)
    {
        bool conflicting = false;
        for (const Conflict& conflict : m_conflicts)
        {
            if (update.keyValue.key.Compare(conflict.ours.keyValue.key, true) == 0 ||
                update.keyValue.key.Compare(conflict.theirs.keyValue.key, true) == 0)
            {
                conflicting = true;
                break;
            }
        }
        if (!conflicting)
            kept.push_back(update);
    }
    return kept;
}

ResolvedTransactions DefaultConflictResolver::ResolveConflict(const TransactionConflictsProvider& provider) const
{
    KeyValueUpdates resolved;
    ResolveAll(provider, &resolved);
    ResolvedTransactions answer;
    answer.push_back(std::move(resolved));
    return answer;
}

void DefaultConflictResolver::ResolveAll(const TransactionConflictsProvider& provider, KeyValueUpdates* out) const
{
    for (KeyValueUpdate update : provider.GetTheirUpdates(TransactionConflictsProvider::NonConflicting))
    {
        update.version = Version::Zero;
        out->push_back(std::move(update));
    }
    for (const Conflict& conflict : provider.GetConflicts())
        Resolve(conflict, out);
}

void DefaultConflictResolver::Resolve(const Conflict& conflict, KeyValueUpdates* out) const
{
    KeyValueUpdate chosen = conflict.ours.operation == KeyStoreOperation::Delete ? conflict.ours : conflict.theirs;
    chosen.version = Version::Zero;
    out->push_back(std::move(chosen));
}
