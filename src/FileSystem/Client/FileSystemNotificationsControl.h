#pragma once
// FileSystemNotificationsControl: the throttled change notifications to the host come back to the file
// system actor through this interface, one notification a message; the actor turns it into host calls.

#include <memory>

#include "Metadata/FsNotification.h"

class FileSystemNotificationsControl
{
public:
    // Takes ownership of the notification.
    virtual void ProcessFileNotification(std::unique_ptr<FsNotification> notification) = 0;
    virtual ~FileSystemNotificationsControl() = default;
};
