#include "ObjectStore/HttpStore/ObjectStoreHttpClient.h"

#include <curl/curl.h>

#include <algorithm>

#include "ObjectStore/Curl/CurlClient.h"

struct ObjectStoreHttpClient::Generation
{
    // Transfers are spread over SHARDS cores, each with its own thread and its share of the connections,
    // so that one thread does not carry every body of the executor's parallel reads. A core starts on
    // its first request: a store that never reads starts no thread.
    static constexpr size_t SHARDS = 8;

    CurlClientConfig config;
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::unique_ptr<CurlClient> shards[SHARDS];

    CurlClient& Pick()
    {
        const size_t index = next.fetch_add(1, std::memory_order_relaxed) % SHARDS;
        std::lock_guard<std::mutex> lock(mutex);
        if (!shards[index])
            shards[index] = std::make_unique<CurlClient>(config);
        return *shards[index];
    }

    // Shared with the transfers' continue checks, which must never hold the client itself: the last
    // holder of a client would then destroy it on the client's own thread.
    std::shared_ptr<std::atomic<bool>> aborted = std::make_shared<std::atomic<bool>>(false);
};

namespace
{
const char* MethodName(HttpMethod method)
{
    static const char* const names[] = {"GET", "HEAD", "PUT", "POST", "DELETE"};
    return names[static_cast<size_t>(method)];
}

// Where a body that only its headers were wanted for is "written": nothing fits.
char g_noRoom[1];
} // namespace

ObjectStoreHttpClient::ObjectStoreHttpClient(const HttpClientConfiguration& configuration)
    : m_current(Build(configuration))
{
}

ObjectStoreHttpClient::~ObjectStoreHttpClient() = default;

std::shared_ptr<ObjectStoreHttpClient::Generation>
ObjectStoreHttpClient::Build(const HttpClientConfiguration& configuration)
{
    CurlClientConfig config;
    config.maxConnections = configuration.maxConnections;
    config.connectTimeoutMs = static_cast<long>(configuration.connectTimeoutMs);
    config.requestTimeoutMs = static_cast<long>(configuration.requestTimeoutMs);
    config.tcpKeepAlive = false;
    if (!configuration.proxy.IsDirect())
    {
        CurlProxy proxy;
        proxy.host = configuration.proxy.GetProxyHost();
        proxy.port = configuration.proxy.GetPort();
        proxy.user = configuration.proxy.GetUser();
        proxy.password = SecureString(configuration.proxy.GetPassword().c_str());
        config.proxy = std::move(proxy);
    }
    config.maxConnections = std::max<uint32_t>(1, config.maxConnections / Generation::SHARDS);
    auto generation = std::make_shared<Generation>();
    generation->config = std::move(config);
    return generation;
}

std::shared_ptr<ObjectStoreHttpClient::Generation> ObjectStoreHttpClient::Current() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

std::shared_ptr<HttpResult> ObjectStoreHttpClient::SendRequest(const HttpClientRequest& request, HttpMethod method,
                                                               bool headersOnly) const
{
    const std::shared_ptr<Generation> generation = Current();
    const PreparedHttpRequest prepared = request.Prepare(method);
    CurlRequest curlRequest = CurlClient::FromPrepared(prepared);
    curlRequest.sinkStream.reset();
    if (BasicMutableBuffer* buffer = request.GetResponseBuffer())
    {
        curlRequest.sinkData = buffer->MutableData();
        curlRequest.sinkCapacity = buffer->Size();
    }
    else if (request.DiscardsResponseBody())
    {
        if (headersOnly)
        {
            curlRequest.sinkData = g_noRoom;
            curlRequest.sinkCapacity = 0;
        }
        else
            curlRequest.sinkStream = prepared.response;
    }
    const std::string uri = prepared.url;
    if (generation->aborted->load(std::memory_order_acquire))
    {
        CurlResponse response;
        response.curlCode = CURLE_ABORTED_BY_CALLBACK;
        response.cancelled = true;
        response.errorText = "The HTTP client was stopped";
        return std::make_shared<HttpResult>(MethodName(method), uri, std::move(response), false);
    }
    curlRequest.shouldContinue = [aborted = generation->aborted] { return !aborted->load(std::memory_order_acquire); };
    CurlResponse response = generation->Pick().Send(std::move(curlRequest));
    // A body stopped because the buffer was full, or because only the headers were wanted, is the
    // answer the caller asked for, not a failed transfer.
    const bool cut = response.sinkOverflow && !response.cancelled && response.curlCode == CURLE_WRITE_ERROR;
    return std::make_shared<HttpResult>(MethodName(method), uri, std::move(response), cut);
}

void ObjectStoreHttpClient::AbortInflightRequests()
{
    Current()->aborted->store(true, std::memory_order_release);
}

void ObjectStoreHttpClient::Reconfigure(const HttpClientConfiguration& configuration)
{
    std::shared_ptr<Generation> next = Build(configuration);
    std::shared_ptr<Generation> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = std::exchange(m_current, std::move(next));
    }
    // `previous` goes here unless a request still holds it.
}
