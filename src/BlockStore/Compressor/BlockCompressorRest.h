#pragma once
// BlockStore::BlockCompressorRest: the compressor's diagnostic REST handler. GET "info": the JSON keys
// "enabled", "concurrency" and "destageThreshold" of BlockCompressorControl::GetInfo; GET "perf": the
// eight CompressorPerformance fields under their names. Blocking calls to the "Compressor" actor; other
// routes and methods: NotImplementedException.

#include <memory>

#include "Rest/HttpHandler.h"

class ActorRefBase;

namespace BlockStore
{

class BlockCompressorRest : public HttpHandler
{
public:
    explicit BlockCompressorRest(std::shared_ptr<ActorRefBase> compressor) : m_compressor(std::move(compressor)) {}

    void HttpGet(const std::string& path, const HttpHeaders& headers, const HttpParameters& parameters,
                 std::istream* in, std::ostream* out) override;

private:
    std::shared_ptr<ActorRefBase> m_compressor;
};

} // namespace BlockStore
