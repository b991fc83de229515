#include "FileSystem/Client/Unix/UnixFsPlatformHelper.h"

#include "Common/Profile/ProfileScope.h"

using UnixPermissions::Owner;

void UnixFsPlatformHelper::GetUnixPermissions(FsEntry* entry)
{
    // Runs for every entry the file system returns: two attribute reads, timed when profiling is on.
    VELOR_PROFILE_FUNCTION();
    const Owner owner = m_permissions.GetOwner(entry->linkId, entry->id);
    entry->unixUid = owner.uid;
    entry->unixGid = owner.gid;
    entry->unixMode = m_permissions.GetMode(entry->linkId, entry->id, entry->type);
}
