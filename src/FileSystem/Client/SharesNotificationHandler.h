#pragma once
// SharesNotificationHandler: share changes of formats V6 and later (full-path virtual root). The host hears
// of a change as the unique parent paths of the shares below the root point, before and after (a share at
// a/b gives a and a/b; with root point a, a share at a/b/c gives b and b/c). A moved share always tells the
// host, with the leading parts of its path before (deepest first) and after the reset. Contract as
// SharesNotificationHandlerBase.

#include <string>

#include "FileSystem/Client/SharesNotificationHandlerBase.h"
#include "FileSystem/Client/SharesNotificationScheduler.h"

class HostOS;
class PathManagerBase;
class PinningManagerBase;
class ResumableActor;
struct MountOptions;

class SharesNotificationHandler : public SharesNotificationHandlerBase, public SharesNotificationScheduable
{
public:
    SharesNotificationHandler(ResumableActor* owner, PathManagerBase* paths, PinningManagerBase* pinning, HostOS* host,
                              const MountOptions* mountOptions);

    bool CanProcessNotification(const FsNotification* notification) const override;
    void OnRemoteUpdatesShareMoved(const FileId& entry, const FileId& newParent, const FileId& oldParent) override;
    void OnRemoteUpdatesShareDeleted(const FileId& entry) override;
    void OnSharesChanged(const std::vector<ShareAccess>& shares) override;

    void ProcessScheduledShares(const std::vector<ShareAccess>& shares) override;
    void ProcessScheduledReset() override;

    // The leading parts of every share's path below the root point, ascending, each once; a share whose
    // path cannot be had is left out.
    std::vector<std::string> GetAllUniqueParentPaths(const std::vector<ShareAccess>& shares) const;

private:
    void DoProcessSharesChange(const std::vector<ShareAccess>& shares);

    PathManagerBase* m_paths;
    PinningManagerBase* m_pinning;
    HostOS* m_host;
    SharesNotificationScheduler m_scheduler;
    const MountOptions* m_mountOptions;
};
