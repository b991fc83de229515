#include "Audit/Utils/AccessCommon.h"

#include "Audit/Utils/AuditDir.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

namespace
{
// The rule of every type but 7 and 8, over the two tests of the entry.
template <class IsDir, class IsInside>
bool IsRefused(AuditRestrictType type, bool isAdmin, const IsDir& isDir, const IsInside& isInside)
{
    switch (type)
    {
    case AuditRestrictType::CreateOrOpen:
    case AuditRestrictType::ModifyAttributes:
    case AuditRestrictType::DirectLink:
    case AuditRestrictType::PreHydrate:
        return isInside();
    case AuditRestrictType::Read:
    case AuditRestrictType::ReadAttributes:
    case AuditRestrictType::Pin:
        return !isAdmin && isInside();
    case AuditRestrictType::Delete:
        return isAdmin ? isDir() : isInside();
    case AuditRestrictType::Move:
    case AuditRestrictType::Link:
        break;
    }
    return false;
}

[[noreturn]] void Refuse(const boost::filesystem::path& path)
{
    VELOR_THROW(AuthorizationException("Authorization exception."), path);
}
} // namespace

void CheckAuditDirAccess(AuditRestrictType type, bool isAdmin, const boost::filesystem::path& entryPath,
                         const std::optional<boost::filesystem::path>& targetPath)
{
    if (type == AuditRestrictType::Move || type == AuditRestrictType::Link)
    {
        if (IsInsideAuditDir(entryPath))
            Refuse(entryPath);
        if (targetPath && IsInsideAuditDir(*targetPath))
            Refuse(*targetPath);
        return;
    }
    if (IsRefused(
            type, isAdmin, [&] { return IsAuditDir(entryPath); }, [&] { return IsInsideAuditDir(entryPath); }))
        Refuse(entryPath);
}

void CheckAuditDirAccessById(std::optional<bool> isInside, AuditRestrictType type, bool isAdmin, const FileId& id)
{
    if (type == AuditRestrictType::Move || type == AuditRestrictType::Link)
        VELOR_THROW(NotImplementedException("This operation is not implemented."), id);
    if (IsRefused(
            type, isAdmin, [&] { return IsAuditDirById(id); }, [&] { return isInside.value_or(false); }))
        VELOR_THROW(AuthorizationException("Authorization exception."), id);
}
