#pragma once
// HttpObjectAccessor: the three blocking questions the HTTP store asks of an object URL, over one
// ObjectStoreHttpClient. Runs on executor threads (several at once), never on an actor's.
//
//   GetObject(uri, buffer, offset)  a ranged GET of buffer->Size() bytes from `offset`, through the
//                                   request builder (the URL itself, or the remote cache location),
//                                   written straight into the buffer. The answer must be the range asked
//                                   for: a 206 whose Content-Range starts at `offset`, or a 200 only when
//                                   `offset` is 0 (the object's start; a longer body is cut at the
//                                   buffer). `size` is the count of bytes written, never more than the
//                                   buffer. Any other answer fails with HttpStoreClientException. A buffer
//                                   of size 0 asks for nothing and gets 0 bytes without a request.
//   HeadObject(uri)                 a HEAD to the URL itself: Content-Length and checksum (ETag, '"'
//                                   removed)
//   FetchHttpFileSize(uri)          the size probe (below); never throws for HTTP or transport failures
//   PutObject(uri, content)         a PUT of the bytes to the URL itself
//
// Size probe: a HEAD; unless it gives Ok, a GET with "range: bytes=0-0"; when that is answered 416, a
// plain GET that stops after the headers. The first Ok or Unavailable decides; TransportError when both
// the HEAD and the ranged GET got no HTTP answer, else Undetermined.
//
// Unsuccessful answers of GetObject, HeadObject and PutObject go to the error handler, which throws.
// Reconfigure, SetRequestBuilder and AbortInflightRequests may run at any time on another thread: a
// started GetObject keeps the builder and the client it began with.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "ObjectStore/HttpStore/HttpRequestBuilder.h"
#include "ObjectStore/HttpStore/HttpResult.h"
#include "ObjectStore/HttpStore/ObjectStoreHttpClient.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

struct HttpObject
{
    RemoteCacheStatus cacheStatus = RemoteCacheStatus::None;
    // The start of the caller's buffer.
    char* data = nullptr;
    // The bytes written into the buffer.
    uint64_t size = 0;
    std::optional<std::string> checksum;
};

class HttpObjectAccessorBase
{
public:
    virtual ~HttpObjectAccessorBase() = default;
    virtual HeadObjectResult HeadObject(const HttpUri& uri) const = 0;
    virtual HttpFileSizeResult FetchHttpFileSize(const HttpUri& uri) const = 0;
    virtual HttpObject GetObject(const HttpUri& uri, BasicMutableBuffer* buffer, uint64_t offset) const = 0;
    virtual void PutObject(const HttpUri& uri, MemRange content) const = 0;
    virtual void Reconfigure(const HttpClientConfiguration& configuration) = 0;
    virtual void SetRequestBuilder(std::unique_ptr<HttpRequestBuilder> builder) = 0;
    virtual void AbortInflightRequests() = 0;
};

class HttpObjectAccessor : public HttpObjectAccessorBase
{
public:
    using ErrorHandler = std::function<void(const HttpResult&)>;

    HttpObjectAccessor(ErrorHandler errorHandler, const HttpClientConfiguration& configuration,
                       std::unique_ptr<HttpRequestBuilder> builder);

    HeadObjectResult HeadObject(const HttpUri& uri) const override;
    HttpFileSizeResult FetchHttpFileSize(const HttpUri& uri) const override;
    HttpObject GetObject(const HttpUri& uri, BasicMutableBuffer* buffer, uint64_t offset) const override;
    void PutObject(const HttpUri& uri, MemRange content) const override;
    void Reconfigure(const HttpClientConfiguration& configuration) override { m_client.Reconfigure(configuration); }
    void SetRequestBuilder(std::unique_ptr<HttpRequestBuilder> builder) override;
    void AbortInflightRequests() override { m_client.AbortInflightRequests(); }

private:
    std::shared_ptr<const HttpRequestBuilder> Builder() const;
    // The error handler, which must throw; a handler that returns leaves InternalErrorException.
    [[noreturn]] void Fail(const HttpResult& result) const;

    ObjectStoreHttpClient m_client;
    ErrorHandler m_errorHandler;
    mutable std::mutex m_builderMutex;
    std::shared_ptr<const HttpRequestBuilder> m_builder;
};
