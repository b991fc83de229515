#pragma once
// V4::SharesNotificationHandler: share changes of formats V4 and older, whose virtual root lists the
// shares as shortcuts. The host hears of a change as the names under the root point before and after (read
// through the file system's directory listing); a moved share matters only when it moves between a parent
// the user reaches through other shares and one the user does not (the root counting as unreachable),
// which makes the top-level shares change. Contract as SharesNotificationHandlerBase.

#include <string>

#include "Common/Logger/Logger.h"
#include "FileSystem/Client/SharesNotificationHandlerBase.h"
#include "FileSystem/Client/SharesNotificationScheduler.h"

class FileSystem;
class HostOS;
class PathManagerBase;
class PinningManagerBase;
class ResumableActor;
struct MountOptions;

namespace V4
{
class SharesNotificationHandler : public SharesNotificationHandlerBase, public SharesNotificationScheduable
{
public:
    SharesNotificationHandler(ResumableActor* owner, PathManagerBase* paths, PinningManagerBase* pinning, HostOS* host,
                              FileSystem* fileSystem, const MountOptions* mountOptions);

    bool CanProcessNotification(const FsNotification* notification) const override;
    void OnRemoteUpdatesShareMoved(const FileId& entry, const FileId& newParent, const FileId& oldParent) override;
    void OnRemoteUpdatesShareDeleted(const FileId& entry) override;
    void OnSharesChanged(const std::vector<ShareAccess>& shares) override;

    void ProcessScheduledShares(const std::vector<ShareAccess>& shares) override;
    void ProcessScheduledReset() override;

private:
    void DoProcessScheduledShares(const std::vector<ShareAccess>& shares);
    std::vector<std::string> ListRoot() const;
    // Not the root, and the path manager finds it; any error counts as unreachable and is logged.
    bool IsReachable(const FileId& parent) const;

    PathManagerBase* m_paths;
    PinningManagerBase* m_pinning;
    HostOS* m_host;
    FileSystem* m_fileSystem;
    const MountOptions* m_mountOptions;
    SharesNotificationScheduler m_scheduler;
    Logger m_logger;
};
} // namespace V4
