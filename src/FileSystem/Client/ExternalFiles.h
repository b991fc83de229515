#pragma once
// ExternalFiles: files whose data lives outside the volmark's object store, either one object of a
// data store registered with the volmark or a plain http(s) URL. Served by the file system actor like
// FileSystem; only an administrator of the volmark may create or change them (the engine checks and
// throws). The operations keep their order: it is the order of the interface's slots.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"
#include "Common/FileSystem/FileHandle.h"

struct SingleObjectFileMetadata
{
    uint64_t size = 0;
    std::string checksum;
};

// A single-object external file: the object's id, its URL (decrypted from the file's layout) and the name
// of the data store registered under the file's stored key (none when no store is registered under it).
struct ExternalFileInfo
{
    std::string objectId;
    std::string url;
    std::optional<std::string> dataStoreName;
};

class ExternalFiles
{
public:
    virtual ~ExternalFiles() = default;
    // Without metadata the size and checksum are taken from the object store.
    virtual FileHandle CreateSingleObjectFile(const boost::filesystem::path& path, const std::string& dataStoreName,
                                              const std::string& objectId,
                                              const std::optional<SingleObjectFileMetadata>& metadata) = 0;
    virtual ExternalFileInfo GetExternalFileInfoById(const FileId& id) = 0;
    virtual ExternalFileInfo GetExternalFileInfo(const boost::filesystem::path& path) = 0;
    // Without a size the size is fetched from the URL.
    virtual FileHandle CreateHttpFile(const boost::filesystem::path& path, const std::string& url,
                                      std::optional<uint64_t> size) = 0;
    virtual void UpdateHttpFileUrl(const boost::filesystem::path& path, const std::string& url,
                                   std::optional<uint64_t> size) = 0;
};
