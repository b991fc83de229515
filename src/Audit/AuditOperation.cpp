#include "Audit/AuditOperation.h"

namespace
{
boost::filesystem::path Rooted(const boost::filesystem::path& path)
{
    return path.has_root_directory() ? path : boost::filesystem::path("/") / path;
}
} // namespace

AuditOperation::AuditOperation(Type type_, const FileId& id_, const boost::filesystem::path& path_,
                               const std::optional<boost::filesystem::path>& target_)
    : type(type_), id(id_), path(Rooted(path_))
{
    if (target_)
        target = Rooted(*target_);
}

std::string ToString(AuditOperation::Type type)
{
    static const char* const NAMES[] = {"FileCreate",
                                        "FileDelete",
                                        "FileRead",
                                        "FileWritten",
                                        "DirectoryCreate",
                                        "DirectoryDelete",
                                        "Move",
                                        "SymlinkCreate",
                                        "ExtendedAttributeSet",
                                        "ExtendedAttributeDelete",
                                        "Pin",
                                        "Unpin",
                                        "PreHydrate"};
    return type < std::size(NAMES) ? NAMES[type] : "Unknown";
}
