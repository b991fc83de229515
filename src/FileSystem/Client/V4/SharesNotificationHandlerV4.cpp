#include "FileSystem/Client/V4/SharesNotificationHandlerV4.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/HostOS.h"
#include "FileSystem/Client/MountOptions.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "FileSystem/PreHydration/PinningManagerBase.h"

namespace V4
{
SharesNotificationHandler::SharesNotificationHandler(ResumableActor* owner, PathManagerBase* paths,
                                                     PinningManagerBase* pinning, HostOS* host, FileSystem* fileSystem,
                                                     const MountOptions* mountOptions)
    : m_paths(paths), m_pinning(pinning), m_host(host), m_fileSystem(fileSystem), m_mountOptions(mountOptions),
      m_scheduler(owner, this), m_logger("FileSystem.Shares")
{
}

bool SharesNotificationHandler::CanProcessNotification(const FsNotification* notification) const
{
    return m_paths->IsVirtualRoot() &&
           (notification->type == FsNotificationType::PathMoved || notification->type == FsNotificationType::PathDel);
}

void SharesNotificationHandler::OnSharesChanged(const std::vector<ShareAccess>& shares)
{
    m_scheduler.ScheduleSharesUpdate(shares);
}

void SharesNotificationHandler::OnRemoteUpdatesShareDeleted(const FileId&)
{
    m_scheduler.ScheduleSharesRefresh();
}

bool SharesNotificationHandler::IsReachable(const FileId& parent) const
{
    try
    {
        if (FsUtils::IsRootId(parent))
            return false;
        m_paths->GetEntryById(parent);
        return true;
    }
    catch (const InternalErrorException& e)
    {
        LOG_ERROR(m_logger, "InternalErrorException: ", GetExceptionInnerWhat(e));
        LOG_DEBUG(m_logger, "*** ", GetExceptionInnerWhat(e));
    }
    catch (const std::exception& e)
    {
        LOG_DEBUG(m_logger, "*** ", GetExceptionInnerWhat(e));
    }
    return false;
}

void SharesNotificationHandler::OnRemoteUpdatesShareMoved(const FileId&, const FileId& newParent,
                                                          const FileId& oldParent)
{
    if (newParent == oldParent)
        return;
    if (IsReachable(oldParent) != IsReachable(newParent))
        m_scheduler.ScheduleSharesRefresh();
}

void SharesNotificationHandler::ProcessScheduledShares(const std::vector<ShareAccess>& shares)
{
    DoProcessScheduledShares(shares);
}

void SharesNotificationHandler::ProcessScheduledReset()
{
    DoProcessScheduledShares(m_paths->GetShares());
}

std::vector<std::string> SharesNotificationHandler::ListRoot() const
{
    const std::string rootPoint = m_mountOptions ? m_mountOptions->rootPoint : std::string();
    std::vector<std::string> names;
    for (const FsEntry& entry : m_fileSystem->ReadDir(FsUtils::PrependRootPoint(rootPoint, FsConstants::ROOT_PATH)))
        names.push_back(entry.name);
    return names;
}

void SharesNotificationHandler::DoProcessScheduledShares(const std::vector<ShareAccess>& shares)
{
    const std::vector<std::string> before = ListRoot();
    const bool changed = m_paths->ResetShares(shares);
    m_pinning->OnAccessChanged();
    if (!changed)
        return;
    m_host->OnFileSystemChanged(before, ListRoot());
    m_host->OnUserSharesChanged(m_paths->GetVisibleShares(), m_paths->IsVirtualRoot());
}
} // namespace V4
