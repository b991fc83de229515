#include "FileSystem/Client/Unix/UnixFsPlatformHelper.h"

using UnixPermissions::Owner;

void UnixFsPlatformHelper::GetUnixPermissions(FsEntry* entry)
{
    const Owner owner = m_permissions.GetOwner(entry->linkId, entry->id);
    entry->unixUid = owner.uid;
    entry->unixGid = owner.gid;
    entry->unixMode = m_permissions.GetMode(entry->linkId, entry->id, entry->type);
}
