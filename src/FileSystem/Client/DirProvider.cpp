#include "FileSystem/Client/DirProvider.h"

#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsUtils.h"
#include "Crypto/CryptoException.h"

DirProvider::DirProvider(FileSystemManagerBase* manager, const std::vector<ShareAccess>& shares)
    : m_shares(shares), m_visibleShares(std::make_shared<const std::vector<ShareAccess>>()), m_manager(manager)
{
    DetermineRootType(m_shares);
}

bool DirProvider::IsShare(const FileId& id) const
{
    for (const ShareAccess& share : m_shares)
        if (share.root == id)
            return true;
    return false;
}

void DirProvider::DetermineRootType(const std::vector<ShareAccess>& shares)
{
    m_virtualRoot = true;
    for (const ShareAccess& share : shares)
        if (FsUtils::IsRootId(share.root))
            m_virtualRoot = false;
}

bool DirProvider::FsGetEntryInfo(const FileId& id, const FsEntryHints& hints, FileId* parent, std::string* name) const
{
    try
    {
        return m_manager->TryGetEntryInfo(id, hints, parent, name);
    }
    catch (const CryptoException&)
    {
        return false;
    }
    catch (const AuthorizationException&)
    {
        return false;
    }
}

FileId DirProvider::FsGetFileId(const FileId& parent, const std::string& name, const FileId& link) const
{
    std::string stored;
    LinkId foundLink;
    FileId file;
    try
    {
        if (m_manager->TryGetEntryInfoByName(LinkId(parent), name, &stored, &foundLink, &file, nullptr, nullptr) &&
            foundLink == LinkId(link))
            return file;
    }
    catch (const CryptoException&)
    {
    }
    catch (const AuthorizationException&)
    {
    }
    // The parent is not readable (a virtual directory above a share): the link's own records name the file.
    FileId linked;
    if (m_manager->TryGetLinkedFileId(LinkId(link), &linked))
        return linked;
    return link;
}

std::vector<ShareAccess> DirProvider::RemoveNestedShares(const std::vector<ShareAccess>& shares) const
{
    std::vector<ShareAccess> kept;
    for (const ShareAccess& share : shares)
    {
        bool nested = false;
        try
        {
            nested = m_manager->HasAccessToParent(share.root);
        }
        catch (const CryptoException&)
        {
        }
        catch (const AuthorizationException&)
        {
        }
        if (!nested)
            kept.push_back(share);
    }
    return kept;
}

bool DirProvider::NamesMatch(const std::string& lowerAsked, const std::string& name)
{
    return ToLower(name) == lowerAsked;
}
