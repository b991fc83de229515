#include "Metadata/FileNodeConflicts.h"

#include "Common/Exception/CommonExceptions.h"
#include "Metadata/MetadataExceptions.h"
#include "Metadata/V3/FileNodeConflicts.h"

namespace
{
bool IsDelete(const KeyValueUpdate& update)
{
    return update.operation != KeyStoreOperation::Put;
}
} // namespace

FileNodeConflictsBase::FileNodeConflictsBase(const ObjectLayout::LayoutKvHelperBase* layout)
    : Logger("Conflicts.FileNode"), m_layout(layout)
{
    if (!m_layout)
        VELOR_THROW(InvalidArgumentException("The file node resolver needs the layout codec"));
}

ConflictKeyFilter FileNodeConflictsBase::GetFilter() const
{
    return {};
}

Conflict FileNodeConflictsBase::GetActiveLayoutConflict(std::vector<Conflict>&& conflicts) const
{
    std::optional<Conflict> found;
    for (auto& conflict : conflicts)
    {
        if (!m_layout->IsLiveKey(conflict.ours.keyValue.key))
            VELOR_THROW(ConflictException("Unsupported conflict in the client"),
                        "Only root pointer conflicts are supported in the client!");
        if (found)
            VELOR_THROW(ConflictException("Unsupported conflict in the logstore"),
                        "Multiple conflicting active roots detected in one batch.");
        found = std::move(conflict);
    }
    return std::move(*found);
}

ResolvedTransactions FileNodeConflictsBase::ResolveConflict(const TransactionConflictsProvider& provider) const
{
    std::vector<Conflict> conflicts = provider.GetConflicts();
    if (conflicts.empty() || !m_layout->IsLiveKey(conflicts.front().ours.keyValue.key))
        return {};
    Conflict conflict = GetActiveLayoutConflict(std::move(conflicts));
    ResolvedTransactions result(3);
    result[0] = provider.GetTheirUpdates(TransactionConflictsProvider::NonConflicting);
    LOG_WARNING(*this, "Resolving single conflict in ROOT_SPACE_LAYOUT::SUB_SPACE_ACTIVE key-range");
    ResolveRootPointerConflict(std::move(conflict), &result[2], &result[1]);
    return result;
}

void FileNodeConflictsBase::ResolveRootPointerConflict(Conflict&& conflict, KeyValueUpdates* winner,
                                                       KeyValueUpdates* markers) const
{
    auto [win, lose] = DetermineConflictSides(&conflict);
    if (!IsDelete(*lose))
    {
        const auto loserRoot = m_layout->ParseRootPointerValue(lose->keyValue.value);
        if (loserRoot)
        {
            std::optional<ObjectLayout::Pointer> winnerRoot;
            if (!win->keyValue.value.IsEmpty())
                winnerRoot = m_layout->ParseRootPointerValue(win->keyValue.value);
            // The winner's own root is live: it is never marked for collection.
            if (!winnerRoot || !(*winnerRoot == *loserRoot))
                AddMarkerForLosingSide(m_layout->LiveKeyToLogicalId(lose->keyValue.key), *loserRoot, markers);
        }
    }
    winner->push_back(std::move(*win));
}

void FileNodeConflictsBase::AddMarkerForLosingSide(const FileId& file, const ObjectLayout::Pointer& pointer,
                                                   KeyValueUpdates* markers) const
{
    markers->push_back(KeyValueUpdate{
        KeyStoreOperation::Put, KeyValue(m_layout->MakeGarbageKey(file, pointer), m_layout->MakeGarbageValue(pointer)),
        Version::Zero});
    LOG_INFO(*this, "Marking losing side for GC: ", pointer.ToString());
}

std::pair<KeyValueUpdate*, KeyValueUpdate*> FileNodeConflictsBase::DetermineConflictSides(Conflict* conflict) const
{
    const bool ours = IsDelete(conflict->ours);
    KeyValueUpdate* winner = ours ? &conflict->ours : &conflict->theirs;
    KeyValueUpdate* loser = ours ? &conflict->theirs : &conflict->ours;
    LOG_INFO(*this, "Resolved root pointer conflict by using ", ours ? "our" : "their",
             " side: ", winner->ToPrettyString());
    return {winner, loser};
}

FileNodeConflicts::FileNodeConflicts(const ObjectLayout::LayoutKvHelperBase* layout, const NodeKvHelper* nodeKv)
    : FileNodeConflictsBase(layout), m_nodeKv(nodeKv)
{
    if (!m_nodeKv)
        VELOR_THROW(InvalidArgumentException("The file node resolver needs the node codec"));
}

std::pair<KeyValueUpdate*, KeyValueUpdate*> FileNodeConflicts::DetermineConflictSides(Conflict* conflict) const
{
    KeyValueUpdate* winner;
    KeyValueUpdate* loser;
    if (IsDelete(conflict->ours))
    {
        LOG_INFO(*this, "Delete operation wins: winner=our");
        winner = &conflict->ours;
        loser = &conflict->theirs;
    }
    else if (IsDelete(conflict->theirs))
    {
        LOG_INFO(*this, "Delete operation wins: winner=their");
        winner = &conflict->theirs;
        loser = &conflict->ours;
    }
    else if (ResolveLayoutConflict(*conflict))
    {
        winner = &conflict->theirs;
        loser = &conflict->ours;
    }
    else
    {
        winner = &conflict->ours;
        loser = &conflict->theirs;
    }
    if (!IsDelete(*winner) && !IsDelete(*loser))
    {
        const FileMetadata win = m_nodeKv->Meta().ParseMetaValue(winner->keyValue.value);
        const FileMetadata lose = m_nodeKv->Meta().ParseMetaValue(loser->keyValue.value);
        if (win.tieringData.lastAccessDay < lose.tieringData.lastAccessDay)
        {
            FileMetadata updated = win;
            updated.tieringData.lastAccessDay = lose.tieringData.lastAccessDay;
            ApplyMetadataUpdate(updated, winner);
        }
    }
    return {winner, loser};
}

void FileNodeConflicts::ApplyMetadataUpdate(const FileMetadata& metadata, KeyValueUpdate* update) const
{
    Tuple value(update->keyValue.value);
    m_nodeKv->Meta().SetMetaValue(&value, metadata);
    update->keyValue = KeyValue(Tuple(update->keyValue.key), std::move(value));
    update->operation = KeyStoreOperation::Put;
}

void FileNodeConflicts::ValidateConflict(const ObjectLayout::Info& ours, const ObjectLayout::Info& theirs)
{
    for (const auto* info : {&ours, &theirs})
        if (info->rootPointer && !std::holds_alternative<ObjectLayout::NoBasePointer>(info->basePointer))
            VELOR_THROW(ConflictException("Unsupported conflict in the client"),
                        "Updating the base pointer and root pointer is not supported!");
}

bool FileNodeConflicts::ResolveLayoutConflict(const Conflict& conflict) const
{
    const ObjectLayout::Info ours = m_layout->ParseInfoValue(conflict.ours.keyValue.value);
    const ObjectLayout::Info theirs = m_layout->ParseInfoValue(conflict.theirs.keyValue.value);
    ValidateConflict(ours, theirs);
    if (!std::holds_alternative<ObjectLayout::NoBasePointer>(theirs.basePointer))
        return true;
    return ResolveUsingRootPointerVersion(ours.rootPointer, theirs.rootPointer);
}

bool FileNodeConflicts::ResolveUsingRootPointerVersion(const std::optional<ObjectLayout::Pointer>& ours,
                                                       const std::optional<ObjectLayout::Pointer>& theirs) const
{
    if (!ours || !theirs)
    {
        LOG_WARNING(*this, "Failed to parse root pointer for conflict resolution");
        return true;
    }
    if (ours->version.GetNodeId() != theirs->version.GetNodeId())
        return true;
    if (theirs->version.GetValue() < ours->version.GetValue())
    {
        LOG_INFO(*this, "Choosing side based on root pointer version: our=", ours->version.ToString(),
                 " their=", theirs->version.ToString());
        return false;
    }
    return true;
}

std::unique_ptr<ResolutionStrategy> BuildFileNodeConflictResolver(VolmarkVersion version,
                                                                  const ObjectLayout::LayoutKvHelperBase* layout,
                                                                  const NodeKvHelper* nodeKv,
                                                                  const FileMetadataKvHelperBase* fileMetadata)
{
    if (version < VolmarkV4)
        return std::make_unique<V3::FileNodeConflicts>("Conflicts.FileNode", fileMetadata);
    if (version < VolmarkV7)
        return std::make_unique<FileNodeConflictsBase>(layout);
    return std::make_unique<FileNodeConflicts>(layout, nodeKv);
}
