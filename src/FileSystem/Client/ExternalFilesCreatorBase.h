#pragma once
// ExternalFilesCreatorBase: what the file system actor needs from the administrator side of external files
// (files whose data is one object of a registered data store, or an http(s) URL). Made in the actor's start
// by its component factory, from the identity service (the administrator's crypto configuration), the
// configuration manager and the HTTP object store.
//
//   ValidateAdminAccess            WrongCredentialsException unless the user administers the volmark
//   CreateSingleObjectPointer      the pointer to the object of the data store, with its size (given, or
//                                  from a HEAD request on the object)
//   FetchHttpFileSize(url)         the size of the URL's content
//   GetExternalFileInfo(pointer)   what a single-object pointer names
//
// Each operation but the first checks the administrator access first. Operations may suspend the caller.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "FileSystem/Client/ExternalFiles.h"
#include "ObjectLayout/LayoutInfo.h"

class ExternalFilesCreatorBase
{
public:
    virtual ~ExternalFilesCreatorBase() = default;
    virtual void ValidateAdminAccess() const = 0;
    virtual std::pair<ObjectLayout::SingleObjectPointer, uint64_t>
    CreateSingleObjectPointer(const std::string& objectId, const std::string& dataStore,
                              const std::optional<SingleObjectFileMetadata>& metadata) = 0;
    virtual uint64_t FetchHttpFileSize(const std::string& url) = 0;
    virtual ExternalFileInfo GetExternalFileInfo(const ObjectLayout::SingleObjectPointer& pointer) const = 0;
};
