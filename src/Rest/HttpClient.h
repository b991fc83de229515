// HttpClientBase over Poco's HTTP client session, one request at a time.
//
// The session is created lazily from the owner's parameter source (host, port, time-out in seconds) and
// reused; a failed request resets its connection. A request returns true only for a status 200 answer
// whose body is a JSON object or array (kept as the last response); every other outcome is false,
// printed on standard error when asked to. No exception leaves a request except one raised by the
// parameter source. Not thread-safe: one thread owns the client.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

#include "Rest/HttpClientBase.h"

namespace Poco::Net
{
class HTTPClientSession;
class HTTPResponse;
} // namespace Poco::Net

class HttpClient : public HttpClientBase
{
public:
    struct SessionParameters
    {
        std::string host; // empty: there is no server to talk to
        uint16_t port = 0;
        int64_t timeout = 0; // seconds
    };
    using ParameterSource = std::function<SessionParameters()>;

    explicit HttpClient(ParameterSource parameterSource);
    ~HttpClient() override;

    Poco::Dynamic::Var GetHttpResponse() const override { return m_lastResponse; }
    Poco::JSON::Object::Ptr GetResponse() const override { return m_lastObject; }
    Poco::JSON::Array::Ptr GetResponseArr() const override { return m_lastArray; }

    bool HttpRequest(const std::string& method, const std::string& path, const HttpParameters& parameters,
                     const HttpHeaders& headers, DisplayError display);
    bool HttpGet(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                 DisplayError display) override;
    bool HttpPut(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                 DisplayError display) override;
    bool HttpPost(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                  DisplayError display) override;
    bool HttpDelete(const std::string& path, const HttpParameters& parameters, const HttpHeaders& headers,
                    DisplayError display) override;

    // The local address of the session's socket; InvalidSessionException "HttpClient has no session!"
    // before any session exists.
    Poco::Net::SocketAddress GetSocketAddress() const override;

    // The session, created on demand; null when the owner supplies no host.
    Poco::Net::HTTPClientSession* GetSession();

    // "Request failed with: <standard reason phrase>" and the body, on standard error.
    static void PrintError(const Poco::Net::HTTPResponse& response, std::istream& body);

private:
    ParameterSource m_parameterSource;
    std::unique_ptr<Poco::Net::HTTPClientSession> m_session;
    Poco::Dynamic::Var m_lastResponse;
    Poco::JSON::Object::Ptr m_lastObject;
    Poco::JSON::Array::Ptr m_lastArray;
};
