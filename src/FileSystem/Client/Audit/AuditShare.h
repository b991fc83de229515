#pragma once
// AddAuditShare: the share list of the logged-in user with the audit directory appended as a share of its
// own (reserved id, the nil principal with full permission, the audit keys, the name ".velor_audit" only
// below V6), so every user reaches the directory whatever their own shares. The list comes back unchanged
// when it already holds that share (same id, exactly the nil principal with full only) or when the keys
// are not set. A pure function; debug lines on `logger` when given.

#include <vector>

#include "Common/Logger/Logger.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "FileSystem/Client/Audit/AuditDirCryptoKeys.h"
#include "Metadata/ShareAccess.h"

std::vector<ShareAccess> AddAuditShare(VolmarkVersion version, const Logger* logger, const AuditDirCryptoKeys& keys,
                                       const std::vector<ShareAccess>& shares);
