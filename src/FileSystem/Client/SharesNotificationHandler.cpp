#include "FileSystem/Client/SharesNotificationHandler.h"

#include <algorithm>
#include <set>

#include "Common/Path/FsUtils.h"
#include "Common/Path/PathUtils.h"
#include "FileSystem/Client/HostOS.h"
#include "FileSystem/Client/MountOptions.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "FileSystem/PreHydration/PinningManagerBase.h"

namespace
{
// The entry a path notification concerns.
bool NotifiedEntry(const FsNotification* notification, FileId* id)
{
    if (notification->type != FsNotificationType::PathMoved && notification->type != FsNotificationType::PathDel)
        return false;
    *id = static_cast<const LinkNotification*>(notification)->link.ToFileId();
    return true;
}

std::vector<std::string> LeadingParts(const boost::filesystem::path& path)
{
    std::vector<std::string> parts;
    for (const boost::filesystem::path& part : PathUtils::GetAllFullPaths(path))
        parts.push_back(part.string());
    return parts;
}
} // namespace

SharesNotificationHandler::SharesNotificationHandler(ResumableActor* owner, PathManagerBase* paths,
                                                     PinningManagerBase* pinning, HostOS* host,
                                                     const MountOptions* mountOptions)
    : m_paths(paths), m_pinning(pinning), m_host(host), m_scheduler(owner, this), m_mountOptions(mountOptions)
{
}

bool SharesNotificationHandler::CanProcessNotification(const FsNotification* notification) const
{
    FileId id;
    if (!m_paths->IsVirtualRoot() || !NotifiedEntry(notification, &id))
        return false;
    return m_paths->IsVirtualDir(id) || m_paths->IsShare(id);
}

void SharesNotificationHandler::OnSharesChanged(const std::vector<ShareAccess>& shares)
{
    m_scheduler.ScheduleSharesUpdate(shares);
}

void SharesNotificationHandler::OnRemoteUpdatesShareDeleted(const FileId&)
{
    m_scheduler.ScheduleSharesRefresh();
}

void SharesNotificationHandler::OnRemoteUpdatesShareMoved(const FileId& entry, const FileId&, const FileId&)
{
    std::vector<std::string> before = LeadingParts(m_paths->GetEntryFullPath(entry));
    std::reverse(before.begin(), before.end());
    m_scheduler.ScheduleSharesRefresh();
    m_scheduler.AwaitUpdatesProcessed();
    m_pinning->OnAccessChanged();
    const std::vector<std::string> after = LeadingParts(m_paths->GetEntryFullPath(entry));
    m_host->OnFileSystemChanged(before, after);
    m_host->OnUserSharesChanged(m_paths->GetVisibleShares(), m_paths->IsVirtualRoot());
}

void SharesNotificationHandler::ProcessScheduledShares(const std::vector<ShareAccess>& shares)
{
    DoProcessSharesChange(shares);
}

void SharesNotificationHandler::ProcessScheduledReset()
{
    DoProcessSharesChange(m_paths->GetShares());
}

std::vector<std::string>
SharesNotificationHandler::GetAllUniqueParentPaths(const std::vector<ShareAccess>& shares) const
{
    // The root point is compared in the relative form of the path manager's full paths.
    boost::filesystem::path rootPoint;
    if (m_mountOptions && !m_mountOptions->rootPoint.empty())
        rootPoint = FsUtils::NormalizePath(m_mountOptions->rootPoint);
    std::set<std::string> unique;
    for (const ShareAccess& share : shares)
    {
        boost::filesystem::path full;
        try
        {
            full = m_paths->GetEntryFullPath(share.root);
        }
        catch (...)
        {
            continue;
        }
        boost::filesystem::path rest;
        if (!FsUtils::PathStartsWith(rootPoint, full, &rest))
            continue;
        for (const std::string& part : LeadingParts(rest))
            unique.insert(part);
    }
    return {unique.begin(), unique.end()};
}

void SharesNotificationHandler::DoProcessSharesChange(const std::vector<ShareAccess>& shares)
{
    std::vector<std::string> before = GetAllUniqueParentPaths(m_paths->GetShares());
    std::reverse(before.begin(), before.end());
    const bool changed = m_paths->ResetShares(shares);
    m_pinning->OnAccessChanged();
    if (!changed)
        return;
    m_host->OnFileSystemChanged(before, GetAllUniqueParentPaths(shares));
    m_host->OnUserSharesChanged(m_paths->GetVisibleShares(), m_paths->IsVirtualRoot());
}
