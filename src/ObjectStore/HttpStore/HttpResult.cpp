#include "ObjectStore/HttpStore/HttpResult.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

namespace
{
bool EqualsNoCase(const std::string& a, const char* b)
{
    const std::string other(b);
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}
} // namespace

HttpResult::HttpResult(std::string method, std::string uri, CurlResponse response, bool bodyCut)
    : m_method(std::move(method)), m_uri(std::move(uri)), m_response(std::move(response)), m_bodyCut(bodyCut)
{
    if (m_response.curlCode == CURLE_OK && m_response.statusCode > 0)
        m_clientError = HttpClientErrorKind::None;
    else if (m_bodyCut && m_response.statusCode > 0)
        m_clientError = HttpClientErrorKind::None;
    else if (m_response.curlCode == CURLE_OPERATION_TIMEDOUT)
        m_clientError = HttpClientErrorKind::RequestTimeout;
    else if (m_response.cancelled || m_response.curlCode == CURLE_ABORTED_BY_CALLBACK)
        m_clientError = HttpClientErrorKind::UserCancelled;
    else
        m_clientError = HttpClientErrorKind::Network;
}

long HttpResult::GetRawResponseCode() const
{
    return HasHttpClientError() ? -1 : m_response.statusCode;
}

int HttpResult::GetResponseCode() const
{
    const long code = GetRawResponseCode();
    return code == -1 ? 503 : static_cast<int>(code);
}

bool HttpResult::IsSuccessful() const
{
    return !HasHttpClientError() && m_response.statusCode >= 200 && m_response.statusCode <= 299;
}

int64_t HttpResult::GetResponseContentLength() const
{
    const std::string* value = m_response.Header("content-length");
    if (!value)
        return 0;
    size_t i = 0;
    while (i < value->size() && std::isspace(static_cast<unsigned char>((*value)[i])))
        ++i;
    bool negative = false;
    if (i < value->size() && ((*value)[i] == '+' || (*value)[i] == '-'))
        negative = (*value)[i++] == '-';
    int64_t result = 0;
    for (; i < value->size() && std::isdigit(static_cast<unsigned char>((*value)[i])); ++i)
    {
        const int digit = (*value)[i] - '0';
        if (result > (INT64_MAX - digit) / 10)
            return 0;
        result = result * 10 + digit;
    }
    return negative ? -result : result;
}

std::string HttpResult::GetHeader(const std::string& lowerName) const
{
    const std::string* value = m_response.Header(lowerName);
    return value ? *value : std::string();
}

std::optional<std::string> HttpResult::GetChecksum() const
{
    const std::string* value = m_response.Header("etag");
    if (!value)
        return std::nullopt;
    std::string checksum = *value;
    checksum.erase(std::remove(checksum.begin(), checksum.end(), '"'), checksum.end());
    return checksum;
}

RemoteCacheStatus HttpResult::GetCacheStatus() const
{
    const std::string* value = m_response.Header("x-amz-meta-cache-status");
    if (!value)
        return RemoteCacheStatus::None;
    if (EqualsNoCase(*value, "hit"))
        return RemoteCacheStatus::Hit;
    if (EqualsNoCase(*value, "miss"))
        return RemoteCacheStatus::Miss;
    return RemoteCacheStatus::None;
}

std::string HttpResult::GetErrorMessage() const
{
    const long code = GetRawResponseCode();
    if (code >= 200 && code <= 299)
        return {};
    switch (code)
    {
    case 401:
    case 403:
        return "Access denied";
    case 404:
        return "Network resource not found";
    case 408:
    case 419:
    case 440:
    case 504:
    case 598:
    case 599:
        return "Network timeout";
    case 429:
        return "Too many network requests";
    case 500:
        return "Internal server error";
    case 503:
        return "Service unavailable";
    case 509:
        return "Bandwidth limit exceeded";
    case -1:
        return "Request not made";
    default:
        return "Network error";
    }
}

std::string HttpResult::GetClientErrorMessage() const
{
    switch (m_clientError)
    {
    case HttpClientErrorKind::None:
        return IsSuccessful() ? std::string() : "Network error";
    case HttpClientErrorKind::RequestTimeout:
        return "Request timeout";
    case HttpClientErrorKind::UserCancelled:
        return "User cancelled";
    case HttpClientErrorKind::Network:
        return "Network error";
    }
    return "Network error";
}
