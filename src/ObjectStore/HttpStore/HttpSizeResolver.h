#pragma once
// HttpSizeResolver: an object's total size read out of one answer of the size probe.
//
//   ParseContentRangeTotalSize("bytes 0-0/5000")  5000; "bytes 0-0/*", a text without "/" or a total
//                                                  that is not a decimal u64: nothing
//   ExtractSize(result)        "content-range" when present (no fall-back to Content-Length even when it
//                              gives nothing), else "content-length" when present, else nothing
//   InterpretResponse(result)  nothing for a client error or a 416; Unavailable for another 4xx; Ok with
//                              the size for a 2xx that gives one; nothing otherwise
// Pure functions.

#include <cstdint>
#include <optional>
#include <string>

#include "ObjectStore/HttpStore/HttpResult.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

class HttpSizeResolver
{
public:
    static std::optional<uint64_t> ParseContentRangeTotalSize(const std::string& value);
    static std::optional<uint64_t> ExtractSize(const HttpResult& result);
    static std::optional<HttpFileSizeResult> InterpretResponse(const HttpResult& result);
};
