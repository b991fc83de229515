#pragma once
// RemoteCacheRest: the local REST handler "corvane" of one linked volmark.
//
//   GET  "stats"           the router's read statistics:
//                            {"httpStore": {...}, "objectStore": {...}}, each with the seven counters
//                            cacheGetFallbacks, cacheGetTotalBytes, cacheGets, cacheHits, cacheMisses,
//                            directGetTotalBytes, directGets as unsigned numbers
//   GET  "pre-hydrations"  {"preHydrations": [{"id": "<node>:<counter>", "path": ..., "state": ...}]}
//   POST "pre-hydrations"  starts the pre-hydration of the parameter "path" (any letter case); empty
//                          answer
//   anything else          NotImplementedException "This operation is not implemented."
//
// Paths compare exactly. Keys are written in ascending byte order, indented by 4. The pre-hydration routes
// need a usable cache (a location and an administrator), else InvalidArgumentException "Corvane is not
// enabled and/or configured."; a POST without "path" fails with "Missing required parameter: path"
// before that check. The statistics need no cache.
//
// Requests run one at a time under the handler's mutex, on the REST service's thread; actor calls block.
// The file system objects are not owned and must outlive the handler.

#include <memory>

#include "Actors/ActorRefBase.h"
#include "Rest/HttpHandler.h"

class FileSystem;
class FileSystemExtended;

class RemoteCacheRest : public HttpHandler
{
public:
    static constexpr const char* ROUTE = "corvane";

    RemoteCacheRest(std::shared_ptr<ActorRefBase> remoteCacheActor, std::shared_ptr<ActorRefBase> objectStoreActor,
                    FileSystem* fileSystem, FileSystemExtended* fileSystemExtended);

    void HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;
    void HttpPost(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                  std::istream* in, std::ostream* out) override;

private:
    void RequireUsableCache() const;

    std::shared_ptr<ActorRefBase> m_remoteCacheActor;
    std::shared_ptr<ActorRefBase> m_objectStoreActor;
    FileSystem* m_fileSystem;
    FileSystemExtended* m_fileSystemExtended;
};
