#include "Common/Path/FsUtils.h"

#include <boost/algorithm/string/predicate.hpp>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/PathIComparator.h"
#include "Common/Path/PathUtils.h"

namespace FsUtils
{

bool IsRootId(const FileId& id)
{
    return id == FsConstants::GetRootId();
}

bool IsSnapshotRootId(const FileId& id)
{
    return id == FsConstants::GetSnapshotRootId();
}

bool IsAuditRootId(const FileId& id)
{
    return id == FsConstants::GetAuditDirId();
}

bool IsRootPath(const boost::filesystem::path& p)
{
    return p.empty() || p.string() == "/";
}

bool IsSamePath(const boost::filesystem::path& a, const boost::filesystem::path& b)
{
    return boost::algorithm::iequals(a.string(), b.string());
}

boost::filesystem::path NormalizePath(const boost::filesystem::path& p)
{
    if (IsRootPath(p))
        return FsConstants::ROOT_PATH;

    std::string text = p.lexically_normal().string();
    const std::string trailing = FsConstants::TRAILING_CURRENT_PATH;
    if (text.size() > 1 && boost::algorithm::ends_with(text, trailing))
        text.pop_back();
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    size_t leading = 0;
    while (leading < text.size() && text[leading] == '/')
        ++leading;
    text.erase(0, leading);
    if (text == ".")
        return FsConstants::ROOT_PATH;

    // Normalisation folds every ".." it can; one that is left leads above the root.
    if (text == ".." || boost::algorithm::starts_with(text, "../"))
        VELOR_THROW(InvalidArgumentException("Path leaves its root: "), p);
    return boost::filesystem::path(text);
}

bool PathStartsWith(const boost::filesystem::path& prefix, const boost::filesystem::path& path,
                    boost::filesystem::path* rest)
{
    return PathUtils::StartsWith<PathIComparator>(prefix, path, rest);
}

boost::filesystem::path PrependRootPoint(const std::string& rootPoint, const boost::filesystem::path& p)
{
    if (rootPoint.empty())
        return p;
    return boost::filesystem::path(rootPoint) / p;
}

boost::filesystem::path StripRootPoint(const std::string& rootPoint, const boost::filesystem::path& p)
{
    if (rootPoint.empty())
        return p;
    boost::filesystem::path rest;
    if (!PathStartsWith(rootPoint, p, &rest))
        VELOR_THROW(InvalidArgumentException("Invalid argument"), rootPoint, p);
    return rest;
}

} // namespace FsUtils
