#pragma once
// HttpSession: the library's HTTP(S) requests to the account web service over one Poco client session
// (PocoHttpsClientSession for "https" addresses, a plain HTTPClientSession otherwise), reused from one
// request to the next. The web-service fetcher makes one per fetch.
//
//   actor coroutine: HttpRequest ── post job ──> pool worker: ExecuteTask ── DoHttpRequest (send, receive)
//        await the task's future  <── Complete / Fail ──┘
//
// HttpRequest must run on a resumable actor's coroutine, which it suspends until the worker is done. It
// returns the JSON body of a 2xx answer, or an empty value for 202 and 204 (body unread). Failures:
//   - the worker started more than queueLimit (45 s) after the post: TimeoutException "Request could not be
//     processed in a timely manner", nothing sent;
//   - the whole exchange, connection included, ran past the deadline (60 s): TimeoutException "The request
//     exceeded its deadline of <n> ms"; each socket operation is also bounded by 15 s;
//   - an answer body longer than maxBodyBytes (8 MiB): IoException "The response body exceeds <n> bytes",
//     the rest unread;
//   - a status outside 200..299: HttpException (URL = Host header + path, without the query; the response
//     headers without Authorization, Proxy-Authorization, Cookie and Set-Cookie, names in any case);
//   - a 2xx body that is not JSON: the parser's exception; network and TLS failures as Poco throws them.
// Every failure is logged at debug level (the base address without its query) and counted in `failed`.
//
// The worker owns what it uses (the method, the request's parameters, the client session, the timings), so
// nothing it touches lives on the caller's stack: a caller that goes away mid-request leaves the worker
// writing only its own state. The statistics are updated on the actor's thread only. SetProxyConfig is
// called between requests.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Poco/AutoPtr.h>
#include <Poco/Dynamic/Var.h>
#include <Poco/URI.h>

#include "Common/Logger/Logger.h"

class ThreadPool;
class TcpProxyConfig;

namespace Poco::Net
{
class Context;
class HTMLForm;
class HTTPClientSession;
} // namespace Poco::Net

struct HttpRequestStatistics
{
    uint64_t inFlight = 0;
    uint64_t completed = 0;
    uint64_t failed = 0;
    uint64_t queueTimeUs = 0;
    uint64_t requestTimeUs = 0;
};

class HttpSession
{
public:
    struct Limits
    {
        std::chrono::milliseconds deadline{60000};
        size_t maxBodyBytes = 8 * 1024 * 1024;
        std::chrono::microseconds queueLimit{45000000};
        std::chrono::milliseconds socketTimeout{15000};
    };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct HttpSessionParams
    {
        const Poco::URI& uri;
        ThreadPool& threadPool;
        HttpRequestStatistics& statistics;
        const Poco::AutoPtr<Poco::Net::Context>& context; // may be empty: the SSL manager's client context
        Limits limits = {};
        Clock clock = {}; // the steady clock when empty
    };

    struct Header
    {
        std::string name;
        std::string value;
    };

    struct Params
    {
        Params();
        ~Params();
        Params(Params&&) noexcept;
        Params& operator=(Params&&) noexcept;

        std::optional<std::string> path; // joined to the base path as "<base>/<path>"
        std::optional<std::vector<Header>> headers;
        std::unique_ptr<Poco::Net::HTMLForm> form;
        std::optional<std::string> body; // moved out by HttpRequest
    };

    // Response header names (compared without case) that never enter error details.
    static const std::vector<std::string>& HIDDEN_HEADERS();

    explicit HttpSession(const HttpSessionParams& params);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    Poco::Dynamic::Var HttpRequest(const std::string& method, Params* params);
    void SetProxyConfig(const TcpProxyConfig& config);

    // The base address without its query, as logs and errors show it.
    std::string LoggableBase() const;

    struct Job;

private:
    Logger m_logger;
    Poco::URI m_base;
    ThreadPool& m_threadPool;
    HttpRequestStatistics& m_statistics;
    Limits m_limits;
    Clock m_clock;
    std::shared_ptr<Poco::Net::HTTPClientSession> m_session;
};

// Sets the proxy of `session` from `config` (Basic credentials; the Negotiate principal of an HTTPS session
// with a provider). Does nothing for a null session or a configuration without proxy host.
void ApplyProxyConfig(const TcpProxyConfig& config, Poco::Net::HTTPClientSession* session);
