#include "ObjectStore/HttpStore/HttpObjectAccessor.h"

#include "Common/Exception/CommonExceptions.h"
#include "ObjectStore/Common/HttpText.h"
#include "ObjectStore/HttpStore/HttpSizeResolver.h"
#include "ObjectStore/HttpStore/S3HttpErrorHandler.h"
#include "ObjectStore/ObjectStoreExceptions.h"

HttpObjectAccessor::HttpObjectAccessor(ErrorHandler errorHandler, const HttpClientConfiguration& configuration,
                                       std::unique_ptr<HttpRequestBuilder> builder)
    : m_client(configuration), m_errorHandler(std::move(errorHandler)), m_builder(std::move(builder))
{
}

std::shared_ptr<const HttpRequestBuilder> HttpObjectAccessor::Builder() const
{
    std::lock_guard<std::mutex> lock(m_builderMutex);
    return m_builder;
}

void HttpObjectAccessor::SetRequestBuilder(std::unique_ptr<HttpRequestBuilder> builder)
{
    std::shared_ptr<const HttpRequestBuilder> next(std::move(builder));
    std::lock_guard<std::mutex> lock(m_builderMutex);
    // A request being built keeps its own reference to the old builder.
    m_builder = std::move(next);
}

void HttpObjectAccessor::Fail(const HttpResult& result) const
{
    m_errorHandler(result);
    VELOR_THROW(InternalErrorException("The HTTP error handler returned"));
}

HttpObject HttpObjectAccessor::GetObject(const HttpUri& uri, BasicMutableBuffer* buffer, uint64_t offset) const
{
    HttpObject object;
    object.data = buffer->MutableData();
    if (buffer->Size() == 0)
        return object;
    const std::shared_ptr<const HttpRequestBuilder> builder = Builder();
    const HttpClientRequest request = builder->BuildRequest(uri, buffer, offset);
    const std::shared_ptr<HttpResult> result = m_client.HttpGet(request);
    if (!result->IsSuccessful())
        Fail(*result);

    // The bytes are those at `offset` only when the answer says so: a 206 for a range that starts there,
    // or a 200 (the whole object) for a read from its start. Anything else would hand back other bytes
    // as the range asked for.
    const int code = result->GetResponseCode();
    bool rangeOk = false;
    if (code == 206)
    {
        uint64_t start = 0;
        rangeOk = result->HasHeader("content-range") &&
                  ParseContentRangeStart(result->GetHeader("content-range"), &start) && start == offset;
    }
    else if (code == 200)
        rangeOk = offset == 0;
    if (!rangeOk)
    {
        const std::string range =
            result->HasHeader("content-range") ? result->GetHeader("content-range") : std::string("none");
        VELOR_THROW(HttpStoreClientException(result->GetRequestUri(), result->GetRequestMethodString(), code,
                                             ToHttpExceptionHeaders(result->GetResponseHeaders()),
                                             "The answer is not the range asked for (offset " + std::to_string(offset) +
                                                 ", Content-Range " + range + ")",
                                             ""));
    }
    object.cacheStatus = result->GetCacheStatus();
    object.size = std::min<uint64_t>(result->GetBytesWritten(), buffer->Size());
    object.checksum = result->GetChecksum();
    return object;
}

void HttpObjectAccessor::PutObject(const HttpUri& uri, MemRange content) const
{
    HttpClientRequest request(uri.ToString());
    request.SetContent(content);
    const std::shared_ptr<HttpResult> result = m_client.HttpPut(request);
    if (!result->IsSuccessful())
        Fail(*result);
}

HeadObjectResult HttpObjectAccessor::HeadObject(const HttpUri& uri) const
{
    const HttpClientRequest request(uri.ToString());
    const std::shared_ptr<HttpResult> result = m_client.HttpHead(request);
    if (!result->IsSuccessful())
        Fail(*result);
    HeadObjectResult head;
    const int64_t length = result->GetResponseContentLength();
    head.contentLength = length < 0 ? 0 : static_cast<uint64_t>(length);
    head.checksum = result->GetChecksum();
    return head;
}

HttpFileSizeResult HttpObjectAccessor::FetchHttpFileSize(const HttpUri& uri) const
{
    const std::string url = uri.ToString();
    const std::shared_ptr<HttpResult> head = m_client.HttpHead(HttpClientRequest(url));
    if (!head->HasHttpClientError())
        if (const auto answer = HttpSizeResolver::InterpretResponse(*head);
            answer && answer->status == HttpFileSizeStatus::Ok)
            return *answer;

    HttpClientRequest ranged(url);
    ranged.headers["range"] = "bytes=0-0";
    ranged.SetSinkResponseBody();
    const std::shared_ptr<HttpResult> probe = m_client.HttpGet(ranged);
    if (!probe->HasHttpClientError())
    {
        if (probe->GetResponseCode() == 416)
        {
            // The object may be empty: a plain GET tells its length. Its body is not needed, so the
            // transfer stops after the headers.
            HttpClientRequest plain(url);
            plain.SetSinkResponseBody();
            const std::shared_ptr<HttpResult> whole = m_client.HttpGet(plain, true);
            if (!whole->HasHttpClientError())
                if (const auto answer = HttpSizeResolver::InterpretResponse(*whole))
                    return *answer;
        }
        else if (const auto answer = HttpSizeResolver::InterpretResponse(*probe))
            return *answer;
    }
    if (head->HasHttpClientError() && probe->HasHttpClientError())
        return {HttpFileSizeStatus::TransportError, 0};
    return {HttpFileSizeStatus::Undetermined, 0};
}
