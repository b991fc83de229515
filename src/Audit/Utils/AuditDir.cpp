#include "Audit/Utils/AuditDir.h"

#include <string>

#include <boost/algorithm/string/predicate.hpp>

#include "Common/FileSystem/FsEntryUtils.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"

namespace
{
// The lexical normal form without leading or trailing separators; "" for the root.
std::string NormalForm(const boost::filesystem::path& path)
{
    std::string text = path.lexically_normal().generic_string();
    if (text.size() >= 2 && boost::algorithm::ends_with(text, "/."))
        text.resize(text.size() - 2);
    size_t begin = text.find_first_not_of('/');
    if (begin == std::string::npos)
        return {};
    size_t end = text.find_last_not_of('/');
    text = text.substr(begin, end - begin + 1);
    return text == "." ? std::string() : text;
}

bool IsAuditName(const std::string& component)
{
    return boost::algorithm::iequals(component, AUDIT_DIR_NAME);
}
} // namespace

bool IsAuditDir(const boost::filesystem::path& path)
{
    return IsAuditName(NormalForm(path));
}

bool IsInsideAuditDir(const boost::filesystem::path& path)
{
    const std::string normal = NormalForm(path);
    return IsAuditName(normal.substr(0, normal.find('/')));
}

bool IsAuditDirById(const FileId& id)
{
    return FsUtils::IsAuditRootId(id);
}

void FilterOutAuditEntries(std::vector<FsEntry>* entries)
{
    FsEntryUtils::FilterOutEntries(*entries, FsConstants::GetAuditDirId());
}
