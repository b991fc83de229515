#pragma once
// FileSystemAudit: records file events in the volmark's audit trail on behalf of callers that see what the
// file system facade cannot (the SDK's table of open files marks the handles it read and wrote through).
// Served by the facade; both operations return at once, post to the auditor without waiting, and do
// nothing while auditing of file system events is off.
//
//   LogAuditEventOnClose(handle)   "FileRead" when the handle is marked read, then "FileWritten" when it
//                                  is marked written (both with the handle's file id and path)
//   LogAuditEvent(...)             one event of any kind, passed on unchanged

#include <optional>

#include <boost/filesystem/path.hpp>

#include "Audit/AuditOperation.h"
#include "Common/FileId/FileId.h"
#include "Common/FileSystem/FileHandle.h"

class FileSystemAudit
{
public:
    virtual ~FileSystemAudit() = default;
    virtual void LogAuditEventOnClose(const FileHandle& handle) = 0;
    virtual void LogAuditEvent(AuditOperation::Type type, const FileId& id, const boost::filesystem::path& path,
                               const std::optional<boost::filesystem::path>& target) = 0;
};
