#pragma once
// HttpRequestBuilder: shapes the ranged GET of an object read. Implementations are immutable, so one
// builder serves several executor threads at once.
//
//   DefaultHttpRequestBuilder       the request goes to the object URL: the body into the caller's
//                                   buffer, "Range" = CreateHttpByteRange(offset, buffer size)
//   HostOverrideHttpRequestBuilder  the same request sent to the remote cache location instead: the URL's
//                                   scheme, host and port become the location's (HTTPS when the builder's
//                                   scheme is), path and query stay; the headers carry what was asked for:
//                                     "host"                 the URL's host, ":port" unless the default
//                                     "Nimbrel-Http-Scheme"  "https" or "http", the URL's scheme
//                                     "Nimbrel-Http-Store"   "1"
//
// Only object reads use a builder; HEAD requests and size probes always go to the URL itself.

#include <cstdint>
#include <string>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "ObjectStore/Common/HttpClientRequest.h"
#include "ObjectStore/HttpStore/HttpUri.h"

class HttpRequestBuilder
{
public:
    virtual ~HttpRequestBuilder() = default;
    // The buffer's size is the number of bytes asked for; it must not be 0.
    virtual HttpClientRequest BuildRequest(const HttpUri& uri, BasicMutableBuffer* buffer, uint64_t offset) const = 0;
};

class DefaultHttpRequestBuilder : public HttpRequestBuilder
{
public:
    HttpClientRequest BuildRequest(const HttpUri& uri, BasicMutableBuffer* buffer, uint64_t offset) const override;
};

class HostOverrideHttpRequestBuilder : public HttpRequestBuilder
{
public:
    static constexpr const char* HOST_HEADER_NAME = "host";
    static constexpr const char* HTTP_SCHEME_HEADER_NAME = "Nimbrel-Http-Scheme";
    static constexpr const char* HTTP_STORE_HEADER_NAME = "Nimbrel-Http-Store";
    static constexpr const char* HTTP_STORE_HEADER_VALUE = "1";

    // `location`: a host or address with an optional port and an optional "http://" or "https://"
    // (InvalidArgumentException "Invalid URL" when it does not read so).
    HostOverrideHttpRequestBuilder(HttpScheme scheme, const std::string& location);

    HttpClientRequest BuildRequest(const HttpUri& uri, BasicMutableBuffer* buffer, uint64_t offset) const override;

private:
    HttpScheme m_scheme;
    HttpUri m_location;
};
