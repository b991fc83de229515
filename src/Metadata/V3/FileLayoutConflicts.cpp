#include "Metadata/V3/FileLayoutConflicts.h"

#include "Common/Exception/Exception.h"
#include "Common/Logger/Logging.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "Metadata/MetadataExceptions.h"

namespace V3
{

FileLayoutConflicts::FileLayoutConflicts(const Logger& logger,
                                         std::shared_ptr<const ObjectLayout::LayoutKvHelperBase> codec)
    : Logger(logger), m_codec(std::move(codec))
{
}

ResolvedTransactions FileLayoutConflicts::ResolveConflict(const TransactionConflictsProvider& provider) const
{
    std::vector<Conflict> conflicts = provider.GetConflicts();
    if (conflicts.empty() || !m_codec->IsLiveKey(conflicts.front().ours.keyValue.key))
        return {};
    Conflict conflict = GetActiveLayoutConflict(std::move(conflicts));

    KeyValueUpdates theirs = provider.GetTheirUpdates(TransactionConflictsProvider::NonConflicting);
    for (KeyValueUpdate& update : theirs)
        update.version = Version::Zero;
    LOG_WARNING(*this, "Resolving single conflict in ROOT_SPACE_LAYOUT::SUB_SPACE_ACTIVE key-range");
    KeyValueUpdates winners;
    KeyValueUpdates markers;
    ResolveRootPointerConflict(std::move(conflict), &winners, &markers);

    ResolvedTransactions resolved;
    resolved.push_back(std::move(theirs));
    resolved.push_back(std::move(markers));
    resolved.push_back(std::move(winners));
    return resolved;
}

Conflict FileLayoutConflicts::GetActiveLayoutConflict(std::vector<Conflict>&& conflicts) const
{
    std::optional<Conflict> active;
    for (Conflict& conflict : conflicts)
    {
        if (!m_codec->IsLiveKey(conflict.ours.keyValue.key))
            VELOR_THROW(ConflictException("Unsupported conflict in the client"),
                        "Only root pointer conflicts are supported in the client!");
        if (active)
            VELOR_THROW(ConflictException("Unsupported conflict in the logstore"),
                        "Multiple conflicting active roots detected in one batch.");
        active = std::move(conflict);
    }
    return std::move(*active);
}

void FileLayoutConflicts::ResolveRootPointerConflict(Conflict&& conflict, KeyValueUpdates* winners,
                                                     KeyValueUpdates* markers) const
{
    const bool oursWins = conflict.ours.operation == KeyStoreOperation::Delete;
    KeyValueUpdate& winner = oursWins ? conflict.ours : conflict.theirs;
    const KeyValueUpdate& loser = oursWins ? conflict.theirs : conflict.ours;
    LOG_INFO(*this, "Resolved root pointer conflict by using ", oursWins ? "our" : "their",
             " side: ", winner.ToPrettyString());
    AddMarkerForLosingSide(m_codec->LiveKeyToLogicalId(loser.keyValue.key), loser.keyValue.value, markers);
    winner.version = Version::Zero;
    winners->push_back(std::move(winner));
}

void FileLayoutConflicts::AddMarkerForLosingSide(const FileId& fileId, const ConstTuple& losingValue,
                                                 KeyValueUpdates* markers) const
{
    std::optional<ObjectLayout::Pointer> pointer = m_codec->ParseRootPointerValue(losingValue);
    // A losing Delete holds no pointer (both sides deleted the record): nothing is left to collect.
    if (!pointer)
        return;
    KeyValueUpdate marker;
    marker.operation = KeyStoreOperation::Put;
    marker.keyValue = KeyValue(m_codec->MakeGarbageKey(fileId, *pointer), m_codec->MakeGarbageValue(*pointer));
    marker.version = Version::Zero;
    markers->push_back(std::move(marker));
    LOG_INFO(*this, "Marking losing side for GC: ", pointer->ToString());
}

} // namespace V3
