#pragma once
// HttpClientConfiguration: the settings an HTTP store builds its client from, and HttpScheme, the scheme
// of a remote cache location. Plain values.
//
// TLS servers are always verified (system trust plus "ssl.extraCaBundle"): the client layer has no way
// to turn the check off, so `verifySsl` false is logged as refused by the store and changes nothing.

#include <cstdint>

#include "Common/Proxy/TcpProxyConfig.h"

enum class HttpScheme : uint8_t
{
    Http = 0,
    Https = 1,
};

struct HttpClientConfiguration
{
    // The scheme of URLs that name none.
    HttpScheme scheme = HttpScheme::Https;
    // The most connections the client keeps at once.
    uint32_t maxConnections = 25;
    // No progress for this long fails a request (a read time-out, not a cap on the whole transfer).
    int64_t requestTimeoutMs = 3000;
    int64_t connectTimeoutMs = 1000;
    // The direct configuration (empty host): no proxy.
    TcpProxyConfig proxy;
    bool verifySsl = true;
};
