#pragma once
// PathIComparator: the case-blind path equality of volume paths, which keep letter case but ignore it in
// every comparison. A stateless function object, safe from any thread.

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/path.hpp>

// Equality of two paths' texts ignoring case (default locale). Despite its name it is an equality, not an
// ordering: it compares path components in prefix tests.
struct PathIComparator
{
    bool operator()(const boost::filesystem::path& a, const boost::filesystem::path& b) const
    {
        return boost::algorithm::iequals(a.string(), b.string());
    }
};
