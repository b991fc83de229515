#pragma once
// FileSystemNotificationsBase: the fan-out of the file system's metadata changes to the host. Changes are
// queued (while enabled) and come back to the file system actor one at a time as
// FileSystemNotificationsControl::ProcessFileNotification, which hands them here to be turned into host
// calls. Owned by the file system actor (made by its component factory in its start) and called from its
// execution.
//
//   OnMetadataChanged(n)        queue the change when enabled, drop it otherwise
//   ProcessFileNotification(n)  the host calls of one queued change
//   SetEnabled / IsEnabled      on while the volmark is mounted
//   Stop                        disable and discard what is queued

#include <memory>

#include "FileSystem/Client/FsNotificationsPerf.h"
#include "Metadata/FsNotification.h"

class FileSystemNotificationsBase
{
public:
    virtual ~FileSystemNotificationsBase() = default;
    virtual void OnMetadataChanged(std::unique_ptr<FsNotification> notification) = 0;
    virtual void ProcessFileNotification(std::unique_ptr<FsNotification> notification) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() const = 0;
    virtual void Stop() = 0;
    virtual FsNotificationsPerf GetPerformance() const = 0;
};
