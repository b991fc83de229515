#pragma once
// ExternalFileSystemHelperBase: the file system side of external files, over the volmark's layout manager
// and metadata key store. Made in the file system actor's start by its component factory.
//
//   ValidateCreateRequest(enabled, path)  format V9 or later, the feature enabled, not in the audit
//                                         directory, limits, file name, write on the parent; the first
//                                         failure is thrown
//   CreateExternalFileMetadata(size)      the new file's node record
//   RegisterPresignedUrlExpiration(id)    the refresh of a single-object file's presigned address
//   GetSingleObjectPointer(id)            FileSystemException unless a single-object file
//   VerifyIsHttpFile(id)                  FileSystemException unless an HTTP link file
//   UpdateHttpFileLayout(id, url, size)   the new encrypted address of an HTTP link file of that size
//
// Operations may suspend the caller.

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

#include "Common/FileId/FileId.h"
#include "Metadata/FileMetadata.h"
#include "ObjectLayout/LayoutInfo.h"
#include "Settings/Setting.h"

class ExternalFileSystemHelperBase
{
public:
    virtual ~ExternalFileSystemHelperBase() = default;
    virtual void ValidateCreateRequest(Config::OptionalBoolean enabled, const boost::filesystem::path& path) const = 0;
    virtual FileMetadata CreateExternalFileMetadata(uint64_t size) const = 0;
    virtual void RegisterPresignedUrlExpiration(const FileId& file) = 0;
    virtual ObjectLayout::SingleObjectPointer GetSingleObjectPointer(const FileId& file) = 0;
    virtual void VerifyIsHttpFile(const FileId& file) = 0;
    virtual void UpdateHttpFileLayout(const FileId& file, const std::string& encryptedUrl, uint64_t size) = 0;
};
