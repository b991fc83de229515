#pragma once
// MetadataObserver: told of each change of an entry's metadata (created, moved, deleted, changed), as the
// file system actor turns it into notifications for the host. Called directly, on the actor's execution;
// takes ownership of the notification.

#include <memory>

#include "Metadata/FsNotification.h"

class MetadataObserver
{
public:
    virtual ~MetadataObserver() = default;
    virtual void OnMetadataChanged(std::unique_ptr<FsNotification> notification) = 0;
};
