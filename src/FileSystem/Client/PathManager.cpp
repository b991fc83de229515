#include "FileSystem/Client/PathManager.h"

#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "FileSystem/Client/FileSystemExceptions.h"

PathManager::PathManager(const PathResolverContext& context, bool cacheDisabled)
    : m_resolver(context, cacheDisabled), m_snapshotId(context.snapshotId)
{
}

boost::filesystem::path PathManager::Normalize(const boost::filesystem::path& path)
{
    try
    {
        return FsUtils::NormalizePath(path);
    }
    catch (const InvalidArgumentException&)
    {
        VELOR_THROW(InvalidPathException("The path is invalid."), path.string());
    }
}

FileId PathManager::GetParentId(const FileId& id) const
{
    return m_resolver.GetParentId(id);
}

boost::filesystem::path PathManager::GetEntryFullPath(const FileId& id) const
{
    return m_resolver.GetEntryFullPath(id);
}

bool PathManager::IsInSubtree(const FileId& ancestor, const FileId& id) const
{
    if (FsUtils::IsRootId(id) || id == ancestor)
        return false;
    FileId current = GetActualParentId(id);
    while (!FsUtils::IsRootId(current))
    {
        if (current == ancestor)
            return true;
        current = GetActualParentId(current);
    }
    return FsUtils::IsRootId(ancestor);
}

FileId PathManager::GetActualParentId(const FileId& id) const
{
    return m_resolver.GetActualParentId(id);
}

std::vector<ShareAccess> PathManager::GetVisibleShares() const
{
    return m_resolver.GetVisibleShares();
}

std::vector<ShareAccess> PathManager::GetShares() const
{
    return m_resolver.GetShares();
}

bool PathManager::IsVirtualRoot() const
{
    return m_resolver.IsVirtualRoot();
}

bool PathManager::IsVirtualDir(const FileId& id) const
{
    return m_resolver.IsVirtualDir(id);
}

bool PathManager::IsShare(const FileId& id) const
{
    return m_resolver.IsShare(id);
}

void PathManager::FillFsEntry(const std::string& name, const EntryKey& key, std::vector<FsEntry::Attrib>&& attributes,
                              FsEntry* entry)
{
    entry->linkId = key.linkId;
    entry->id = key.fileId;
    entry->type = key.type;
    entry->isRoot = key.type == FsEntry::Dir && name.empty();
    entry->isShare = key.shared;
    entry->name = name;
    entry->attributes = std::move(attributes);
}

bool PathManager::TryGetInfo(const boost::filesystem::path& path, uint8_t flags, FsEntry* entry)
{
    const boost::filesystem::path lower = ToLower(path.string());
    EntryKey key;
    std::string name;
    PathResolver::Attributes attributes;
    if (!m_resolver.ResolvePath(lower, flags, &key, &name, (flags & WithAttributes) ? &attributes : nullptr))
        return false;
    FillFsEntry(name, key, std::move(attributes), entry);
    return true;
}

bool PathManager::TryGetInfoById(const FileId& id, FsEntry* entry)
{
    EntryKey key;
    std::string name;
    if (!m_resolver.GetEntryKeyById(id, &name, &key))
        return false;
    FillFsEntry(name, key, {}, entry);
    return true;
}

FsEntry PathManager::GetEntry(const boost::filesystem::path& path, uint8_t flags)
{
    VELOR_PROFILE_FUNCTION();
    FsEntry entry;
    if (!TryGetInfo(Normalize(path), flags, &entry))
        VELOR_THROW(InvalidPathException("The path is invalid."), path.string(), static_cast<uint32_t>(flags));
    entry.snapshotId = m_snapshotId;
    return entry;
}

FsEntry PathManager::GetEntryById(const FileId& id)
{
    FsEntry entry;
    if (!TryGetInfoById(id, &entry))
        VELOR_THROW(InvalidPathException("The path is invalid."), ToString(id));
    entry.snapshotId = m_snapshotId;
    return entry;
}

boost::filesystem::path PathManager::ReadLink(const EntryKey& key)
{
    if (key.type != FsEntry::Link)
        VELOR_THROW(InvalidPathException("The path is invalid."));
    return m_resolver.ReadLink(key);
}

void PathManager::CreateEntry(const boost::filesystem::path& path, bool overwrite, LinkId* parent)
{
    const LinkId found = m_resolver.CreatePath(Normalize(path), overwrite);
    if (parent)
        *parent = found;
}

void PathManager::DeleteEntry(const FsEntry& entry, const boost::filesystem::path& path)
{
    if (entry.type == FsEntry::Dir && !m_resolver.IsDirEmpty(entry.linkId.ToFileId()))
        VELOR_THROW(DirNotEmptyException("The directory is not empty."));
    m_resolver.DeletePath(Normalize(path), entry.type);
}

void PathManager::MoveEntry(const FsEntry& entry, const boost::filesystem::path& source,
                            const boost::filesystem::path& destination, bool overwrite)
{
    m_resolver.MovePath(entry.id, entry.type, Normalize(source), Normalize(destination), overwrite);
}

bool PathManager::IsDirEmpty(const FsEntry& entry) const
{
    if (entry.type != FsEntry::Dir)
        VELOR_THROW(NotDirException("This is not a directory."));
    return m_resolver.IsDirEmpty(entry.linkId.ToFileId());
}

void PathManager::VisitChildren(const boost::filesystem::path& path, bool recursive, const Visitor& visitor)
{
    VELOR_PROFILE_FUNCTION();
    const boost::filesystem::path lower = ToLower(Normalize(path).string());
    EntryKey key;
    if (!m_resolver.ResolvePath(lower, QueryPathNone, &key))
        return;
    VisitChildren(key.linkId.ToFileId(), recursive, visitor);
}

void PathManager::VisitChildren(const FileId& dir, bool recursive, const Visitor& visitor)
{
    m_resolver.VisitChildren(dir,
                             [&](const std::string& name, const LinkId& link, const FileId& file, FsEntry::Type type)
                             {
                                 FsEntry child;
                                 child.linkId = link;
                                 child.id = file;
                                 child.snapshotId = m_snapshotId;
                                 child.name = name;
                                 child.type = type;
                                 visitor(&child);
                                 if (recursive)
                                     VisitChildren(link.ToFileId(), true, visitor);
                                 return VisitCondition::Continue;
                             });
}

void PathManager::InvalidateAllPaths()
{
    m_resolver.ClearCache();
}

bool PathManager::ResetShares(const std::vector<ShareAccess>& shares)
{
    return m_resolver.ResetShares(shares);
}

bool PathManager::ResetCurrentShares()
{
    return ResetShares(GetShares());
}

bool PathManager::GetSharedTo(const FileId& id, std::vector<boost::uuids::uuid>* principals) const
{
    return m_resolver.GetSharedTo(id, principals);
}

ResolverPerformance PathManager::GetResolverPerformance()
{
    return m_resolver.GetPerformance();
}
