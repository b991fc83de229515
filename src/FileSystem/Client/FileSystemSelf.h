#pragma once
// FileSystemSelf: messages the file system actor sends to itself, so that work a callback starts runs later
// as a request of its own rather than inside the callback. The operations keep their order: it is the
// order of the interface's slots.

#include "Common/FileId/FileId.h"
#include "Metadata/FileSystemManagerBase.h"
#include "Metadata/FsNotification.h"

class FileSystemSelf
{
public:
    virtual ~FileSystemSelf() = default;
    virtual void OnFsEntryMoved(const FileSystemManagerBase::MoveEntryParams& params) = 0;
    virtual void OnFsEntryDeleted(const FileId& id) = 0;
    virtual void PinningRemoteUpdateHandler(const FileId& id, FsNotificationType type) = 0;
    virtual void OnRemoteUpdatesShareMoved(const FileId& share, const FileId& sourceParent,
                                           const FileId& destinationParent) = 0;
    virtual void OnRemoteUpdatesShareDeleted(const FileId& share) = 0;
    virtual void InvalidatePathCache() = 0;
};
