#pragma once
// V3::FileLayoutConflicts: resolves the conflicts of a file's live layout record (its root pointer) for
// volmarks below VolmarkV4, which keep layouts apart from file metadata. The log store creates it when it
// registers for layout conflicts and hands it every ResolveConflict call it receives.
//
// One rule: a Delete on our side wins, otherwise their side wins; a garbage marker is written for the
// losing root pointer in every case (also when both sides wrote the same pointer), unless the loser is a
// Delete, which holds none. The answer is three
// write batches, committed in this order: their updates that collide with nothing, the marker, the winner;
// every update carries the zero version. A conflict on any key but a live layout key is not ours (empty
// answer); more than one live-key conflict in a batch, or a live-key conflict beside another kind, is
// refused with ConflictException and nothing of it is committed.
//
// Stateless and const: the codec is borrowed from the creator (the log store), which outlives it.

#include <memory>
#include <vector>

#include "Common/FileId/FileId.h"
#include "Common/Logger/Logger.h"
#include "MetaStore/Common/TransactionConflicts.h"

namespace ObjectLayout
{
class LayoutKvHelperBase;
}

namespace V3
{

class FileLayoutConflicts : public Logger, public ResolutionStrategy
{
public:
    static constexpr const char* LOGGER_NAME = "Conflicts.FileLayout";

    FileLayoutConflicts(const Logger& logger, std::shared_ptr<const ObjectLayout::LayoutKvHelperBase> codec);

    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const override;
    // Empty: the registering store chooses the keys.
    ConflictKeyFilter GetFilter() const override { return {}; }

private:
    Conflict GetActiveLayoutConflict(std::vector<Conflict>&& conflicts) const;
    void ResolveRootPointerConflict(Conflict&& conflict, KeyValueUpdates* winners, KeyValueUpdates* markers) const;
    void AddMarkerForLosingSide(const FileId& fileId, const ConstTuple& losingValue, KeyValueUpdates* markers) const;

    std::shared_ptr<const ObjectLayout::LayoutKvHelperBase> m_codec;
};

} // namespace V3
