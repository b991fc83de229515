#include "FileSystem/Client/Audit/AuditDirAccess.h"

#include "Actors/ExternCall.h"
#include "FileSystem/Client/FileSystemControl.h"

void AwaitCheckAuditDirAccessById(const ActorRef& fileSystem, AuditRestrictType type, bool isAdmin, const LinkId& link)
{
    const FileId id = link.ToFileId();
    const ShareAccess::Access access =
        SmartAwait(MessagePriority::Normal, fileSystem, &FileSystemControl::GetAccessData, id);
    CheckAuditDirAccessById(access.inAuditTree, type, isAdmin, id);
}
