#pragma once
// FileSystemHelper: the checks the file system actor runs before it changes or reveals anything, and the
// volmark's current sizes and limits that it reports.
//
//   CheckPermissions(link, required)   the share access of the link must satisfy the set (full, or every
//                                      required permission), else "Authorization exception."
//   CheckParentPathPermissions         the same on the parent directory of a path
//   EntryExists / FileExists / ...     read on the parent; false only for a path that does not resolve
//   CheckCompatibleFilename            names other platforms cannot hold, while the switch is on
//   PrepareDestination                 no move into the moved entry's own subtree; the replace rules
//   limit checks                       a limit of 0 is none; reaching a limit exactly already fails
//
// Owned by the file system actor and used from its execution only; no locks, nothing cached.

#include <cstdint>
#include <functional>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/LinkId.h"
#include "Common/FileSystem/FsEntry.h"
#include "Common/FileSystem/Permissions.h"
#include "Common/Logger/Logger.h"
#include "FileSystem/Client/FileSystem.h"
#include "Metadata/ShareAccess.h"

class FileSystemManagerBase;
class PathManagerBase;

class FileSystemHelper
{
public:
    // Removes the entry that stands at a move destination.
    using FileDeletionCallback = std::function<void(const FsEntry& entry, const boost::filesystem::path& path)>;

    FileSystemHelper(PathManagerBase* paths, FileSystemManagerBase* manager, const Logger* logger);

    // True when `granted` holds full, or every permission of `required`.
    static bool Satisfies(const Permissions& granted, const Permissions& required);

    bool FileExists(const boost::filesystem::path& path) const;
    bool DirExists(const boost::filesystem::path& path) const;
    bool EntryExists(const boost::filesystem::path& path, FsEntry::Type type) const;
    boost::filesystem::path ReadLink(const boost::filesystem::path& path) const;
    void CheckPermissions(const LinkId& link, const Permissions& required) const;
    ShareAccess::Access GetAccessData(const LinkId& link) const;
    void CheckParentPathPermissions(const boost::filesystem::path& path, const Permissions& required) const;
    void CheckCompatibleFilename(const boost::filesystem::path& path) const;
    void SetForbiddenCharacters(bool on) { m_forbiddenCharacters = on; }

    // The entry that stood at the destination and was handed to `remove`, or an entry with zero ids when
    // nothing is replaced (nothing there, or the source itself).
    FsEntry PrepareDestination(const FsEntry& source, const FsEntry& destinationParent,
                               const boost::filesystem::path& destination, bool replace,
                               const FileDeletionCallback& remove) const;

    void EntriesLimitReachedCheck() const;
    void StorageAndDataLimitReachedCheck() const;
    void ExternalFilesLimitReachedCheck() const;

    void SetFsSizeEntries(int64_t value) { m_size.entries = value; }
    void SetFsSizeData(int64_t value) { m_size.dataSize = value; }
    void SetFsSizeStorage(int64_t value) { m_size.usedStorage = value; }
    void SetFsExternalFilesSize(int64_t value) { m_size.externalFilesSize = value; }
    void SetFsExternalFilesCount(int64_t value) { m_size.externalFilesCount = value; }
    void SetFsLimitsEntries(int64_t value) { m_limits.entries = value; }
    void SetFsLimitsData(int64_t value) { m_limits.dataSize = value; }
    void SetFsLimitsStorage(int64_t value) { m_limits.usedStorage = value; }
    void SetFsLimitExternalFilesSize(int64_t value) { m_limits.externalFilesSize = value; }
    void SetFsLimitExternalFilesCount(int64_t value) { m_limits.externalFilesCount = value; }

    FsSize GetSize() const { return m_size; }
    FsLimits GetLimits() const { return m_limits; }

private:
    void LimitCheck(int64_t current, int64_t limit, const char* detail, const char* message) const;

    FsSize m_size;
    FsLimits m_limits;
    PathManagerBase* m_paths;
    FileSystemManagerBase* m_manager;
    const Logger* m_logger;
    bool m_forbiddenCharacters = false;
};
