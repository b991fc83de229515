#pragma once
// CurlClient: the one HTTP client core of the object store back ends (S3, Azure, the HTTP store), a thin
// layer over libcurl's multi interface.
//
//   Send / SendAsync(CurlRequest) --> pending queue --> (at most maxConnections transfers) --> curl multi
//                                                                                                |
//   callback(CurlResponse) <------- the client's own thread, once per request <------------------+
//
// Contract:
//   - each client owns one thread that drives every transfer; SendAsync never blocks and its callback runs
//     on that thread exactly once (also when the client is destroyed first: then `cancelled` is set), so
//     the callback must not block (answering an actor's query is what it is for);
//   - Send blocks the calling thread until the answer: for executor threads, never for an actor's thread
//     nor from inside a callback;
//   - at most `maxConnections` transfers run at once; the rest wait in order;
//   - the request time-out means "no progress for that long" (curl's low-speed limit of 1 byte per
//     second), not a cap on the whole transfer; `totalTimeoutMs` is such a cap when set;
//   - TLS peers are always verified, against the system bundle plus the extra bundle named by
//     "ssl.extraCaBundle" (CaCertificates) when the client is built;
//   - the proxy is the configured one or explicitly none: the environment's proxy variables are ignored;
//   - a 2xx body goes straight into the request's sink (a caller's buffer, never past its end, or a
//     stream); any other body is kept in `CurlResponse::body`, cut at MAX_TEXT_BODY bytes;
//   - `shouldContinue`, when set, is asked before every chunk read or written and on curl's progress
//     ticks (at least once a second); false stops the transfer with `cancelled` set.
//
// Thread-safety: Send and SendAsync may be called from any thread. A request's memory (body and sink)
// must stay valid until its answer.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Crypto/SecureString.h"

struct PreparedHttpRequest;

struct CurlProxy
{
    std::string host;
    uint16_t port = 0;
    std::string user;
    SecureString password;
};

struct CurlClientConfig
{
    uint32_t maxConnections = 25;
    long connectTimeoutMs = 10000;
    // No progress for this long fails the transfer; 0: no limit. Rounded up to whole seconds.
    long requestTimeoutMs = 30000;
    // The whole transfer; 0: no cap.
    long totalTimeoutMs = 0;
    std::string userAgent;
    // Absent: no proxy at all.
    std::optional<CurlProxy> proxy;
    bool tcpKeepAlive = true;
};

struct CurlRequest
{
    std::string method = "GET"; // GET, HEAD, PUT, POST, DELETE
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;

    // The body: a caller's memory range, or a stream (read from its current position to its end or
    // `bodyLength` bytes). Neither: no body.
    const char* bodyData = nullptr;
    uint64_t bodyLength = 0;
    std::shared_ptr<std::istream> bodyStream;

    // Where a 2xx body goes: a caller's buffer of `sinkCapacity` bytes, or a stream. Neither: kept in
    // CurlResponse::body (cut at MAX_TEXT_BODY).
    char* sinkData = nullptr;
    uint64_t sinkCapacity = 0;
    std::shared_ptr<std::ostream> sinkStream;

    std::function<bool()> shouldContinue;
};

struct CurlResponse
{
    // CURLE_OK (0) when an HTTP answer arrived whole.
    int curlCode = 0;
    // errno of the socket's last failure (CURLINFO_OS_ERRNO), 0 when none.
    long osErrno = 0;
    long statusCode = 0;
    // Names lower-cased, in name order (a repeated name keeps its last value).
    std::map<std::string, std::string> headers;
    // Bytes written into the sink.
    uint64_t sinkBytes = 0;
    // The body arrived longer than the sink's capacity; the transfer stopped there.
    bool sinkOverflow = false;
    // Stopped by shouldContinue, or by the client's destruction.
    bool cancelled = false;
    // A non-2xx body, or any body without a sink.
    std::string body;
    bool bodyTruncated = false;
    // curl's text of a transport failure.
    std::string errorText;

    bool TransportOk() const { return curlCode == 0; }
    const std::string* Header(const std::string& lowerName) const
    {
        auto found = headers.find(lowerName);
        return found == headers.end() ? nullptr : &found->second;
    }
};

class CurlClient
{
public:
    static constexpr size_t MAX_TEXT_BODY = 1 << 20;
    using Callback = std::function<void(CurlResponse&&)>;

    // Throws InitException when libcurl cannot be set up.
    explicit CurlClient(CurlClientConfig config);
    // Ends every transfer: unanswered requests are answered with `cancelled` set.
    ~CurlClient();
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    void SendAsync(CurlRequest request, Callback callback);
    CurlResponse Send(CurlRequest request);

    const CurlClientConfig& GetConfig() const { return m_config; }

    // The request of an HttpClientRequest: its method, URL, headers, body stream and response stream.
    static CurlRequest FromPrepared(const PreparedHttpRequest& prepared);

    struct Transfer;

private:
    void Run();
    void StartPending();
    void Finish(Transfer* transfer, int code);

    const CurlClientConfig m_config;
    std::string m_caBundle;
    void* m_multi = nullptr;

    std::mutex m_mutex;
    std::deque<std::unique_ptr<Transfer>> m_pending;
    bool m_stopping = false;

    // Only the client's thread touches these.
    std::map<void*, std::unique_ptr<Transfer>> m_active;
    std::vector<void*> m_idleHandles;

    std::thread m_thread;
};
