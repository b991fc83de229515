#pragma once
// The resolvers of file node conflicts (the record under a file's live layout key, from V4 the global file
// metadata record), held by the file store:
//
//   FileNodeConflictsBase (V4..V6)  a Delete of ours wins, otherwise their side
//   FileNodeConflicts (V7 on)       a Delete wins; otherwise their base pointer wins, then the later root
//                                   pointer version of one node (their side on a tie or different nodes);
//                                   the winner takes the later last access day of the two
//
// The answer is three transactions, committed in order: their updates on other keys, the garbage marker of
// the losing root pointer (none when the loser deleted, had no root or the same root as the winner; the
// winner's root is never marked), and the winning record. A batch with other conflicts, or two conflicting
// live keys, or a side with both a base pointer and a root pointer is refused with ConflictException.
// Logger "Conflicts.FileNode".

#include <memory>
#include <optional>
#include <utility>

#include "Common/Logger/Logger.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "MetaStore/Common/TransactionConflicts.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

class FileMetadataKvHelperBase;

class FileNodeConflictsBase : public Logger, public ResolutionStrategy
{
public:
    explicit FileNodeConflictsBase(const ObjectLayout::LayoutKvHelperBase* layout);

    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const override;
    ConflictKeyFilter GetFilter() const override;
    // (winner, loser); the winner may be rewritten.
    virtual std::pair<KeyValueUpdate*, KeyValueUpdate*> DetermineConflictSides(Conflict* conflict) const;

protected:
    Conflict GetActiveLayoutConflict(std::vector<Conflict>&& conflicts) const;
    void ResolveRootPointerConflict(Conflict&& conflict, KeyValueUpdates* winner, KeyValueUpdates* markers) const;
    void AddMarkerForLosingSide(const FileId& file, const ObjectLayout::Pointer& pointer,
                                KeyValueUpdates* markers) const;

    const ObjectLayout::LayoutKvHelperBase* m_layout;
};

class FileNodeConflicts : public FileNodeConflictsBase
{
public:
    FileNodeConflicts(const ObjectLayout::LayoutKvHelperBase* layout, const NodeKvHelper* nodeKv);

    std::pair<KeyValueUpdate*, KeyValueUpdate*> DetermineConflictSides(Conflict* conflict) const override;

private:
    bool ResolveLayoutConflict(const Conflict& conflict) const;
    bool ResolveUsingRootPointerVersion(const std::optional<ObjectLayout::Pointer>& ours,
                                        const std::optional<ObjectLayout::Pointer>& theirs) const;
    static void ValidateConflict(const ObjectLayout::Info& ours, const ObjectLayout::Info& theirs);
    void ApplyMetadataUpdate(const FileMetadata& metadata, KeyValueUpdate* update) const;

    const NodeKvHelper* m_nodeKv;
};

// The resolver of a format: V3::FileNodeConflicts below V4 (over the file metadata codec, which it then
// needs), FileNodeConflictsBase for V4..V6, FileNodeConflicts from V7.
std::unique_ptr<ResolutionStrategy>
BuildFileNodeConflictResolver(VolmarkVersion version, const ObjectLayout::LayoutKvHelperBase* layout,
                              const NodeKvHelper* nodeKv, const FileMetadataKvHelperBase* fileMetadata = nullptr);
