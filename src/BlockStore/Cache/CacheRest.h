#pragma once
// BlockStore::CacheRest: the REST handler "cache" of a volmark's data cache. Every request becomes one
// blocking call (normal priority) on the CacheControl face of the data cache actor, from the REST thread:
//
//   GET  info       the state: pages, sizes, flags (10 members)
//   GET  perf       the performance record (38 members; maxBackendRequests repeats backendWritesLimit)
//   PUT  on         enable with a reset (a "size" parameter, any case, is refused: the size is a setting)
//   PUT  off        write back every dirty page, then disable
//   PUT  drop       drop the cached pages
//   PUT  prune      prune, answering what was reclaimed (4 members)
//   PUT  writeBack  the first parameter must be state=enabled or state=disabled
//   PUT  repinAll   renew every pin
//
// Answers are Poco JSON objects (keys in byte order, indent 4). Other routes and methods:
// NotImplementedException "This operation is not implemented.". Failures of the actor come back as they
// are, with nothing written. Holds only the actor reference.

#include <memory>

#include "Rest/HttpHandler.h"

class ActorRefBase;

namespace BlockStore
{

class CacheRest : public HttpHandler
{
public:
    static constexpr const char* HANDLER_NAME = "cache";

    explicit CacheRest(std::shared_ptr<ActorRefBase> dataCache) : m_dataCache(std::move(dataCache)) {}

    void HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;
    void HttpPut(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;

private:
    void GetInfo(std::ostream* out) const;
    void GetPerformance(std::ostream* out) const;
    void TurnOn(const HttpParameters& parameters) const;
    void Prune(std::ostream* out) const;
    void SetWriteBack(const HttpParameters& parameters) const;

    std::shared_ptr<ActorRefBase> m_dataCache;
};

} // namespace BlockStore
