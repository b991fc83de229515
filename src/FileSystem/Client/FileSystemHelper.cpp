#include "FileSystem/Client/FileSystemHelper.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "FileSystem/Client/PathResolver.h"
#include "Metadata/FileSystemManagerBase.h"
#include "Platform/Platform.h"

FileSystemHelper::FileSystemHelper(PathManagerBase* paths, FileSystemManagerBase* manager, const Logger* logger)
    : m_paths(paths), m_manager(manager), m_logger(logger)
{
}

bool FileSystemHelper::Satisfies(const Permissions& granted, const Permissions& required)
{
    if (granted.Has(Permission::Full))
        return true;
    return (granted.GetBits() & required.GetBits()) == required.GetBits();
}

bool FileSystemHelper::FileExists(const boost::filesystem::path& path) const
{
    return EntryExists(path, FsEntry::File);
}

bool FileSystemHelper::DirExists(const boost::filesystem::path& path) const
{
    return EntryExists(path, FsEntry::Dir);
}

bool FileSystemHelper::EntryExists(const boost::filesystem::path& path, FsEntry::Type type) const
{
    try
    {
        CheckParentPathPermissions(path, Permissions{Permission::Read});
        return m_paths->GetEntry(path, QueryPathNone).type == type;
    }
    catch (const InvalidPathException&)
    {
        return false;
    }
}

boost::filesystem::path FileSystemHelper::ReadLink(const boost::filesystem::path& path) const
{
    const FsEntry entry = m_paths->GetEntry(path, QueryPathNone);
    CheckPermissions(entry.linkId, Permissions{Permission::Read});
    EntryKey key;
    key.fileId = entry.id;
    key.linkId = entry.linkId;
    key.type = entry.type;
    return m_paths->ReadLink(key);
}

ShareAccess::Access FileSystemHelper::GetAccessData(const LinkId& link) const
{
    VELOR_PROFILE_FUNCTION();
    return m_manager->GetAccessData(link);
}

void FileSystemHelper::CheckPermissions(const LinkId& link, const Permissions& required) const
{
    VELOR_PROFILE_FUNCTION();
    if (!Satisfies(GetAccessData(link).permissions, required))
        VELOR_THROW(AuthorizationException("Authorization exception."));
}

void FileSystemHelper::CheckParentPathPermissions(const boost::filesystem::path& path,
                                                  const Permissions& required) const
{
    // The parent is the directory a link in its place names, as for every directory component: the rights
    // that count are the directory's, not the link's.
    const FsEntry parent = m_paths->GetEntry(path.parent_path(), ResolveLink);
    CheckPermissions(parent.linkId, required);
}

void FileSystemHelper::CheckCompatibleFilename(const boost::filesystem::path& path) const
{
    if (m_forbiddenCharacters && !PlatformBase::IsCompatibleFilename(path.string()))
        VELOR_THROW(InvalidPathException("The path is invalid."), path.string());
}

FsEntry FileSystemHelper::PrepareDestination(const FsEntry& source, const FsEntry& destinationParent,
                                             const boost::filesystem::path& destination, bool replace,
                                             const FileDeletionCallback& remove) const
{
    for (FileId id = destinationParent.linkId.ToFileId(); !id.IsNil(); id = m_paths->GetParentId(id))
        if (LinkId(id) == source.linkId)
            VELOR_THROW(InvalidPathException("The path is invalid."), source.name, destination.string(), replace);

    FsEntry found;
    try
    {
        found = m_paths->GetEntry(destination, QueryPathNone);
    }
    catch (const InvalidPathException&)
    {
        return FsEntry();
    }
    if (found.linkId == source.linkId)
        return FsEntry();
    if (found.type == FsEntry::Dir)
    {
        if (!replace || source.type != FsEntry::Dir)
            VELOR_THROW(DirExistsException("There is a directory already present."), source.name, destination.string());
    }
    else if (!replace || source.type == FsEntry::Dir)
    {
        // A file, a link or a data stream: whatever is not a directory counts as a file here.
        VELOR_THROW(FileExistsException("There is a file already present."), source.name, destination.string());
    }
    remove(found, destination);
    return found;
}

void FileSystemHelper::LimitCheck(int64_t current, int64_t limit, const char* detail, const char* message) const
{
    if (limit == 0 || current < limit)
        return;
    if (m_logger)
        LOG_ERROR(*m_logger, detail, current, "/", limit);
    VELOR_THROW(NotEnoughDiskSpaceException(message));
}

void FileSystemHelper::EntriesLimitReachedCheck() const
{
    LimitCheck(m_size.entries, m_limits.entries, "The entries limit of the volmark is reached! Entries/limit: ",
               "The entries limit of the volmark is reached!");
}

void FileSystemHelper::StorageAndDataLimitReachedCheck() const
{
    LimitCheck(m_size.usedStorage, m_limits.usedStorage, "The storage limit of the volmark is reached! Storage/limit: ",
               "The storage limit of the volmark is reached!");
    LimitCheck(m_size.dataSize, m_limits.dataSize,
               "The data limit of the volmark is reached! Data/limit: ", "The data limit of the volmark is reached!");
}

void FileSystemHelper::ExternalFilesLimitReachedCheck() const
{
    LimitCheck(m_size.externalFilesSize, m_limits.externalFilesSize,
               "The external file size limit of the volmark is reached! Size/limit: ",
               "The external files size limit of the volmark is reached!");
    LimitCheck(m_size.externalFilesCount, m_limits.externalFilesCount,
               "The external file count limit of the volmark is reached! Count/limit: ",
               "The external files count limit of the volmark is reached!");
}
