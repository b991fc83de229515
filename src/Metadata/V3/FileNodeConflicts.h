#pragma once
// V3::FileNodeConflicts: resolves the conflicts of a file's global metadata record for volmarks below
// VolmarkV4, whose layouts live apart from the metadata (their conflicts go to V3::FileLayoutConflicts).
//
// One rule: a Delete on our side wins, otherwise their side wins. The answer is one transaction holding
// the winning update at the zero version. A first conflict on any key but a global metadata key is not
// ours (empty answer); more than one conflict in the batch is refused with ConflictException "Unsupported
// conflict in the filestore." and the number of conflicts as its detail. Logger "Conflicts.FileNode".
//
// Stateless and const: the codec is borrowed from the creator (the file store), which outlives it.

#include <string>

#include "Common/Logger/Logger.h"
#include "MetaStore/Common/TransactionConflicts.h"

class FileMetadataKvHelperBase;

namespace V3
{
class FileNodeConflicts : public Logger, public ResolutionStrategy
{
public:
    FileNodeConflicts(const std::string& loggerName, const FileMetadataKvHelperBase* fileMetadata);

    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const override;
    // Empty: the registering store chooses the keys.
    ConflictKeyFilter GetFilter() const override { return {}; }

private:
    const FileMetadataKvHelperBase* m_fileMetadata;
};
} // namespace V3
