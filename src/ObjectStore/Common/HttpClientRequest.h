#pragma once
// HttpClientRequest: one HTTP request to an object URL as the HTTP store builds it, before a client layer
// sends it. It holds the URL text, extra headers (name -> value, inserted by callers, e.g. "range"), the
// body and the factory of the stream that receives the response body.
//
//   HttpClientRequest request(url);
//   request.headers["range"] = CreateHttpByteRange(offset, buffer->Size());
//   request.SetResponseBuffer(buffer);                 // the body lands in the caller's buffer, no copy
//   PreparedHttpRequest prepared = request.Prepare(HttpMethod::Get);   // what the client layer sends
//
// Bodies stream straight from and into caller memory (MemRangeStream): SetContent reads the caller's
// range, SetResponseBuffer writes the caller's buffer from its first byte (a body longer than the buffer
// fails the stream's write; the HTTP store sizes its ranges so that this does not happen), and
// SetSinkResponseBody drops a body nobody needs. The caller's memory must outlive the request.
//
// Prepare gives the headers in ascending order of their names: "content-type" and "content-length" when
// there is a body (the length is the content length when set, else the measured length of the body
// stream), then every entry of `headers`, an entry overriding one of the same name.
//
// A request belongs to the code that builds and sends it; no locking.

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Buffers/Range.h"

enum class HttpMethod : uint8_t
{
    Get = 0,
    Head = 1,
    Put = 2,
    Post = 3,
    Delete = 4,
};

// A stream buffer that accepts and drops every byte.
class SinkStreamBuf : public std::streambuf
{
protected:
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    int_type overflow(int_type) override { return 0; }
};

class SinkStream : public std::iostream
{
public:
    SinkStream() : std::iostream(nullptr) { rdbuf(&m_buffer); }

private:
    SinkStreamBuf m_buffer;
};

struct PreparedHttpRequest
{
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // Null without a body.
    std::shared_ptr<std::iostream> body;
    std::shared_ptr<std::iostream> response;
};

class HttpClientRequest
{
public:
    using ResponseStreamFactory = std::function<std::shared_ptr<std::iostream>()>;

    struct RequestContent
    {
        // Empty: none of the operations sets it.
        std::string contentType;
        std::optional<uint64_t> contentLength;
        std::shared_ptr<std::iostream> body;
    };

    // Makes a string stream; every request starts with a copy of it.
    static const ResponseStreamFactory defaultResponseStreamFactory;

    explicit HttpClientRequest(std::string url);

    void SetResponseBuffer(BasicMutableBuffer* buffer);
    void SetSinkResponseBody();
    void SetContent(const MemRange& range);

    PreparedHttpRequest Prepare(HttpMethod method) const;

    const std::string& GetUrl() const { return m_url; }
    const RequestContent& GetContent() const { return m_content; }
    const ResponseStreamFactory& GetResponseStreamFactory() const { return m_responseStreamFactory; }
    // The caller's buffer of SetResponseBuffer (null otherwise), for a client layer that writes into it
    // directly; whether SetSinkResponseBody was called last.
    BasicMutableBuffer* GetResponseBuffer() const { return m_responseBuffer; }
    bool DiscardsResponseBody() const { return m_discardBody; }

    std::map<std::string, std::string> headers;

private:
    std::string m_url;
    RequestContent m_content;
    ResponseStreamFactory m_responseStreamFactory;
    BasicMutableBuffer* m_responseBuffer = nullptr;
    bool m_discardBody = false;
};
