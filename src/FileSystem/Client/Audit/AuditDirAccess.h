#pragma once
// The audit-directory check of an entry named by its link id (AuditRestrictType rules in
// Audit/Utils/AccessCommon.h): the file system actor's access data of the entry (FileSystemControl::
// GetAccessData of the file id with the link id's version, at priority 0) says whether it lies inside the
// audit directory. The question is asked first, so even the types without a rule by id (7 and 8, which
// then throw NotImplementedException "This operation is not implemented.") cost one call. Awaits inside a
// resumable actor and blocks elsewhere; the actor's failures reach the caller unchanged.

#include "Actors/ActorRefBase.h"
#include "Audit/Utils/AccessCommon.h"
#include "Common/FileId/LinkId.h"

void AwaitCheckAuditDirAccessById(const ActorRef& fileSystem, AuditRestrictType type, bool isAdmin, const LinkId& link);
