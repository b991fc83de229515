#include "FileSystem/Client/Audit/AuditShare.h"

#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"

namespace
{
const ShareAccess::PrincipalPermissions AUDIT_DIR_PERMISSIONS{{}, Permissions{Permission::Full}};

bool IsAuditShare(const ShareAccess& share)
{
    return FsUtils::IsAuditRootId(share.root) && share.principals.size() == 1 &&
           share.principals.front() == AUDIT_DIR_PERMISSIONS;
}
} // namespace

std::vector<ShareAccess> AddAuditShare(VolmarkVersion version, const Logger* logger, const AuditDirCryptoKeys& keys,
                                       const std::vector<ShareAccess>& shares)
{
    for (const ShareAccess& share : shares)
    {
        if (IsAuditShare(share))
        {
            if (logger)
                LOG_DEBUG(*logger, "Audit directory is already present as a share");
            return shares;
        }
    }
    if (!keys.IsSet())
    {
        if (logger)
            LOG_DEBUG(*logger, "Missing audit crypto keys on shares update");
        return shares;
    }
    std::vector<ShareAccess> result = shares;
    ShareAccess audit;
    audit.root = FsConstants::GetAuditDirId();
    audit.principals = {AUDIT_DIR_PERMISSIONS};
    if (version < VolmarkV6)
        audit.name = AuditDir::NAME;
    audit.access.fwdKey = keys.key;
    audit.access.bwdKey = keys.secondKey;
    audit.access.permissions = Permissions{Permission::Full};
    result.push_back(std::move(audit));
    if (logger)
        LOG_DEBUG(*logger, "Added audit share.");
    return result;
}
