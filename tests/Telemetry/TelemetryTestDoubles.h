// Test doubles of the telemetry tests: a credentials supplier, a web-service fetcher that posts with
// Poco's HTTP client, and a local HTTP server on 127.0.0.1 that fails a chosen number of posts.
#pragma once

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include "Actors/ActorState.h"
#include "Actors/CallableActor.h"
#include "Telemetry/WebServiceFetcherBase.h"

class FakeHeaders : public CallableActor<WebServiceHeaders>
{
public:
    SecureString GetActiveAccessToken() override { return SecureString("token-1"); }
    std::optional<std::string> GetXCertificate() const override { return std::nullopt; }
};

// Posts like the real fetcher does (base URL joined with the path, JSON body, bearer token); a status
// outside 200..299 fails the call.
class HttpFetcher : public CallableActor<WebServiceFetcherBase>
{
public:
    explicit HttpFetcher(std::string url) : m_url(std::move(url)) {}
    void SetWebServiceUrl(const std::string& url) override { m_url = url; }
    std::string GetWebServiceUrl() const override { return m_url; }
    Poco::JSON::Object::Ptr Fetch(const FetchParams&) const override { return nullptr; }
    Poco::JSON::Array::Ptr FetchArray(const FetchParams&) const override { return nullptr; }
    void FetchNoContent(const FetchParams& params) const override
    {
        if (m_url.empty())
            VELOR_THROW(WebServiceNotAvailableException("Unable to fetch from web service as uri is unavailable"));
        Poco::URI uri(m_url + "/" + params.path);
        Poco::Net::HTTPClientSession session(uri.getHost(), uri.getPort());
        Poco::Net::HTTPRequest request(params.method, uri.getPathAndQuery(), Poco::Net::HTTPMessage::HTTP_1_1);
        request.setContentType("application/json");
        if (params.accessToken)
            request.set("Authorization",
                        "Bearer " + std::string(params.accessToken->data(), params.accessToken->size()));
        const std::string body = params.body.value_or("");
        request.setContentLength(static_cast<std::streamsize>(body.size()));
        session.sendRequest(request) << body;
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        std::ostringstream ignored;
        Poco::StreamCopier::copyStream(in, ignored);
        if (response.getStatus() < 200 || response.getStatus() >= 300)
            throw std::runtime_error("HTTP status " + std::to_string(response.getStatus()));
    }

private:
    std::string m_url;
};

// A local web service: records every request and answers 500 to the first `failures` posts, then 204.
class TelemetryServer
{
public:
    struct Request
    {
        std::string method, path, authorization, body;
    };

    explicit TelemetryServer(int failures) : m_state(std::make_shared<State>())
    {
        m_state->failures = failures;
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        m_port = socket.address().port();
        auto* params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(2);
        m_server = std::make_unique<Poco::Net::HTTPServer>(new Factory(m_state), socket, params);
        m_server->start();
    }
    ~TelemetryServer() { m_server->stopAll(true); }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::vector<Request> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->requests;
    }
    void SetFailures(int failures)
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->failures = failures;
    }

private:
    struct State
    {
        std::mutex mutex;
        int failures = 0;
        std::vector<Request> requests;
    };

    class Handler : public Poco::Net::HTTPRequestHandler
    {
    public:
        explicit Handler(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
        {
            std::ostringstream body;
            Poco::StreamCopier::copyStream(request.stream(), body);
            bool fail;
            {
                std::lock_guard<std::mutex> lock(m_state->mutex);
                m_state->requests.push_back(
                    {request.getMethod(), request.getURI(), request.get("Authorization", ""), body.str()});
                fail = m_state->failures > 0;
                if (fail)
                    --m_state->failures;
            }
            response.setStatus(fail ? Poco::Net::HTTPResponse::HTTP_INTERNAL_SERVER_ERROR
                                    : Poco::Net::HTTPResponse::HTTP_NO_CONTENT);
            response.send();
        }

    private:
        std::shared_ptr<State> m_state;
    };

    class Factory : public Poco::Net::HTTPRequestHandlerFactory
    {
    public:
        explicit Factory(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
        {
            return new Handler(m_state);
        }

    private:
        std::shared_ptr<State> m_state;
    };

    std::shared_ptr<State> m_state;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
    Poco::UInt16 m_port = 0;
};

// A reference that forwards to another actor but reports the state the test chooses, to hold the
// credentials supplier "not running" while events accumulate.
class StateOverrideRef : public ActorRefBase
{
public:
    explicit StateOverrideRef(std::shared_ptr<ActorRefBase> target) : m_target(std::move(target)) {}
    void Tell(std::unique_ptr<Message> message, ActorHostBase* sender) override
    {
        m_target->Tell(std::move(message), sender);
    }
    std::string GetName() const override { return m_target->GetName(); }
    ActorState GetState() const override { return state.load(); }
    std::atomic<ActorState> state{ActorState::INITIAL};

private:
    std::shared_ptr<ActorRefBase> m_target;
};
