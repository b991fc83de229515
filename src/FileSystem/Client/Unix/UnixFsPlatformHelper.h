#pragma once
// UnixFsPlatformHelper: the platform helper of Unix hosts: entries carry the Unix mode and owner that
// UnixPermissionsHelper keeps; no Windows attributes. Borrows the attribute manager.

#include "FileSystem/Client/Unix/FsPlatformHelperBase.h"
#include "FileSystem/Client/Unix/UnixPermissionsHelper.h"

class UnixFsPlatformHelper : public FsPlatformHelperBase
{
public:
    explicit UnixFsPlatformHelper(FileAttributeManager* attributes) : m_permissions(attributes) {}

    void GetUnixPermissions(FsEntry* entry) override;
    void SetUnixMode(const LinkId& link, const FileId& file, FsEntry::Type kind, uint32_t mode) override
    {
        m_permissions.SetMode(link, file, kind, mode);
    }
    void SetUnixOwner(const LinkId& link, const FileId& file, const UnixPermissions::Owner& owner) override
    {
        m_permissions.SetOwner(link, file, owner);
    }

private:
    UnixPermissionsHelper m_permissions;
};
