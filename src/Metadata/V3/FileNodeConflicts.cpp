#include "Metadata/V3/FileNodeConflicts.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "Metadata/MetadataExceptions.h"

namespace V3
{
FileNodeConflicts::FileNodeConflicts(const std::string& loggerName, const FileMetadataKvHelperBase* fileMetadata)
    : Logger(loggerName), m_fileMetadata(fileMetadata)
{
    if (!m_fileMetadata)
        VELOR_THROW(InvalidArgumentException("The file node resolver needs the file metadata codec"));
}

ResolvedTransactions FileNodeConflicts::ResolveConflict(const TransactionConflictsProvider& provider) const
{
    std::vector<Conflict> conflicts = provider.GetConflicts();
    if (conflicts.empty() || !m_fileMetadata->IsGlobalMetadataKey(conflicts.front().ours.keyValue.key))
        return {};
    if (conflicts.size() != 1)
        VELOR_THROW(ConflictException("Unsupported conflict in the filestore."), std::to_string(conflicts.size()));
    Conflict& conflict = conflicts.front();
    const bool oursWins = conflict.ours.operation == KeyStoreOperation::Delete;
    KeyValueUpdate winner = oursWins ? std::move(conflict.ours) : std::move(conflict.theirs);
    winner.version = Version::Zero;
    LOG_INFO(*this,
             oursWins ? "Resolved file metadata conflict by using our side: "
                      : "Resolved file metadata conflict by using their side: ",
             winner.ToPrettyString());
    return {{std::move(winner)}};
}
} // namespace V3
