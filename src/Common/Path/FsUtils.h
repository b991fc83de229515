#pragma once
// Rules for paths inside a volume. Letter case is kept but ignored in every comparison.
//
// Canonical form (NormalizePath): relative, no leading or trailing separator, no "." or ".." components;
// the root is the empty path. "/a/b/", "a/./b" and "a/b/c/.." all become "a/b". A path that climbs out of
// its root ("/..", "a/../..") has no canonical form and is refused.
//
// A mount root point is a text that prefixes volume paths as the host sees them; empty means none.

#include <string>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"

namespace FsUtils
{

bool IsRootId(const FileId& id);
bool IsSnapshotRootId(const FileId& id);
bool IsAuditRootId(const FileId& id);

// True for the empty path and for exactly "/".
bool IsRootPath(const boost::filesystem::path& p);
bool IsSamePath(const boost::filesystem::path& a, const boost::filesystem::path& b);
// InvalidArgumentException "Path leaves its root: " (with the path) for a path that climbs above its root.
boost::filesystem::path NormalizePath(const boost::filesystem::path& p);
bool PathStartsWith(const boost::filesystem::path& prefix, const boost::filesystem::path& path,
                    boost::filesystem::path* rest = nullptr);

boost::filesystem::path PrependRootPoint(const std::string& rootPoint, const boost::filesystem::path& p);
// `p` without the root point; InvalidArgumentException "Invalid argument" when `p` is outside it.
boost::filesystem::path StripRootPoint(const std::string& rootPoint, const boost::filesystem::path& p);

} // namespace FsUtils
