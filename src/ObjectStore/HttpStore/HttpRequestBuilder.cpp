#include "ObjectStore/HttpStore/HttpRequestBuilder.h"

#include "ObjectStore/Common/HttpText.h"

HttpClientRequest DefaultHttpRequestBuilder::BuildRequest(const HttpUri& uri, BasicMutableBuffer* buffer,
                                                          uint64_t offset) const
{
    HttpClientRequest request(uri.ToString());
    request.SetResponseBuffer(buffer);
    request.headers["Range"] = CreateHttpByteRange(offset, buffer->Size());
    return request;
}

HostOverrideHttpRequestBuilder::HostOverrideHttpRequestBuilder(HttpScheme scheme, const std::string& location)
    : m_scheme(scheme), m_location(HttpUri::ParseLocation(location))
{
}

HttpClientRequest HostOverrideHttpRequestBuilder::BuildRequest(const HttpUri& uri, BasicMutableBuffer* buffer,
                                                               uint64_t offset) const
{
    HttpUri target = uri;
    target.scheme = m_scheme;
    target.host = m_location.host;
    target.port = m_location.port;
    HttpClientRequest request = DefaultHttpRequestBuilder().BuildRequest(target, buffer, offset);
    request.headers[HOST_HEADER_NAME] = uri.HostHeader();
    request.headers[HTTP_SCHEME_HEADER_NAME] = uri.scheme == HttpScheme::Https ? "https" : "http";
    request.headers[HTTP_STORE_HEADER_NAME] = HTTP_STORE_HEADER_VALUE;
    return request;
}
