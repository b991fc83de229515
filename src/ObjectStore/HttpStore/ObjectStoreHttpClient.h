#pragma once
// ObjectStoreHttpClient: the HTTP client of one HTTP store accessor, over the libcurl core.
//
//   HttpGet / HttpHead / HttpPut(request)  send one request and block until its answer; neither HTTP
//                                          nor transport failures throw: both are in the HttpResult
//   Reconfigure(configuration)             a new client from then on; requests in flight finish on
//                                          the client they started with
//   AbortInflightRequests()                the current client stops for good: its transfers end with a
//                                          client error ("User cancelled") at their next progress tick,
//                                          and later requests on it fail at once without being sent
//
// A request whose HttpClientRequest names a response buffer has its 2xx body written straight into the
// buffer, never past its end (a longer body is cut there: HttpResult::BodyCut); one that discards its
// body keeps only the headers of a 2xx answer when `headersOnly` (the transfer stops at the first body
// byte). Other bodies (error answers) are kept, cut at CurlClient::MAX_TEXT_BODY.
//
// Transfers are spread over up to eight libcurl cores, each started by its first request and holding
// its share of the configured connections, so parallel reads are not carried by one thread and a client
// that never sends starts none.
//
// Thread-safety: every operation may be called from any thread; sends block, so they belong on executor
// threads, never on an actor's.

#include <atomic>
#include <memory>
#include <mutex>

#include "ObjectStore/Common/HttpClientRequest.h"
#include "ObjectStore/HttpStore/HttpClientConfiguration.h"
#include "ObjectStore/HttpStore/HttpResult.h"

class CurlClient;

class ObjectStoreHttpClient
{
public:
    explicit ObjectStoreHttpClient(const HttpClientConfiguration& configuration);
    ~ObjectStoreHttpClient();
    ObjectStoreHttpClient(const ObjectStoreHttpClient&) = delete;
    ObjectStoreHttpClient& operator=(const ObjectStoreHttpClient&) = delete;

    std::shared_ptr<HttpResult> HttpGet(const HttpClientRequest& request, bool headersOnly = false) const
    {
        return SendRequest(request, HttpMethod::Get, headersOnly);
    }
    std::shared_ptr<HttpResult> HttpHead(const HttpClientRequest& request) const
    {
        return SendRequest(request, HttpMethod::Head, false);
    }
    std::shared_ptr<HttpResult> HttpPut(const HttpClientRequest& request) const
    {
        return SendRequest(request, HttpMethod::Put, false);
    }
    std::shared_ptr<HttpResult> SendRequest(const HttpClientRequest& request, HttpMethod method,
                                            bool headersOnly) const;

    void AbortInflightRequests();
    void Reconfigure(const HttpClientConfiguration& configuration);

private:
    struct Generation;
    static std::shared_ptr<Generation> Build(const HttpClientConfiguration& configuration);
    std::shared_ptr<Generation> Current() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<Generation> m_current;
};
