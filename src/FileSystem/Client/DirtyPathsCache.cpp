#include "FileSystem/Client/DirtyPathsCache.h"

#include <algorithm>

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

bool DirtyPathsCache::ElementOrder::operator()(const std::string& a, const std::string& b) const
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        if (a[i] == b[i])
            continue;
        // The separator ends an element, so it sorts below any byte that continues one.
        const unsigned char x = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]);
        const unsigned char y = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]);
        return x < y;
    }
    return a.size() < b.size();
}

std::vector<std::string> DirtyPathsCache::FullPaths(const FileId& id, std::vector<LinkId>* links) const
{
    std::vector<std::string> paths;
    *links = m_manager->GetLinkIds(id);
    for (const LinkId& link : *links)
    {
        try
        {
            paths.push_back(ToLower(m_paths->GetEntryFullPath(link.ToFileId()).string()));
        }
        catch (const InvalidKeyException&)
        {
            // This link is gone; the file's other links still count.
        }
    }
    return paths;
}

void DirtyPathsCache::Insert(const FileId& id, std::vector<std::string> paths, const std::vector<LinkId>& links)
{
    if (paths.empty())
        return;
    for (const std::string& path : paths)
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
    for (const std::string& path : found->second)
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
        std::vector<std::string> paths;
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

bool DirtyPathsCache::IsCovered(std::string lower) const
{
    // Separators at either end and a trailing "." element name no other element.
    while (lower.size() >= 2 && lower.compare(lower.size() - 2, 2, "/.") == 0)
        lower.resize(lower.size() - 2);
    const size_t last = lower.find_last_not_of('/');
    lower.resize(last == std::string::npos ? 0 : last + 1);
    lower.erase(0, std::min(lower.size(), lower.find_first_not_of('/')));
    if (lower == ".")
        lower.clear();
    auto found = m_dirtyPaths.lower_bound(lower);
    if (found == m_dirtyPaths.end())
        return false;
    const std::string& key = found->first;
    if (lower.empty())
        return true;
    return key.compare(0, lower.size(), lower) == 0 && (key.size() == lower.size() || key[lower.size()] == '/');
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
    std::vector<std::string> paths = FullPaths(id, &links);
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
    const std::vector<std::string> old = found->second;
    std::vector<LinkId> links;
    std::vector<std::string> current = FullPaths(id, &links);
    MutexGuard guard(m_mutex);
    ++m_generation;
    if (current == old || !m_dirtyIds.count(id))
        return;
    Remove(id);
    Insert(id, std::move(current), links);
}
