#pragma once
// BlockStore::MemCacheRest: the diagnostic REST handler "memcache" of a linked volmark. GET "perf" answers
// the memory cache stage's counters as a JSON object (Poco's stringifier, indent 4, keys in byte order),
// read with a blocking call to the file store actor, which serves MemCacheControl. Every other route and
// method: NotImplementedException "This operation is not implemented.". Runs on the REST service's
// threads; holds only the actor reference.

#include <memory>

#include "Rest/HttpHandler.h"

class ActorRefBase;

namespace BlockStore
{

class MemCacheRest : public HttpHandler
{
public:
    explicit MemCacheRest(std::shared_ptr<ActorRefBase> fileStore) : m_fileStore(std::move(fileStore)) {}

    void HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;

private:
    void GetPerformance(std::ostream* out) const;

    std::shared_ptr<ActorRefBase> m_fileStore;
};

} // namespace BlockStore
