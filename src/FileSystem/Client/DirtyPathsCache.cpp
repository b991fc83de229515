#include "FileSystem/Client/DirtyPathsCache.h"

#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsUtils.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "Metadata/FileSystemManagerBase.h"

DirtyPathsCache::DirtyPathsCache(ResumableActor* owner, PathManagerBase* paths, const FileSystemManagerBase* manager,
                                 DirtyObjectsSource source)
    : m_mutex(owner), m_paths(paths), m_manager(manager), m_source(std::move(source))
{
}

DirtyPathsCache::DirtyObjects DirtyPathsCache::GetDirtyObjects()
{
    return m_source ? m_source() : DirtyObjects();
}

void DirtyPathsCache::Invalidate()
{
    ++m_generation;
    m_initialized = false;
}

std::vector<boost::filesystem::path> DirtyPathsCache::FullPaths(const FileId& id, std::vector<LinkId>* links) const
{
    std::vector<boost::filesystem::path> paths;
    *links = m_manager->GetLinkIds(id);
    for (const LinkId& link : *links)
    {
        try
        {
            paths.emplace_back(ToLower(m_paths->GetEntryFullPath(link.ToFileId()).string()));
        }
        catch (const InvalidKeyException&)
        {
            // This link is gone; the file's other links still count.
        }
    }
    return paths;
}

void DirtyPathsCache::Insert(const FileId& id, std::vector<boost::filesystem::path> paths,
                             const std::vector<LinkId>& links)
{
    if (paths.empty())
        return;
    for (const boost::filesystem::path& path : paths)
        m_dirtyPaths.emplace(path, id);
    for (const LinkId& link : links)
        m_dirtyLinks.emplace(link, id);
    m_idLinks[id] = links;
    m_dirtyIds[id] = std::move(paths);
}

void DirtyPathsCache::Remove(const FileId& id)
{
    auto found = m_dirtyIds.find(id);
    if (found == m_dirtyIds.end())
        return;
    for (const boost::filesystem::path& path : found->second)
    {
        auto at = m_dirtyPaths.find(path);
        if (at != m_dirtyPaths.end() && at->second == id)
            m_dirtyPaths.erase(at);
    }
    for (const LinkId& link : m_idLinks[id])
        m_dirtyLinks.erase(link);
    m_idLinks.erase(id);
    m_dirtyIds.erase(found);
}

void DirtyPathsCache::InitializeDirtyPaths()
{
    if (!NeedsInitialization())
        return;
    const uint64_t generation = m_generation;
    const DirtyObjects dirty = GetDirtyObjects();
    MutexGuard guard(m_mutex);
    m_dirtyPaths.clear();
    m_dirtyIds.clear();
    m_idLinks.clear();
    m_dirtyLinks.clear();
    for (const FileId& id : dirty)
    {
        std::vector<LinkId> links;
        std::vector<boost::filesystem::path> paths;
        try
        {
            paths = FullPaths(id, &links);
        }
        catch (const InvalidKeyException&)
        {
            continue;
        }
        Insert(id, std::move(paths), links);
    }
    // An event or invalidation that came while the set was fetched or the paths looked up may not be in
    // the maps: leave the cache to the next query's rebuild.
    m_initialized = generation == m_generation;
}

bool DirtyPathsCache::IsCovered(const boost::filesystem::path& lower) const
{
    auto found = m_dirtyPaths.lower_bound(lower);
    if (found == m_dirtyPaths.end())
        return false;
    return FsUtils::PathStartsWith(lower, found->first);
}

bool DirtyPathsCache::IsPathDirty(const boost::filesystem::path& path)
{
    InitializeDirtyPaths();
    return IsCovered(ToLower(path.string()));
}

void DirtyPathsCache::OnFileBecameDirty(const FileId& id)
{
    MutexGuard guard(m_mutex);
    ++m_generation;
    if (!m_initialized || m_dirtyIds.count(id))
        return;
    std::vector<LinkId> links;
    std::vector<boost::filesystem::path> paths = FullPaths(id, &links);
    Insert(id, std::move(paths), links);
}

void DirtyPathsCache::OnFileBecameClean(const FileId& id)
{
    MutexGuard guard(m_mutex);
    ++m_generation;
    if (m_initialized)
        Remove(id);
}

void DirtyPathsCache::OnPathNotification(const FsNotification* notification)
{
    LinkId link;
    FsEntry::Type type = FsEntry::None;
    switch (notification->type)
    {
    case FsNotificationType::PathChanged:
    {
        const auto* changed = static_cast<const PathChangedNotification*>(notification);
        link = changed->link;
        type = changed->entryType;
        break;
    }
    case FsNotificationType::PathMoved:
    {
        const auto* moved = static_cast<const PathMovedNotificationBase*>(notification);
        link = moved->link;
        type = moved->entryType;
        break;
    }
    case FsNotificationType::PathDel:
    {
        const auto* deleted = static_cast<const PathDelNotification*>(notification);
        link = deleted->link;
        type = deleted->entryType;
        break;
    }
    default:
        return;
    }
    if (type == FsEntry::Dir || type == FsEntry::None || m_dirtyLinks.count(link))
        Invalidate();
    else
        ++m_generation;
}

void DirtyPathsCache::OnPathMoved(const boost::filesystem::path& source)
{
    if (NeedsInitialization())
        return;
    if (IsCovered(ToLower(FsUtils::NormalizePath(source).string())))
        Invalidate();
}

void DirtyPathsCache::RefreshFullPath(const FileId& id)
{
    if (NeedsInitialization())
        return;
    auto found = m_dirtyIds.find(id);
    if (found == m_dirtyIds.end())
        return;
    const std::vector<boost::filesystem::path> old = found->second;
    std::vector<LinkId> links;
    std::vector<boost::filesystem::path> current = FullPaths(id, &links);
    MutexGuard guard(m_mutex);
    ++m_generation;
    if (current == old || !m_dirtyIds.count(id))
        return;
    Remove(id);
    Insert(id, std::move(current), links);
}
