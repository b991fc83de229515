#pragma once
// ShareAccess: one shared folder of the user and the rights in it, as the share list that the volmark crypto
// context starts from gives it:
//
//   root        FileId of the share root
//   principals  the permissions of each principal (16-byte id) in the share
//   name        optional share name
//   access      the root's forward key, optional backward key, the permissions, the audit flag (the entry is
//               the audit directory or lies below it) and a second flag set by the crypto chain's answers
//
// Keys are SecureStrings: copies and destruction wipe them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Common/FileId/FileId.h"
#include "Common/FileSystem/Permissions.h"
#include "Crypto/SecureString.h"

struct ShareAccess
{
    struct PrincipalPermissions
    {
        std::array<uint8_t, 16> principalId{};
        Permissions permissions;

        bool operator==(const PrincipalPermissions& other) const = default;
    };

    struct Access
    {
        SecureString fwdKey;
        std::optional<SecureString> bwdKey;
        Permissions permissions;
        bool inAuditTree = false;
        bool fromChain = false;
    };

    FileId root;
    std::vector<PrincipalPermissions> principals;
    std::optional<std::string> name;
    Access access;
};
