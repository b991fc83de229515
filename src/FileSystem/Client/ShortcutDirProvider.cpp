#include "FileSystem/Client/ShortcutDirProvider.h"

#include "Common/Encoding/Utf8.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"

bool ShortcutDirProvider::IsVirtualDir(const FileId& id) const
{
    return m_virtualRoot && FsUtils::IsRootId(id);
}

bool ShortcutDirProvider::TryGetEntryInfo(const FileId& id, FileId* parent, std::string* name) const
{
    if (!m_virtualRoot)
        return false;
    for (const ShareAccess& share : *m_visibleShares)
    {
        if (share.root != id)
            continue;
        if (parent)
            *parent = FsConstants::GetRootId();
        if (name)
            *name = share.name.value_or(std::string());
        return true;
    }
    return false;
}

bool ShortcutDirProvider::TryGetChildEntryKey(const FileId&, const std::string& name, std::string* foundName,
                                              EntryKey* key) const
{
    const std::string asked = ToLower(name);
    for (const ShareAccess& share : m_shares)
    {
        const std::string shareName = share.name.value_or(std::string());
        if (!NamesMatch(asked, shareName))
            continue;
        key->type = FsEntry::Dir;
        key->fileId = share.root;
        key->linkId = LinkId(share.root);
        key->shared = true;
        key->key = share.access.fwdKey;
        if (foundName)
            *foundName = shareName;
        return true;
    }
    return false;
}

void ShortcutDirProvider::VisitChildren(const FileId& dir, const Visitor& visitor) const
{
    if (!FsUtils::IsRootId(dir))
        return;
    // Our own reference: a rebuild that replaces the list leaves this walk on the list it started with.
    const std::shared_ptr<const std::vector<ShareAccess>> visible = m_visibleShares;
    for (const ShareAccess& share : *visible)
        if (visitor(share.name.value_or(std::string()), LinkId(share.root), share.root) == VisitCondition::Stop)
            return;
}

void ShortcutDirProvider::BuildVirtualTree()
{
    m_visibleShares = std::make_shared<const std::vector<ShareAccess>>(RemoveNestedShares(m_shares));
}
