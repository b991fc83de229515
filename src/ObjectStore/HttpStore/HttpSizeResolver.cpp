#include "ObjectStore/HttpStore/HttpSizeResolver.h"

#include "Common/Utils/LexicalConvert.h"

std::optional<uint64_t> HttpSizeResolver::ParseContentRangeTotalSize(const std::string& value)
{
    const size_t slash = value.rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string total = value.substr(slash + 1);
    if (total == "*")
        return std::nullopt;
    uint64_t size = 0;
    if (!TryLexicalConvertUint64(total, size))
        return std::nullopt;
    return size;
}

std::optional<uint64_t> HttpSizeResolver::ExtractSize(const HttpResult& result)
{
    if (result.HasHeader("content-range"))
        return ParseContentRangeTotalSize(result.GetHeader("content-range"));
    if (result.HasHeader("content-length"))
    {
        const int64_t length = result.GetResponseContentLength();
        return length < 0 ? std::optional<uint64_t>() : static_cast<uint64_t>(length);
    }
    return std::nullopt;
}

std::optional<HttpFileSizeResult> HttpSizeResolver::InterpretResponse(const HttpResult& result)
{
    if (result.HasHttpClientError())
        return std::nullopt;
    const int code = result.GetResponseCode();
    if (code == 416)
        return std::nullopt;
    if (code >= 400 && code <= 499)
        return HttpFileSizeResult{HttpFileSizeStatus::Unavailable, 0};
    if (result.IsSuccessful())
        if (const auto size = ExtractSize(result))
            return HttpFileSizeResult{HttpFileSizeStatus::Ok, *size};
    return std::nullopt;
}
