#pragma once
// The rules that keep the file system facade's callers away from the audit directory (Audit/Utils/AuditDir.h).
// Each facade operation passes its restrict type and whether the caller administers the volmark; a refusal
// throws AuthorizationException "Authorization exception." and changes nothing. "Inside" means the audit
// directory itself or anything below it.
//
//   type                   operations                                         others            administrator
//   0 CreateOrOpen         create, open, create a directory or external file  refused inside    refused inside
//   1 Read                 get an entry, list, exists, emptiness, open to read refused inside    allowed
//   2 ReadAttributes       list and get extended attributes                    refused inside    allowed
//   3 ModifyAttributes     set/remove attributes, owner, mode, length, times   refused inside    refused inside
//   4 DirectLink           make a direct link                                  refused inside    refused inside
//   5 Pin                  pin, unpin, ask whether pinned                      refused inside    allowed
//   6 PreHydrate           pre-hydrate                                         refused inside    refused inside
//   7 Move                 move: the source or the target inside               refused           refused
//   8 Link                 symbolic and hard links: either path inside         refused           refused
//   9 Delete               delete a file or directory, validate a delete       refused inside    refused for the
//                                                                                                 directory itself
//   above 9                never refused
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"

enum class AuditRestrictType : uint8_t
{
    CreateOrOpen = 0,
    Read = 1,
    ReadAttributes = 2,
    ModifyAttributes = 3,
    DirectLink = 4,
    Pin = 5,
    PreHydrate = 6,
    Move = 7,
    Link = 8,
    Delete = 9,
};

// By path: types 7 and 8 look at both paths (the second when given), every other type at the first only.
void CheckAuditDirAccess(AuditRestrictType type, bool isAdmin, const boost::filesystem::path& entryPath,
                         const std::optional<boost::filesystem::path>& targetPath = std::nullopt);

// By id, for a caller that learned from the file system whether the entry lies inside (absent: not
// inside). Types 7 and 8 have no rule by id: NotImplementedException "This operation is not implemented.".
void CheckAuditDirAccessById(std::optional<bool> isInside, AuditRestrictType type, bool isAdmin, const FileId& id);
