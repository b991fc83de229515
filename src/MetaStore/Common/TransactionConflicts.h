#pragma once
// The vocabulary of conflict resolution. Ours are the local updates, theirs the updates received from the
// hub; keys and values are application tuples (the version stage unboxes them first).
//
//   Conflict                       our update and their update of the same key
//   TransactionConflictsProvider   read-only description of one conflicting transaction; filter
//                                  NonConflicting (0) leaves out every update whose key is in a conflict
//                                  (as ours or theirs, case-sensitive), All (1) gives every update
//   ConflictResolver               the provider the version stage fills
//   ResolutionStrategy             a resolver: answers a list of transactions (each a list of updates) to
//                                  apply instead; GetFilter tells which application keys it handles

#include <cstdint>
#include <functional>
#include <vector>

#include "Actors/MethodCallMessage.h"
#include "Common/Tuple/ConstTuple.h"
#include "MetaStore/Common/KeyValueUpdate.h"

struct Conflict
{
    KeyValueUpdate ours;
    KeyValueUpdate theirs;
};

using KeyValueUpdates = std::vector<KeyValueUpdate>;
using ResolvedTransactions = std::vector<KeyValueUpdates>;

class TransactionConflictsProvider
{
public:
    enum UpdatesFilter : uint8_t
    {
        NonConflicting = 0,
        All = 1,
    };

    virtual ~TransactionConflictsProvider() = default;
    virtual std::vector<Conflict> GetConflicts() const = 0;
    virtual KeyValueUpdates GetOurUpdates(UpdatesFilter filter) const = 0;
    virtual KeyValueUpdates GetTheirUpdates(UpdatesFilter filter) const = 0;
};

class ConflictResolver : public TransactionConflictsProvider
{
public:
    ConflictResolver() = default;
    // A copy of every conflict and every update of both sides of `other`.
    explicit ConflictResolver(const TransactionConflictsProvider& other)
        : m_conflicts(other.GetConflicts()), m_theirs(other.GetTheirUpdates(All)), m_ours(other.GetOurUpdates(All))
    {
    }
    void SetOurUpdates(KeyValueUpdates&& updates) { m_ours = std::move(updates); }
    void SetTheirUpdates(KeyValueUpdates&& updates) { m_theirs = std::move(updates); }
    void SetConflicts(std::vector<Conflict>&& conflicts) { m_conflicts = std::move(conflicts); }

    std::vector<Conflict> GetConflicts() const override { return m_conflicts; }
    KeyValueUpdates GetOurUpdates(UpdatesFilter filter) const override { return Select(m_ours, filter); }
    KeyValueUpdates GetTheirUpdates(UpdatesFilter filter) const override { return Select(m_theirs, filter); }

private:
    KeyValueUpdates Select(const KeyValueUpdates& updates, UpdatesFilter filter) const;

    std::vector<Conflict> m_conflicts;
    KeyValueUpdates m_theirs;
    KeyValueUpdates m_ours;
};

// A call message to a resolution strategy carries a copy of the conflicts.
template <> struct ActorArgumentStorage<TransactionConflictsProvider>
{
    using type = ConflictResolver;
};

using ConflictKeyFilter = std::function<bool(const ConstTuple& key)>;

class ResolutionStrategy
{
public:
    virtual ~ResolutionStrategy() = default;
    virtual ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const = 0;
    virtual ConflictKeyFilter GetFilter() const = 0;
};
