#include "ObjectStore/Curl/CurlClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <future>
#include <istream>
#include <ostream>
#include <sstream>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logger.h"
#include "ObjectStore/Common/HttpClientRequest.h"
#include "ObjectStore/S3/AwsSdkManager.h"
#include "Platform/CaCertificates.h"

struct CurlClient::Transfer
{
    CurlRequest request;
    Callback callback;
    CurlResponse response;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    uint64_t bodyPosition = 0;
    bool statusKnown = false;
    bool toSink = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    bool Continue()
    {
        if (response.cancelled)
            return false;
        if (request.shouldContinue && !request.shouldContinue())
            response.cancelled = true;
        return !response.cancelled;
    }
};

namespace
{
const Logger& CoreLogger()
{
    static const Logger logger("ObjectStore.Http");
    return logger;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<CurlClient::Transfer*>(user);
    const size_t length = size * count;
    const std::string line(data, length);
    if (line.rfind("HTTP/", 0) == 0)
    {
        // A new status line (after 100 Continue, or a proxy's answer): its headers start afresh.
        transfer->response.headers.clear();
        transfer->statusKnown = false;
        return length;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos)
        transfer->response.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
    return length;
}

size_t OnWrite(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<CurlClient::Transfer*>(user);
    const size_t length = size * count;
    if (!transfer->Continue())
        return 0;
    CurlRequest& request = transfer->request;
    CurlResponse& response = transfer->response;
    if (!transfer->statusKnown)
    {
        long status = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        transfer->statusKnown = true;
        transfer->toSink = status >= 200 && status < 300 && (request.sinkData || request.sinkStream);
    }
    if (!transfer->toSink)
    {
        const size_t room = CurlClient::MAX_TEXT_BODY - std::min(response.body.size(), CurlClient::MAX_TEXT_BODY);
        response.body.append(data, std::min(room, length));
        if (length > room)
            response.bodyTruncated = true;
        return length;
    }
    if (request.sinkData)
    {
        const uint64_t room = request.sinkCapacity - response.sinkBytes;
        const size_t taken = static_cast<size_t>(std::min<uint64_t>(room, length));
        std::memcpy(request.sinkData + response.sinkBytes, data, taken);
        response.sinkBytes += taken;
        if (taken < length)
        {
            // Never past the caller's buffer: the transfer stops here.
            response.sinkOverflow = true;
            return 0;
        }
        return length;
    }
    request.sinkStream->write(data, static_cast<std::streamsize>(length));
    if (!*request.sinkStream)
    {
        response.sinkOverflow = true;
        return 0;
    }
    response.sinkBytes += length;
    return length;
}

size_t OnRead(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<CurlClient::Transfer*>(user);
    if (!transfer->Continue())
        return CURL_READFUNC_ABORT;
    CurlRequest& request = transfer->request;
    const uint64_t left = request.bodyLength - std::min(transfer->bodyPosition, request.bodyLength);
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, size * count));
    if (wanted == 0)
        return 0;
    if (request.bodyData)
    {
        std::memcpy(data, request.bodyData + transfer->bodyPosition, wanted);
        transfer->bodyPosition += wanted;
        return wanted;
    }
    request.bodyStream->read(data, static_cast<std::streamsize>(wanted));
    const auto got = static_cast<size_t>(request.bodyStream->gcount());
    if (got == 0)
        return CURL_READFUNC_ABORT;
    transfer->bodyPosition += got;
    return got;
}

int OnSeek(void* user, curl_off_t offset, int origin)
{
    auto* transfer = static_cast<CurlClient::Transfer*>(user);
    if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > transfer->request.bodyLength)
        return CURL_SEEKFUNC_CANTSEEK;
    if (transfer->request.bodyStream)
    {
        auto& stream = *transfer->request.bodyStream;
        stream.clear();
        stream.seekg(static_cast<std::streamoff>(offset) - static_cast<std::streamoff>(transfer->bodyPosition),
                     std::ios_base::cur);
        if (!stream)
            return CURL_SEEKFUNC_FAIL;
    }
    transfer->bodyPosition = static_cast<uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<CurlClient::Transfer*>(user);
    return transfer->Continue() ? 0 : 1;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
} // namespace

CurlClient::CurlClient(CurlClientConfig config) : m_config(std::move(config))
{
    if (m_config.maxConnections == 0)
        const_cast<CurlClientConfig&>(m_config).maxConnections = 1;
    // The process-wide state of libcurl, counted like every other user of it.
    AwsSdkManager::InitApi();
    const std::string extra = CaCertificates::GetExtraBundle();
    if (!extra.empty())
    {
        // One in-memory bundle: the system's trust plus the configured extra certificates.
        m_caBundle = ReadFile(CaCertificates::SYSTEM_BUNDLE);
        m_caBundle += "\n";
        m_caBundle += ReadFile(extra);
    }
    m_multi = curl_multi_init();
    if (!m_multi)
    {
        AwsSdkManager::ShutdownApi();
        VELOR_THROW(InitException("Unable to initialize the HTTP client library"));
    }
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, static_cast<long>(m_config.maxConnections));
    m_thread = std::thread([this] { Run(); });
}

CurlClient::~CurlClient()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    curl_multi_wakeup(m_multi);
    m_thread.join();
    for (void* easy : m_idleHandles)
        curl_easy_cleanup(easy);
    curl_multi_cleanup(m_multi);
    AwsSdkManager::ShutdownApi();
}

void CurlClient::SendAsync(CurlRequest request, Callback callback)
{
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->callback = std::move(callback);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stopping)
        {
            m_pending.push_back(std::move(transfer));
            curl_multi_wakeup(m_multi);
            return;
        }
    }
    transfer->response.cancelled = true;
    transfer->response.curlCode = CURLE_ABORTED_BY_CALLBACK;
    transfer->response.errorText = "The HTTP client is shutting down";
    transfer->callback(std::move(transfer->response));
}

CurlResponse CurlClient::Send(CurlRequest request)
{
    std::promise<CurlResponse> promise;
    std::future<CurlResponse> future = promise.get_future();
    SendAsync(std::move(request), [&promise](CurlResponse&& response) { promise.set_value(std::move(response)); });
    return future.get();
}

CurlRequest CurlClient::FromPrepared(const PreparedHttpRequest& prepared)
{
    static const char* const methods[] = {"GET", "HEAD", "PUT", "POST", "DELETE"};
    CurlRequest request;
    request.method = methods[static_cast<size_t>(prepared.method)];
    request.url = prepared.url;
    request.headers = prepared.headers;
    if (prepared.body)
    {
        request.bodyStream = prepared.body;
        for (const auto& [name, value] : prepared.headers)
            if (Lower(name) == "content-length")
                request.bodyLength = std::strtoull(value.c_str(), nullptr, 10);
    }
    request.sinkStream = prepared.response;
    return request;
}

void CurlClient::StartPending()
{
    while (m_active.size() < m_config.maxConnections)
    {
        std::unique_ptr<Transfer> transfer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_pending.empty())
                return;
            transfer = std::move(m_pending.front());
            m_pending.pop_front();
        }
        CURL* easy = nullptr;
        if (!m_idleHandles.empty())
        {
            easy = m_idleHandles.back();
            m_idleHandles.pop_back();
        }
        else
            easy = curl_easy_init();
        if (!easy)
        {
            transfer->response.curlCode = CURLE_FAILED_INIT;
            transfer->response.errorText = "Unable to create an HTTP request";
            transfer->callback(std::move(transfer->response));
            continue;
        }
        transfer->easy = easy;
        Transfer* t = transfer.get();
        const CurlRequest& request = t->request;

        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, t);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, m_config.connectTimeoutMs);
        if (m_config.requestTimeoutMs > 0)
        {
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, (m_config.requestTimeoutMs + 999) / 1000);
        }
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, m_config.totalTimeoutMs);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, m_config.tcpKeepAlive ? 1L : 0L);
        if (!m_config.userAgent.empty())
            curl_easy_setopt(easy, CURLOPT_USERAGENT, m_config.userAgent.c_str());
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!m_caBundle.empty())
        {
            curl_blob blob{const_cast<char*>(m_caBundle.data()), m_caBundle.size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        }
        if (m_config.proxy)
        {
            const std::string proxy = "http://" + m_config.proxy->host + ":" + std::to_string(m_config.proxy->port);
            curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
            if (!m_config.proxy->user.empty())
            {
                curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, m_config.proxy->user.c_str());
                curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, m_config.proxy->password.c_str());
            }
        }
        else
        {
            // An empty proxy turns off curl's reading of http_proxy and friends from the environment.
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
        }

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, t);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

        const bool hasBody = request.bodyData || request.bodyStream;
        if (hasBody)
        {
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &OnRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, t);
            curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &OnSeek);
            curl_easy_setopt(easy, CURLOPT_SEEKDATA, t);
        }
        bool hasContentType = false;
        for (const auto& [name, value] : request.headers)
        {
            const std::string lower = Lower(name);
            if (lower == "content-type")
                hasContentType = true;
            // "Name;" is curl's form of a header with an empty value.
            t->headers = curl_slist_append(t->headers, (value.empty() ? name + ";" : name + ": " + value).c_str());
        }
        // No 100-continue round trip before a body: the answer comes after the body either way.
        t->headers = curl_slist_append(t->headers, "Expect:");
        if (request.method == "GET")
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        else if (request.method == "HEAD")
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        else if (request.method == "PUT")
        {
            curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
            if (!hasBody)
            {
                curl_easy_setopt(easy, CURLOPT_READFUNCTION, &OnRead);
                curl_easy_setopt(easy, CURLOPT_READDATA, t);
            }
        }
        else if (request.method == "POST")
        {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
            if (!hasContentType)
                t->headers = curl_slist_append(t->headers, "Content-Type:");
            if (!hasBody)
            {
                curl_easy_setopt(easy, CURLOPT_READFUNCTION, &OnRead);
                curl_easy_setopt(easy, CURLOPT_READDATA, t);
            }
        }
        else
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);

        if (curl_multi_add_handle(m_multi, easy) != CURLM_OK)
        {
            Finish(transfer.release(), CURLE_FAILED_INIT);
            continue;
        }
        m_active.emplace(easy, std::move(transfer));
    }
}

void CurlClient::Finish(Transfer* raw, int code)
{
    std::unique_ptr<Transfer> transfer(raw);
    CurlResponse& response = transfer->response;
    response.curlCode = code;
    if (transfer->easy)
    {
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &response.statusCode);
        curl_easy_getinfo(transfer->easy, CURLINFO_OS_ERRNO, &response.osErrno);
    }
    if (code != CURLE_OK)
        response.errorText = transfer->errorBuffer[0] ? std::string(transfer->errorBuffer)
                                                      : std::string(curl_easy_strerror(static_cast<CURLcode>(code)));
    if (transfer->easy)
    {
        curl_multi_remove_handle(m_multi, transfer->easy);
        curl_easy_reset(transfer->easy);
        m_idleHandles.push_back(transfer->easy);
        transfer->easy = nullptr;
    }
    curl_slist_free_all(transfer->headers);
    transfer->headers = nullptr;
    try
    {
        transfer->callback(std::move(response));
    }
    catch (const std::exception& error)
    {
        LOG_ERROR(CoreLogger(), "An HTTP completion handler failed: ", error.what());
    }
    catch (...)
    {
        LOG_ERROR(CoreLogger(), "An HTTP completion handler failed");
    }
}

void CurlClient::Run()
{
    for (;;)
    {
        StartPending();
        int running = 0;
        curl_multi_perform(m_multi, &running);
        bool finished = false;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left))
        {
            if (message->msg != CURLMSG_DONE)
                continue;
            auto found = m_active.find(message->easy_handle);
            if (found == m_active.end())
                continue;
            Transfer* transfer = found->second.release();
            m_active.erase(found);
            Finish(transfer, message->data.result);
            finished = true;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                break;
            if (finished || (!m_pending.empty() && m_active.size() < m_config.maxConnections))
                continue;
        }
        curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
    // Everything still open is answered as cancelled.
    auto active = std::move(m_active);
    for (auto& [easy, transfer] : active)
    {
        transfer->response.cancelled = true;
        Finish(transfer.release(), CURLE_ABORTED_BY_CALLBACK);
    }
    std::deque<std::unique_ptr<Transfer>> pending;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pending.swap(m_pending);
    }
    for (auto& transfer : pending)
    {
        transfer->response.cancelled = true;
        Finish(transfer.release(), CURLE_ABORTED_BY_CALLBACK);
    }
}
