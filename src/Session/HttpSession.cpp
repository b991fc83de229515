#include "Session/HttpSession.h"

#include <algorithm>
#include <atomic>
#include <strings.h>

#include <Poco/JSON/ParseHandler.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SSLManager.h>
#include <boost/format.hpp>

#include "Actors/AsyncTask.h"
#include "Actors/ThreadPool.h"
#include "Common/Exception/Exception.h"
#include "Common/Proxy/TcpProxyConfig.h"
#include "Session/HttpException.h"
#include "Session/PocoHttpsClientSession.h"
#include "Session/SessionExceptions.h"

HttpSession::Params::Params() = default;
HttpSession::Params::~Params() = default;
HttpSession::Params::Params(Params&&) noexcept = default;
HttpSession::Params& HttpSession::Params::operator=(Params&&) noexcept = default;

// One request as the worker runs it: everything it reads or writes is its own.
struct HttpSession::Job
{
    explicit Job(const Logger& sessionLogger) : logger(sessionLogger) {}

    std::shared_ptr<AsyncTask<Poco::Dynamic::Var>> task;
    std::shared_ptr<Poco::Net::HTTPClientSession> session;
    Poco::URI base;
    std::string method;
    Params params;
    Limits limits;
    Clock clock;
    std::chrono::steady_clock::time_point enqueuedAt;
    std::atomic<int64_t> queueTimeUs{0};
    std::atomic<int64_t> requestTimeUs{0};
    // Its own copy: the session may be gone by the time the worker logs.
    Logger logger;
};

namespace
{
int64_t MicrosBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

bool IsHidden(const std::string& name)
{
    const auto& hidden = HttpSession::HIDDEN_HEADERS();
    return std::any_of(hidden.begin(), hidden.end(),
                       [&](const std::string& h) { return strcasecmp(h.c_str(), name.c_str()) == 0; });
}

Poco::URI ExtendUri(const Poco::URI& base, const std::optional<std::string>& path)
{
    Poco::URI uri = base;
    if (path)
        uri.setPath((boost::format("%1%/%2%") % base.getPath() % *path).str());
    return uri;
}

struct RequestWithBody
{
    std::unique_ptr<Poco::Net::HTTPRequest> request;
    std::string body;
};

RequestWithBody ConstructRequestAndBody(const Poco::URI& base, const std::string& method, HttpSession::Params* params)
{
    const Poco::URI uri = ExtendUri(base, params->path);
    RequestWithBody result;
    result.request =
        std::make_unique<Poco::Net::HTTPRequest>(method, uri.getPathAndQuery(), Poco::Net::HTTPMessage::HTTP_1_1);
    if (params->headers)
        for (const auto& header : *params->headers)
            result.request->add(header.name, header.value);
    if (params->body)
        result.body = std::move(*params->body);
    if (params->form)
    {
        params->form->prepareSubmit(*result.request, Poco::Net::HTMLForm::OPT_USE_CONTENT_LENGTH);
        if (method != Poco::Net::HTTPRequest::HTTP_GET && result.body.empty())
        {
            std::ostringstream os;
            params->form->write(os);
            result.body = os.str();
        }
    }
    if (!result.body.empty())
        result.request->setContentLength64(static_cast<Poco::Int64>(result.body.size()));
    return result;
}

[[noreturn]] void RaiseError(const Poco::Net::HTTPRequest& request, const Poco::Net::HTTPResponse& response,
                             const std::string& body)
{
    HttpErrorDetails details;
    for (const auto& [name, value] : response)
        if (!IsHidden(name))
            details.headers.push_back(HttpErrorDetails::Header{name, value});
    // The query may carry secrets (tokens, signatures): errors name the host and path only.
    details.url = request.getHost() + Poco::URI(request.getURI()).getPath();
    details.method = request.getMethod();
    details.statusCode = static_cast<int32_t>(response.getStatus());
    details.body = body;
    VELOR_THROW(HttpException(details));
}

std::chrono::milliseconds Remaining(const HttpSession::Job& job, std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - job.clock());
    if (left <= std::chrono::milliseconds(0))
        VELOR_THROW(TimeoutException("The request exceeded its deadline of " +
                                     std::to_string(job.limits.deadline.count()) + " ms"));
    return left;
}

// Bounds every socket operation by the socket time-out and by what is left of the deadline.
void BoundTimeouts(HttpSession::Job& job, std::chrono::steady_clock::time_point deadline)
{
    const auto limit = std::min(job.limits.socketTimeout, Remaining(job, deadline));
    const Poco::Timespan span(static_cast<Poco::Timespan::TimeDiff>(limit.count()) * 1000);
    job.session->setTimeout(span, span, span);
}

Poco::Dynamic::Var DoHttpRequest(HttpSession::Job& job)
{
    const auto start = job.clock();
    const auto deadline = start + job.limits.deadline;
    struct Elapsed
    {
        HttpSession::Job& job;
        std::chrono::steady_clock::time_point start;
        ~Elapsed() { job.requestTimeUs = MicrosBetween(start, job.clock()); }
    } elapsed{job, start};

    RequestWithBody request = ConstructRequestAndBody(job.base, job.method, &job.params);
    // The connection is kept alive from one request to the next; an exchange cut short (deadline, body cap,
    // socket failure) leaves it mid-answer, so it is closed and the next request connects afresh.
    struct CloseUnlessDone
    {
        HttpSession::Job& job;
        bool done = false;
        ~CloseUnlessDone()
        {
            if (!done)
                job.session->reset();
        }
    } closeUnlessDone{job};
    BoundTimeouts(job, deadline);
    std::ostream& out = job.session->sendRequest(*request.request);
    out << request.body;
    BoundTimeouts(job, deadline);
    Poco::Net::HTTPResponse response;
    std::istream& in = job.session->receiveResponse(response);

    // Read in chunks of what the stream holds (at most 8 KiB), so that a trickling peer meets the deadline
    // between reads and an oversized body is cut as soon as it passes the cap.
    std::string body;
    char chunk[8192];
    for (;;)
    {
        BoundTimeouts(job, deadline);
        const std::streamsize available = std::max<std::streamsize>(1, in.rdbuf()->in_avail());
        const std::streamsize n = in.rdbuf()->sgetn(chunk, std::min<std::streamsize>(available, sizeof chunk));
        if (n <= 0)
            break;
        body.append(chunk, static_cast<size_t>(n));
        if (body.size() > job.limits.maxBodyBytes)
        {
            VELOR_THROW(IoException("The response body exceeds " + std::to_string(job.limits.maxBodyBytes) + " bytes"));
        }
    }

    closeUnlessDone.done = true; // the whole answer was read: the connection stays usable
    const int status = static_cast<int>(response.getStatus());
    if (status < 200 || status > 299)
        RaiseError(*request.request, response, body);
    if (status == 202 || status == 204)
        return Poco::Dynamic::Var();
    Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(false));
    parser.setAllowNullByte(false);
    return parser.parse(body);
}

void ExecuteTask(const std::shared_ptr<HttpSession::Job>& job)
{
    job->queueTimeUs = MicrosBetween(job->enqueuedAt, job->clock());
    if (job->queueTimeUs > job->limits.queueLimit.count())
    {
        LOG_WARNING(job->logger, "Failing http request after ", job->queueTimeUs / 1000000, " seconds in queue");
        job->task->Fail(std::make_exception_ptr(
            MakeExceptionWrapper(TimeoutException("Request could not be processed in a timely manner"),
                                 __PRETTY_FUNCTION__, __FILE__, __LINE__)));
        return;
    }
    try
    {
        job->task->Complete(DoHttpRequest(*job));
    }
    catch (const ExceptionWrapperBase& wrapped)
    {
        job->task->Fail(wrapped.MakePtr());
    }
    catch (...)
    {
        job->task->Fail(std::current_exception());
    }
}
} // namespace

const std::vector<std::string>& HttpSession::HIDDEN_HEADERS()
{
    static const std::vector<std::string> hidden{"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"};
    return hidden;
}

HttpSession::HttpSession(const HttpSessionParams& params)
    : m_logger("HttpSession"), m_base(params.uri), m_threadPool(params.threadPool), m_statistics(params.statistics),
      m_limits(params.limits),
      m_clock(params.clock ? params.clock : Clock([] { return std::chrono::steady_clock::now(); }))
{
    if (m_base.getScheme() == "https")
    {
        Poco::Net::Context::Ptr context =
            params.context.isNull() ? Poco::Net::SSLManager::instance().defaultClientContext() : params.context;
        m_session = std::make_shared<PocoHttpsClientSession>(m_base.getHost(), m_base.getPort(), context);
    }
    else
        m_session = std::make_shared<Poco::Net::HTTPClientSession>(m_base.getHost(), m_base.getPort());
    const Poco::Timespan timeout(static_cast<Poco::Timespan::TimeDiff>(m_limits.socketTimeout.count()) * 1000);
    m_session->setTimeout(timeout, timeout, timeout);
    // Poco's client sessions close the connection after each request unless asked to keep it.
    m_session->setKeepAlive(true);
}

HttpSession::~HttpSession() = default;

std::string HttpSession::LoggableBase() const
{
    Poco::URI uri = m_base;
    uri.setQuery("");
    uri.setUserInfo("");
    return uri.toString();
}

Poco::Dynamic::Var HttpSession::HttpRequest(const std::string& method, Params* params)
{
    ++m_statistics.inFlight;
    auto job = std::make_shared<Job>(m_logger);
    job->task = std::make_shared<AsyncTask<Poco::Dynamic::Var>>();
    job->session = m_session;
    job->base = m_base;
    job->method = method;
    job->params = std::move(*params);
    job->limits = m_limits;
    job->clock = m_clock;
    job->enqueuedAt = m_clock();
    struct Closing
    {
        HttpRequestStatistics& statistics;
        const std::shared_ptr<Job>& job;
        ~Closing()
        {
            --statistics.inFlight;
            ++statistics.completed;
            statistics.queueTimeUs += static_cast<uint64_t>(job->queueTimeUs.load());
            statistics.requestTimeUs += static_cast<uint64_t>(job->requestTimeUs.load());
        }
    } closing{m_statistics, job};
    try
    {
        FutureRef<Poco::Dynamic::Var> future = job->task->GetFuture();
        m_threadPool.Post([job] { ExecuteTask(job); });
        return CurrentActor()->Await(future);
    }
    catch (...)
    {
        if (m_logger.IsEnabled(LogLevel::Debug))
            LOG_DEBUG(m_logger, "Http ", method, " request to ", LoggableBase(),
                      " failed: ", GetExceptionMessage(std::current_exception(), "", ExceptionDetails::Detailed));
        ++m_statistics.failed;
        throw;
    }
}

void HttpSession::SetProxyConfig(const TcpProxyConfig& config)
{
    if (!config.GetProxyHost().empty())
        ApplyProxyConfig(config, m_session.get());
    else
        m_session->setProxyConfig(Poco::Net::HTTPClientSession::ProxyConfig());
}

void ApplyProxyConfig(const TcpProxyConfig& config, Poco::Net::HTTPClientSession* session)
{
    if (session == nullptr || !config.ApplyToPocoHTTPClientSession(session))
        return;
    if (auto* https = dynamic_cast<PocoHttpsClientSession*>(session); https && https->GetNegotiateProvider())
        https->SetServicePrincipalName("HTTP/" + (config.GetFqdn().empty() ? config.GetProxyHost() : config.GetFqdn()));
}
