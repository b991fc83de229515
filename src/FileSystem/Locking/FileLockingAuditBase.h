#pragma once
// FileLockingAuditBase: the audit of file locks. AuditFileLocks lists the locks held on the volmark as the
// policy asks, each with the path of the locked entry where it still resolves. Served by the file system
// actor; callers await it.
//
//   ListLocksPolicy           which locks to list, handed unchanged to the locking service
//   FileLockAuditEntry        one lock: the locked file, its holder and, when known, the entry's path
//   FileLockingAuditResult    the locks of this node, and the locks of other nodes

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"
#include "KeyRangeLocking/LockType.h"

struct ListLocksPolicy
{
    // Also list locks that other nodes hold.
    bool includeRemote = true;
};

struct FileLockAuditEntry
{
    FileId fileId;
    KeyRangeLocking::LockType lockType = KeyRangeLocking::LockType::Nil;
    std::string holder;
    std::optional<boost::filesystem::path> path;
};

struct FileLockingAuditResult
{
    std::vector<FileLockAuditEntry> ownLocks;
    std::vector<FileLockAuditEntry> remoteLocks;
};

class FileLockingAuditBase
{
public:
    virtual FileLockingAuditResult AuditFileLocks(const ListLocksPolicy& policy) = 0;
    virtual ~FileLockingAuditBase() = default;
};
