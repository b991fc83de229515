#include "FileSystem/Client/FullPathDirProvider.h"

#include "Common/Encoding/Utf8.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"

FullPathDirProvider::FullPathDirProvider(FileSystemManagerBase* manager, const std::vector<ShareAccess>& shares)
    : DirProvider(manager, shares), m_logger("FileSystem.DirProvider")
{
    m_cache.max_load_factor(1.0f);
}

bool FullPathDirProvider::IsVirtualDir(const FileId& id) const
{
    if (!m_virtualRoot)
        return false;
    if (FsUtils::IsRootId(id))
        return true;
    auto found = m_cache.find(id);
    return found != m_cache.end() && !found->second.key.shared;
}

bool FullPathDirProvider::TryGetEntryInfo(const FileId& id, FileId* parent, std::string* name) const
{
    auto found = m_cache.find(id);
    if (found == m_cache.end())
        return false;
    if (parent)
        *parent = found->second.parent;
    if (name)
        *name = found->second.name;
    return true;
}

bool FullPathDirProvider::TryGetChildEntryKey(const FileId& parent, const std::string& name, std::string* foundName,
                                              EntryKey* key) const
{
    auto dir = m_cache.find(parent);
    if (dir == m_cache.end())
        return false;
    const std::string asked = ToLower(name);
    for (const auto& [childId, childName] : dir->second.children)
    {
        if (!NamesMatch(asked, childName))
            continue;
        auto child = m_cache.find(childId);
        key->type = FsEntry::Dir;
        key->linkId = LinkId(childId);
        key->fileId = child != m_cache.end() ? child->second.key.fileId : childId;
        key->shared = true;
        key->key = SecureString();
        if (foundName)
            *foundName = childName;
        return true;
    }
    return false;
}

void FullPathDirProvider::VisitChildren(const FileId& dir, const Visitor& visitor) const
{
    auto found = m_cache.find(dir);
    if (found == m_cache.end())
        return;
    for (const auto& [childId, childName] : found->second.children)
    {
        auto child = m_cache.find(childId);
        const FileId file = child != m_cache.end() ? child->second.key.fileId : childId;
        if (visitor(childName, LinkId(childId), file) == VisitCondition::Stop)
            return;
    }
}

FullPathDirProvider::SharePath& FullPathDirProvider::Put(const FileId& id, const std::string& name,
                                                         const FileId& parent, bool shared)
{
    SharePath& node = m_cache[id];
    node.key.key = SecureString();
    node.key.linkId = LinkId(id);
    node.key.fileId = FsGetFileId(parent, name, id);
    node.key.type = FsEntry::Dir;
    node.key.shared = shared;
    node.name = name;
    node.parent = parent;
    return node;
}

void FullPathDirProvider::BuildVirtualTree()
{
    DetermineRootType(m_shares);
    m_cache.clear();
    m_visibleShares = std::make_shared<const std::vector<ShareAccess>>(RemoveNestedShares(m_shares));
    if (!m_virtualRoot)
        return;

    const FileId rootId = FsConstants::GetRootId();
    SharePath& root = m_cache[rootId];
    root = SharePath();
    root.key.linkId = LinkId(rootId);
    root.key.fileId = rootId;
    root.key.type = FsEntry::Dir;

    for (const ShareAccess& share : *m_visibleShares)
    {
        FileId parent;
        std::string name;
        if (!FsGetEntryInfo(share.root, FsEntryHints{}, &parent, &name))
        {
            LOG_ERROR(m_logger, "Could not get info for shared directory ", share.root,
                      ". Virtual tree might not be fully constructed.");
            continue;
        }
        Put(share.root, name, parent, true);

        FileId child = share.root;
        std::string childName = name;
        FileId childParent = parent;
        while (true)
        {
            auto above = m_cache.find(childParent);
            if (above != m_cache.end())
            {
                above->second.children.emplace_back(child, childName);
                break;
            }
            FileId grandParent;
            std::string parentName;
            FsEntryHints hints;
            hints.cachedChild = child;
            if (!FsGetEntryInfo(childParent, hints, &grandParent, &parentName))
                break;
            SharePath& node = Put(childParent, parentName, grandParent, false);
            node.children.emplace_back(child, childName);
            child = childParent;
            childName = parentName;
            childParent = grandParent;
        }
    }
}
