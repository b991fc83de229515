#pragma once
// Component-wise path helpers over boost::filesystem paths ("/" separated; a trailing separator reads as a
// final "." component, as Boost's version 3 rules have it).

#include <iterator>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace PathUtils
{

// True when the components of `prefix` equal (by `equal`) the leading components of `path`. A trailing
// "." of the prefix (a prefix written with a trailing separator) is dropped first. On a match `rest`, when
// given, receives the remaining components of `path` (empty when none remain); on a mismatch it is not
// touched.
template <class Comparator>
bool StartsWith(boost::filesystem::path prefix, boost::filesystem::path path, boost::filesystem::path* rest = nullptr,
                Comparator equal = Comparator())
{
    std::vector<boost::filesystem::path> prefixParts(prefix.begin(), prefix.end());
    if (!prefixParts.empty() && prefixParts.back() == ".")
        prefixParts.pop_back();
    const std::vector<boost::filesystem::path> pathParts(path.begin(), path.end());
    if (pathParts.size() < prefixParts.size())
        return false;
    for (size_t i = 0; i < prefixParts.size(); ++i)
    {
        if (!equal(prefixParts[i], pathParts[i]))
            return false;
    }
    if (rest != nullptr)
    {
        rest->clear();
        for (size_t i = prefixParts.size(); i < pathParts.size(); ++i)
            *rest /= pathParts[i];
    }
    return true;
}

// Every leading part of `p`, shortest first: a/b/c gives a, a/b, a/b/c; /a/b gives /, /a, /a/b.
inline std::vector<boost::filesystem::path> GetAllFullPaths(const boost::filesystem::path& p)
{
    std::vector<boost::filesystem::path> result;
    boost::filesystem::path current;
    for (const auto& part : p)
    {
        current /= part;
        result.push_back(current);
    }
    return result;
}

} // namespace PathUtils
