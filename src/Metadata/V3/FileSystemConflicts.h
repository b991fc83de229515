#pragma once
// V3::FileSystemConflicts: the resolver of path-space conflicts of volmarks below V4, over the V3 path
// records (forward, backward and link records; Metadata/KvHelpers/V3/PathKvHelper.h) and attribute keys.
// The answer is one transaction, built in three stages, each taking what the previous one left:
//
//   incidental  both sides wrote one record with the same meaning (forward: parent, name in any case, id,
//               type; backward: parent, name in any case, shares, key; link: id, target in any case):
//               their value is taken
//   name        one forward conflict left, both Put: their entry keeps the name; ours is written again as
//               name + "_conflicted" (forward and backward record, its key and shares from our backward
//               record in the same transaction, else "Unsupported conflict in the path manager."), with
//               their other updates
//   default     a side that deleted a backward record wins (ours first), else theirs: every key of the
//               loser is deleted, then the winner's updates are written again
//
// Every update of the answer carries the zero version. A first conflict outside the path space and the
// attribute keys is not ours (empty answer). Codec errors ("HMAC mismatch.", missing keys) propagate: the
// store decides what a failed resolution does. Logger "Conflicts.FileSystem". Stateless; the codecs are
// borrowed from the file system actor, which outlives the resolver.

#include <vector>

#include "Common/Logger/Logger.h"
#include "MetaStore/Common/TransactionConflicts.h"
#include "Metadata/EntryKey.h"

class FileAttributeKvHelperWrapperBase;

namespace V3
{
class PathKvHelperWrapper;

class FileSystemConflicts : public Logger, public ResolutionStrategy
{
public:
    FileSystemConflicts(const PathKvHelperWrapper* paths, const FileAttributeKvHelperWrapperBase* attributes);

    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const override;
    // The whole V3 path key space.
    ConflictKeyFilter GetFilter() const override;

private:
    std::vector<Conflict> ResolveIncidentalConflicts(const TransactionConflictsProvider& provider,
                                                     KeyValueUpdates* out) const;
    bool ResolveIncidentalConflict(const ConstTuple& key, const Conflict& conflict, KeyValueUpdates* out) const;
    bool ResolveIncidentalConflictFwd(const Conflict& conflict) const;
    bool ResolveIncidentalConflictBwd(const Conflict& conflict) const;
    bool ResolveIncidentalConflictLink(const Conflict& conflict) const;
    bool ResolveNameConflict(const std::vector<Conflict>& left, const TransactionConflictsProvider& provider,
                             KeyValueUpdates* out) const;
    bool FindConflictedInfo(EntryKey* entry, std::vector<Uuid>* sharedTo, const KeyValueUpdates& ours) const;
    void FixBackwardKeySpace(const FileId& parent, const std::string& name, const EntryKey& entry,
                             const std::vector<Uuid>& sharedTo, KeyValueUpdates* out) const;
    void ResolveDefault(const TransactionConflictsProvider& provider, KeyValueUpdates* out) const;
    void FindWinningSide(const TransactionConflictsProvider& provider, KeyValueUpdates* winner,
                         KeyValueUpdates* loser) const;
    // 1 when we deleted a backward record, else 2 when they did, else 0.
    int FindDeletingSide(const TransactionConflictsProvider& provider) const;

    const PathKvHelperWrapper* m_paths;
    const FileAttributeKvHelperWrapperBase* m_attributes;
};
} // namespace V3
