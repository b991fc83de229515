#include "ObjectStore/Common/HttpClientRequest.h"

#include <sstream>

#include "Common/Buffers/MemRangeStreamBuf.h"

const HttpClientRequest::ResponseStreamFactory HttpClientRequest::defaultResponseStreamFactory = []
{ return std::make_shared<std::stringstream>(); };

HttpClientRequest::HttpClientRequest(std::string url)
    : m_url(std::move(url)), m_responseStreamFactory(defaultResponseStreamFactory)
{
}

void HttpClientRequest::SetResponseBuffer(BasicMutableBuffer* buffer)
{
    const MemRange range = buffer->ToMemRange();
    m_responseBuffer = buffer;
    m_discardBody = false;
    m_responseStreamFactory = [range] { return std::make_shared<MemRangeStream>(range); };
}

void HttpClientRequest::SetSinkResponseBody()
{
    m_responseStreamFactory = [] { return std::make_shared<SinkStream>(); };
    m_responseBuffer = nullptr;
    m_discardBody = true;
}

void HttpClientRequest::SetContent(const MemRange& range)
{
    m_content.contentLength = range.Size();
    m_content.body = std::make_shared<MemRangeStream>(range);
}

PreparedHttpRequest HttpClientRequest::Prepare(HttpMethod method) const
{
    PreparedHttpRequest prepared;
    prepared.method = method;
    prepared.url = m_url;
    prepared.response = m_responseStreamFactory();
    std::map<std::string, std::string> ordered;
    if (m_content.body)
    {
        ordered["content-type"] = m_content.contentType;
        std::iostream& body = *m_content.body;
        body.seekg(0, std::ios_base::end);
        const std::streamoff measured = body.tellg();
        body.seekg(0, std::ios_base::beg);
        const uint64_t length =
            m_content.contentLength ? *m_content.contentLength : static_cast<uint64_t>(measured < 0 ? 0 : measured);
        ordered["content-length"] = std::to_string(length);
        prepared.body = m_content.body;
    }
    for (const auto& [name, value] : headers)
        ordered[name] = value;
    prepared.headers.assign(ordered.begin(), ordered.end());
    return prepared;
}
