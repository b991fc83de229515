#include "FileSystem/Client/PathResolver.h"

#include <algorithm>
#include <deque>

#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/FullPathDirProvider.h"
#include "FileSystem/Client/ShortcutDirProvider.h"

namespace
{
std::string Lower(const boost::filesystem::path& p)
{
    return ToLower(p.string());
}

bool IsSeparatorOnly(const std::string& component)
{
    return !component.empty() && component.find_first_not_of('/') == std::string::npos;
}
} // namespace

PathResolver::PathResolver(const PathResolverContext& context, bool cacheDisabled)
    : m_manager(context.manager), m_cache(cacheDisabled ? 0 : CacheCapacity), m_version(context.version)
{
    m_provider = MakeDirProvider(m_manager, context.shares);
}

std::shared_ptr<DirProvider> PathResolver::MakeDirProvider(FileSystemManagerBase* manager,
                                                           const std::vector<ShareAccess>& shares) const
{
    if (m_version < VolmarkV6)
        return std::make_shared<ShortcutDirProvider>(manager, shares);
    return std::make_shared<FullPathDirProvider>(manager, shares);
}

EntryKey PathResolver::RootKey()
{
    EntryKey key;
    key.fileId = FsConstants::GetRootId();
    key.linkId = LinkId(key.fileId);
    key.type = FsEntry::Dir;
    key.shared = false;
    return key;
}

void PathResolver::CheckDirProvider() const
{
    if (!m_provider)
        VELOR_THROW(InvalidStateException("The current state is not valid for this operation."),
                    "DirProvider was not initialized!");
}

bool PathResolver::ResolvePath(const boost::filesystem::path& path, uint8_t flags, EntryKey* key, std::string* name,
                               Attributes* attributes)
{
    VELOR_PROFILE_FUNCTION();
    boost::filesystem::path working = path;
    for (uint32_t pass = 0;; ++pass)
    {
        if (pass >= MaxResolvePasses)
            VELOR_THROW(SymlinkTooDeepException("Too many levels of symbolic links."));
        if (FsUtils::IsRootPath(working))
        {
            *key = RootKey();
            if (name)
                name->clear();
            return true;
        }
        EntryKey dir;
        if (!TraverseDirectory(working.parent_path(), &dir))
            return false;
        std::string found;
        if (!GetEntryKeyByName(dir.linkId, working.filename().string(), &found, key, attributes))
            return false;
        if ((flags & ResolveLink) && key->type == FsEntry::Link)
        {
            boost::filesystem::path target;
            if (!m_manager->GetLinkPath(key->linkId.ToFileId(), &target))
                return false;
            // Targets resolve from the root; leading separators are dropped so that the directory part
            // is cached under the same text as the plain path.
            std::string next = ToLower(target.string());
            next.erase(0, next.find_first_not_of('/') == std::string::npos ? next.size() : next.find_first_not_of('/'));
            working = next;
            continue;
        }
        if (name)
            *name = std::move(found);
        return true;
    }
}

bool PathResolver::TraverseDirectory(const boost::filesystem::path& path, EntryKey* key)
{
    if (path.empty())
    {
        *key = RootKey();
        return true;
    }
    const std::string& text = path.string();
    auto hit = m_cache.Find(text);
    if (hit != m_cache.end())
    {
        ++m_performance.cacheHits;
        *key = hit->second.key;
        return true;
    }
    CachedDir walked;
    if (!TraversePath(path, key, &walked.chain))
    {
        ++m_performance.traverseFailures;
        return false;
    }
    ++m_performance.cacheInserts;
    walked.key = *key;
    m_cache.Put(text, std::move(walked));
    return true;
}

bool PathResolver::TraversePath(const boost::filesystem::path& path, EntryKey* key, std::vector<LinkId>* chain)
{
    std::deque<std::string> components;
    for (const boost::filesystem::path& element : path)
        components.push_back(element.string());

    LinkId parent(FsConstants::GetRootId());
    *key = RootKey();
    uint32_t links = 0;
    while (!components.empty())
    {
        const std::string component = std::move(components.front());
        components.pop_front();
        if (IsSeparatorOnly(component))
            continue;
        if (!GetEntryKeyByName(parent, component, nullptr, key))
            return false;
        chain->push_back(key->linkId);
        switch (key->type)
        {
        case FsEntry::File:
        case FsEntry::DataStream:
            return false;
        case FsEntry::Link:
        {
            if (links >= MaxWalkLinks)
                VELOR_THROW(SymlinkTooDeepException("Too many levels of symbolic links."));
            boost::filesystem::path target;
            const bool read = m_manager->GetLinkPath(key->linkId.ToFileId(), &target);
            ++links;
            if (!read)
                return false;
            std::vector<std::string> inserted;
            for (const boost::filesystem::path& element : target)
                inserted.push_back(element.string());
            components.insert(components.begin(), inserted.begin(), inserted.end());
            parent = LinkId(FsConstants::GetRootId());
            *key = RootKey();
            break;
        }
        default:
            parent = key->linkId;
            break;
        }
    }
    return true;
}

bool PathResolver::GetEntryKeyByName(const LinkId& parent, const std::string& name, std::string* foundName,
                                     EntryKey* key, Attributes* attributes)
{
    VELOR_PROFILE_FUNCTION();
    CheckDirProvider();
    if (m_provider->IsVirtualDir(parent.ToFileId()))
        return m_provider->TryGetChildEntryKey(parent.ToFileId(), name, foundName, key);
    key->shared = false;
    std::string stored;
    if (!m_manager->TryGetEntryInfoByName(parent, name, &stored, &key->linkId, &key->fileId, &key->type, attributes))
        return false;
    if (foundName)
        *foundName = std::move(stored);
    return true;
}

bool PathResolver::TryGetParentAndName(const FileId& id, FileId* parent, std::string* name) const
{
    if (m_provider && m_provider->TryGetEntryInfo(id, parent, name))
        return true;
    return m_manager->TryGetEntryInfo(id, FsEntryHints{}, parent, name);
}

bool PathResolver::GetEntryKeyById(const FileId& id, std::string* name, EntryKey* key)
{
    if (FsUtils::IsRootId(id))
    {
        *key = RootKey();
        if (name)
            name->clear();
        return true;
    }
    FileId parent;
    std::string entryName;
    if (!TryGetParentAndName(id, &parent, &entryName))
        return false;
    return GetEntryKeyByName(LinkId(parent), entryName, name, key);
}

EntryKey PathResolver::CreatePathCommon(const boost::filesystem::path& path)
{
    const boost::filesystem::path parentPath = Lower(path.parent_path());
    EntryKey parent;
    if (!ResolvePath(parentPath, ResolveLink, &parent))
        VELOR_THROW(InvalidPathException("The path is invalid."), parentPath.string());
    if (parent.type != FsEntry::Dir)
        VELOR_THROW(NotDirException("This is not a directory."), parentPath.string());
    return parent;
}

void PathResolver::ThrowIfPresent(const LinkId& parent, const std::string& name, const FileId& allowed)
{
    EntryKey found;
    if (!GetEntryKeyByName(parent, name, nullptr, &found))
        return;
    if (!allowed.IsNil() && found.fileId == allowed)
        return;
    if (found.type == FsEntry::Dir)
        VELOR_THROW(DirExistsException("There is a directory already present."));
    VELOR_THROW(FileExistsException("There is a file already present."));
}

LinkId PathResolver::CreatePath(const boost::filesystem::path& path, bool overwrite)
{
    if (FsUtils::IsRootPath(path))
        VELOR_THROW(InvalidPathException("The path is invalid."), path.string());
    const EntryKey parent = CreatePathCommon(path);
    if (!overwrite)
        ThrowIfPresent(parent.linkId, path.filename().string(), FileId());
    return parent.linkId;
}

FileId PathResolver::DeletePath(const boost::filesystem::path& path, FsEntry::Type type)
{
    return DeletePathCommon(path, type).fileId;
}

EntryKey PathResolver::DeletePathCommon(const boost::filesystem::path& path, FsEntry::Type type)
{
    if (FsUtils::IsRootPath(path))
        VELOR_THROW(InvalidPathException("The path is invalid."), path.string());
    const std::string lower = Lower(path);
    const boost::filesystem::path parentPath = boost::filesystem::path(lower).parent_path();
    EntryKey parent;
    if (!ResolvePath(parentPath, ResolveLink, &parent))
        VELOR_THROW(InvalidPathException("The path is invalid."), parentPath.string());
    if (type != FsEntry::File)
    {
        DeletePrefixFromCache(lower);
        DropWalksThrough(lower, parent);
    }
    return parent;
}

void PathResolver::MovePath(const FileId& moved, FsEntry::Type type, const boost::filesystem::path& source,
                            const boost::filesystem::path& destination, bool overwrite)
{
    const EntryKey sourceParent = DeletePathCommon(source, type);
    if (FsUtils::IsRootPath(destination))
        VELOR_THROW(InvalidPathException("The path is invalid."), destination.string());
    const EntryKey parent = CreatePathCommon(destination);
    if (!overwrite)
        ThrowIfPresent(parent.linkId, destination.filename().string(), moved);
    // The destination checks may have walked through the moved entry again (a link moved below its own
    // target, say) and cached what the move is about to change: drop the source's walks once more. A
    // replaced directory or link at the destination takes its cached walks with it too.
    if (type != FsEntry::File)
    {
        const std::string lowerSource = Lower(source);
        DeletePrefixFromCache(lowerSource);
        DropWalksThrough(lowerSource, sourceParent);
    }
    const std::string lower = Lower(destination);
    DeletePrefixFromCache(lower);
    DropWalksThrough(lower, parent);
}

void PathResolver::DropWalksThrough(const boost::filesystem::path& path, const EntryKey& parent)
{
    if (m_cache.Size() == 0)
        return;
    EntryKey entry;
    if (!GetEntryKeyByName(parent.linkId, path.filename().string(), nullptr, &entry) || entry.type == FsEntry::File)
        return;
    for (auto it = m_cache.begin(); it != m_cache.end();)
    {
        const std::vector<LinkId>& chain = it->second.chain;
        if (std::find(chain.begin(), chain.end(), entry.linkId) != chain.end())
        {
            it = m_cache.Delete(it);
            ++m_performance.cacheEntriesDropped;
        }
        else
        {
            ++it;
        }
    }
}

void PathResolver::DeletePrefixFromCache(const std::string& text)
{
    for (auto it = m_cache.begin(); it != m_cache.end();)
    {
        const std::string& key = it->first;
        const bool under = key.compare(0, text.size(), text) == 0 &&
                           (key.size() == text.size() || (key.size() > text.size() && key[text.size()] == '/'));
        if (under)
        {
            it = m_cache.Delete(it);
            ++m_performance.cacheEntriesDropped;
        }
        else
        {
            ++it;
        }
    }
}

void PathResolver::ClearCache()
{
    ++m_performance.cacheResets;
    m_cache.Clear();
}

void PathResolver::VisitVirtualDir(const FileId& dir, const Visitor& visitor)
{
    CheckDirProvider();
    // Our own reference: a share reset during the visit replaces m_provider, not the one we walk.
    const std::shared_ptr<DirProvider> provider = m_provider;
    provider->VisitChildren(dir, [&](const std::string& name, const LinkId& link, const FileId& file)
                            { return visitor(name, link, file, FsEntry::Dir); });
}

void PathResolver::VisitChildren(const FileId& dir, const Visitor& visitor)
{
    VELOR_PROFILE_FUNCTION();
    if (m_provider->IsVirtualDir(dir))
    {
        VisitVirtualDir(dir, visitor);
        return;
    }
    for (const FileSystemManagerBase::QueryDirItem& item : m_manager->QueryDir(LinkId(dir)))
        if (visitor(item.name, item.linkId, item.fileId, item.type) == VisitCondition::Stop)
            return;
}

bool PathResolver::IsDirEmpty(const FileId& dir)
{
    bool called = false;
    VisitChildren(dir,
                  [&](const std::string&, const LinkId&, const FileId&, FsEntry::Type)
                  {
                      called = true;
                      return VisitCondition::Stop;
                  });
    return !called;
}

boost::filesystem::path PathResolver::ReadLink(const EntryKey& key) const
{
    boost::filesystem::path target;
    if (!m_manager->GetLinkPath(key.linkId.ToFileId(), &target))
        VELOR_THROW(InvalidPathException("The path is invalid."), ToString(key.linkId));
    return target;
}

FileId PathResolver::GetParentId(const FileId& id) const
{
    if (FsUtils::IsRootId(id))
        return FileId();
    FileId parent;
    std::string name;
    if (TryGetParentAndName(id, &parent, &name))
        return parent;
    return FileId();
}

FileId PathResolver::GetActualParentId(const FileId& id) const
{
    if (FsUtils::IsRootId(id))
        return FileId();
    return m_manager->GetParentId(id);
}

boost::filesystem::path PathResolver::GetEntryFullPath(const FileId& id) const
{
    std::vector<std::string> names;
    FileId current = id;
    while (!FsUtils::IsRootId(current))
    {
        FileId parent;
        std::string name;
        if (!TryGetParentAndName(current, &parent, &name))
            VELOR_THROW(InvalidKeyException("Invalid key."));
        names.push_back(std::move(name));
        current = parent;
    }
    boost::filesystem::path full;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        full /= *it;
    return full;
}

bool PathResolver::IsVirtualDir(const FileId& id) const
{
    CheckDirProvider();
    return m_provider->IsVirtualDir(id);
}

bool PathResolver::IsVirtualRoot() const
{
    CheckDirProvider();
    return m_provider->IsVirtualRoot();
}

bool PathResolver::IsShare(const FileId& id) const
{
    CheckDirProvider();
    return m_provider->IsShare(id);
}

std::vector<ShareAccess> PathResolver::GetShares() const
{
    return m_provider->GetShares();
}

std::vector<ShareAccess> PathResolver::GetVisibleShares() const
{
    return *m_provider->GetVisibleShares();
}

bool PathResolver::GetSharedTo(const FileId& id, std::vector<boost::uuids::uuid>* principals) const
{
    return m_manager->GetSharedTo(id, principals);
}

namespace
{
bool SameVisibleShares(const std::vector<ShareAccess>& before, const std::vector<ShareAccess>& after)
{
    if (before.size() != after.size())
        return false;
    for (const ShareAccess& share : after)
    {
        bool matched = false;
        for (const ShareAccess& old : before)
            if (old.root == share.root && old.access.permissions == share.access.permissions)
                matched = true;
        if (!matched)
            return false;
    }
    return true;
}
} // namespace

bool PathResolver::AwaitResetSharesVisibility(DirProvider* provider)
{
    if (!provider->IsVirtualRoot())
        return false;
    provider->BuildVirtualTree();
    const std::vector<ShareAccess> before = *m_provider->GetVisibleShares();
    const std::vector<ShareAccess> after = *provider->GetVisibleShares();
    return !SameVisibleShares(before, after);
}

bool PathResolver::ResetShares(const std::vector<ShareAccess>& shares)
{
    CheckDirProvider();
    m_manager->ResetShares(shares);
    ClearCache();
    const bool wasVirtual = m_provider->IsVirtualRoot();
    std::shared_ptr<DirProvider> next = MakeDirProvider(m_manager, shares);
    struct Install
    {
        std::shared_ptr<DirProvider>& slot;
        std::shared_ptr<DirProvider>& next;
        ~Install() { slot = std::move(next); }
    } install{m_provider, next};
    const bool visibleChanged = AwaitResetSharesVisibility(next.get());
    const bool virtualNow = next->IsVirtualRoot();
    if (virtualNow)
        return !wasVirtual || visibleChanged;
    return wasVirtual;
}
