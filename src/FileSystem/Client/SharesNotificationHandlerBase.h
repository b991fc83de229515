#pragma once
// SharesNotificationHandlerBase: keeps the user's view current when the share list changes or a shared
// folder is moved or deleted elsewhere. The file system actor holds one, chosen by format:
//
//   V4::SharesNotificationHandler   formats V4 and older (shortcuts under a virtual root); compares the
//                                   top-level names of the root point before and after
//   SharesNotificationHandler       formats V6 and later (full paths); compares the unique parent paths of
//                                   the shares below the root point
//
// A change goes through the handler's SharesNotificationScheduler (bursts collapse, one run at a time);
// each applied list resets the path manager, tells the pinning manager, and tells the host when the visible
// namespace changed. Used from the file system actor's execution only.

#include <vector>

#include "Common/FileId/FileId.h"
#include "Metadata/FsNotification.h"
#include "Metadata/ShareAccess.h"

class SharesNotificationHandlerBase
{
public:
    virtual ~SharesNotificationHandlerBase() = default;
    // Whether the actor should hand this remote notification to the handler (a share moved or deleted).
    virtual bool CanProcessNotification(const FsNotification* notification) const = 0;
    virtual void OnRemoteUpdatesShareMoved(const FileId& entry, const FileId& newParent, const FileId& oldParent) = 0;
    virtual void OnRemoteUpdatesShareDeleted(const FileId& entry) = 0;
    virtual void OnSharesChanged(const std::vector<ShareAccess>& shares) = 0;
};
