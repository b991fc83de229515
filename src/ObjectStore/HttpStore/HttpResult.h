#pragma once
// HttpResult: one sent request and its answer, as the HTTP store's layer reads them. Built once by
// ObjectStoreHttpClient, never changed, shared between the code that reads it.
//
//   GetResponseCode       the status; 503 when no HTTP answer arrived whole (a client error), so a
//                         failed transfer counts as a retriable server-side failure
//   GetRawResponseCode    the status; -1 when no HTTP answer arrived whole
//   IsSuccessful          no client error and a status of 200..299
//   HasHttpClientError    the transfer failed: no connection, a time-out, a cut body, a cancelled request
//   GetResponseContentLength  "content-length" read leniently (blanks, a sign, digits up to the first
//                         other character; 0 when absent or without digits)
//   GetChecksum           "etag" with every '"' removed; absent without the header
//   GetCacheStatus        "x-amz-meta-cache-status": Hit for "HIT", Miss for "MISS" (any case), else None
//   GetErrorMessage / GetClientErrorMessage   the short texts of the status and of the client error
//
// A body the client stopped on purpose (the caller's buffer was full, or only the headers were wanted)
// is no client error: BodyCut() says so, GetBytesWritten() counts what reached the buffer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "ObjectStore/Curl/CurlClient.h"

enum class RemoteCacheStatus : uint8_t
{
    None = 0,
    Hit = 1,
    Miss = 2,
};

// The client error kinds the layer tells apart.
enum class HttpClientErrorKind : uint8_t
{
    None = 0,
    RequestTimeout = 1,
    UserCancelled = 2,
    Network = 3,
};

class HttpResult
{
public:
    HttpResult(std::string method, std::string uri, CurlResponse response, bool bodyCut);

    int GetResponseCode() const;
    long GetRawResponseCode() const;
    bool IsSuccessful() const;
    bool HasHttpClientError() const { return m_clientError != HttpClientErrorKind::None; }
    HttpClientErrorKind GetClientErrorKind() const { return m_clientError; }
    int64_t GetResponseContentLength() const;
    bool HasHeader(const std::string& lowerName) const { return m_response.headers.count(lowerName) != 0; }
    // The value of a header the response has ("" otherwise).
    std::string GetHeader(const std::string& lowerName) const;
    std::optional<std::string> GetChecksum() const;
    RemoteCacheStatus GetCacheStatus() const;
    const std::map<std::string, std::string>& GetResponseHeaders() const { return m_response.headers; }
    // The body of an answer that had no sink (an error answer), cut at CurlClient::MAX_TEXT_BODY.
    const std::string& GetResponseBody() const { return m_response.body; }
    uint64_t GetBytesWritten() const { return m_response.sinkBytes; }
    bool BodyCut() const { return m_bodyCut; }
    std::string GetErrorMessage() const;
    std::string GetClientErrorMessage() const;
    const std::string& GetRequestMethodString() const { return m_method; }
    const std::string& GetRequestUri() const { return m_uri; }
    // curl's own text of a client error, for debug lines.
    const std::string& GetTransportText() const { return m_response.errorText; }

private:
    std::string m_method;
    std::string m_uri;
    CurlResponse m_response;
    bool m_bodyCut;
    HttpClientErrorKind m_clientError;
};
