#pragma once
// BlockStore::BlockStorePrefetcherRest: the prefetcher's diagnostic REST handler "prefetcher". PUT "on" and
// "off" switch the prefetcher stage (PrefetcherControl::SetEnabled); GET "info" answers {"enabled"}, GET
// "perf" the manager's performance record under its field names (the two active unproductive counters are
// not printed; the stream count appears as "prefetchStreams" and as "streams"). Blocking calls to the file
// store actor; other routes and methods: NotImplementedException.

#include <memory>

#include "Rest/HttpHandler.h"

class ActorRefBase;

namespace BlockStore
{

class BlockStorePrefetcherRest : public HttpHandler
{
public:
    explicit BlockStorePrefetcherRest(std::shared_ptr<ActorRefBase> fileStore) : m_fileStore(std::move(fileStore)) {}

    void HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;
    void HttpPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;

private:
    std::shared_ptr<ActorRefBase> m_fileStore;
};

} // namespace BlockStore
