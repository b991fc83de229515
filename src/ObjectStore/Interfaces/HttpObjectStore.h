#pragma once
// HttpObjectStore: objects addressed by a full HTTP(S) URL instead of bucket and key (external files,
// often presigned URLs). Served by the HTTP store and the router; the scheduler forwards it.
//
//   GetObject          as ObjectStore::GetObject for the object at the URL; when a checksum is expected,
//                      the answer's must equal it (HttpStoreInvalidChecksumException otherwise)
//   HeadObject         the object's length and checksum
//   FetchHttpFileSize  the object's size, or a status that says why none was found; it reports failures
//                      in the status instead of throwing
//
// A URL is logged, traced and shown in texts only up to its first "?" (StripQueryParams).

#include <cstdint>
#include <optional>
#include <string>

#include "Actors/ActorFaceOf.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

class HttpObjectStore
{
public:
    virtual ~HttpObjectStore() = default;
    virtual MemRange GetObject(const std::string& url, const std::optional<std::string>& expectedChecksum,
                               BasicMutableBuffer* buffer, uint64_t offset, GetObjectOptions options) = 0;
    virtual HeadObjectResult HeadObject(const std::string& url) = 0;
    virtual HttpFileSizeResult FetchHttpFileSize(const std::string& url) = 0;
};

template <class Face> class ActorFaceOf<HttpObjectStore, Face> : public ActorFaceForwarder<HttpObjectStore, Face>
{
public:
    MemRange GetObject(const std::string& url, const std::optional<std::string>& expectedChecksum,
                       BasicMutableBuffer* buffer, uint64_t offset, GetObjectOptions options) override
    {
        return this->Forward(&HttpObjectStore::GetObject, url, expectedChecksum, buffer, offset, options);
    }
    HeadObjectResult HeadObject(const std::string& url) override
    {
        return this->Forward(&HttpObjectStore::HeadObject, url);
    }
    HttpFileSizeResult FetchHttpFileSize(const std::string& url) override
    {
        return this->Forward(&HttpObjectStore::FetchHttpFileSize, url);
    }
};
