#pragma once
// DirectLinkGeneratorBase: links that open an entry of the volmark from a web browser: the base address,
// a "/" unless it ends with one, "l/", the link format version, "/", then the version's encoding of the
// path. Made in the file system actor's start by its component factory.

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

class DirectLinkGeneratorBase
{
public:
    virtual ~DirectLinkGeneratorBase() = default;
    virtual std::string Create(const std::string& baseAddress, const boost::filesystem::path& path,
                               int32_t version) const = 0;
};
