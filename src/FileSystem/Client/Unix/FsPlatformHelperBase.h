#pragma once
// FsPlatformHelperBase: the platform face of the file system actor: fills the host system's permissions of
// the entries it returns and serves the change-mode and change-owner requests. Runs on the actor; errors
// of the attribute store reach the caller unchanged.

#include <cstdint>

#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/FileSystem/FsEntry.h"
#include "FileSystem/Client/Unix/UnixOwner.h"

class FsPlatformHelperBase
{
public:
    virtual ~FsPlatformHelperBase() = default;
    // Sets the entry's Unix owner and mode from its link id, file id and kind.
    virtual void GetUnixPermissions(FsEntry* entry) = 0;
    // The entry's kind gives a mode without file-type bits its kind's bits.
    virtual void SetUnixMode(const LinkId& link, const FileId& file, FsEntry::Type kind, uint32_t mode) = 0;
    virtual void SetUnixOwner(const LinkId& link, const FileId& file, const UnixPermissions::Owner& owner) = 0;
    // Nothing on this platform.
    virtual void GetWindowsAttributes(FsEntry*) {}
};
