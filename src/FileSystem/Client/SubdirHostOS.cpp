#include "FileSystem/Client/SubdirHostOS.h"

#include <utility>

SubdirHostOS::SubdirHostOS(std::shared_ptr<HostOS> parent, std::string subdir)
    : m_parent(std::move(parent)), m_subdir(std::move(subdir))
{
}

std::string SubdirHostOS::JoinUnder(const std::string& subdir, const std::string& p)
{
    std::string joined = subdir;
    if (p.empty())
        return joined;
    if (p.front() != '/' && !subdir.empty() && subdir.back() != '/')
        joined += '/';
    joined += p;
    return joined;
}

std::vector<std::string> SubdirHostOS::TransformPaths(const std::vector<std::string>& paths) const
{
    std::vector<std::string> joined;
    joined.reserve(paths.size());
    for (const std::string& p : paths)
        joined.push_back(JoinUnder(m_subdir, p));
    return joined;
}

boost::filesystem::path SubdirHostOS::Under(const boost::filesystem::path& p) const
{
    return boost::filesystem::path(JoinUnder(m_subdir, p.string()));
}

void SubdirHostOS::OnMount(const boost::filesystem::path& mountPoint)
{
    m_parent->OnMount(mountPoint);
}

void SubdirHostOS::BeforeUnmount()
{
    m_parent->BeforeUnmount();
}

void SubdirHostOS::AfterUnmount()
{
    m_parent->AfterUnmount();
}

void SubdirHostOS::OnEntryAdded(const boost::filesystem::path& path)
{
    m_parent->OnEntryAdded(Under(path));
}

void SubdirHostOS::OnEntryRemoved(const boost::filesystem::path& path)
{
    m_parent->OnEntryRemoved(Under(path));
}

void SubdirHostOS::OnEntryModified(const boost::filesystem::path& path)
{
    m_parent->OnEntryModified(Under(path));
}

void SubdirHostOS::OnAttributesChanged(const boost::filesystem::path& path, const FileId& id, const std::string&)
{
    m_parent->OnAttributesChanged(Under(path), id, std::string());
}

void SubdirHostOS::OnFileSystemChanged(const std::vector<std::string>& oldPaths,
                                       const std::vector<std::string>& newPaths)
{
    std::vector<std::string> before = TransformPaths(oldPaths);
    std::vector<std::string> after = TransformPaths(newPaths);
    m_parent->OnFileSystemChanged(before, after);
}

void SubdirHostOS::OnUserSharesChanged(const std::vector<ShareAccess>& visibleShares, bool isVirtualRoot)
{
    m_parent->OnUserSharesChanged(visibleShares, isVirtualRoot);
}

void SubdirHostOS::OnCacheEnabled(bool enabled)
{
    m_parent->OnCacheEnabled(enabled);
}

void SubdirHostOS::OnFileInvalidated(const FileId& file)
{
    m_parent->OnFileInvalidated(file);
}

void SubdirHostOS::OnHubConnectionChanged(bool connected)
{
    m_parent->OnHubConnectionChanged(connected);
}

void SubdirHostOS::OnObjectStoreConnectionChanged(bool connected)
{
    m_parent->OnObjectStoreConnectionChanged(connected);
}

void SubdirHostOS::OnStaleMetadataDropped()
{
    m_parent->OnStaleMetadataDropped();
}

void SubdirHostOS::OnAllMetadataDropped()
{
    m_parent->OnAllMetadataDropped();
}
