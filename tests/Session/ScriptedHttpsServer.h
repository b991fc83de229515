#pragma once
// A scripted Poco HTTPS server on 127.0.0.1 for the web-service session's tests and benchmarks: a fixed
// answer per path under /api, a record of the last request, and a server certificate for 127.0.0.1 made
// with the openssl tool.
//
//   ScriptedHttpsServer server(MakeServerPki(dir), seen);
//   HttpSession session({Poco::URI(server.Base()), pool, statistics, server.ClientContext()});

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/URI.h>

#include "TestSupport/ShellCommand.h"

// What the server saw of the last request.
struct Seen
{
    std::mutex mutex;
    std::string method, uri, body, authorization;
    std::vector<std::string> xDup;
    int requests = 0;
    // "/api/stall" counts itself in `stalled` and answers only once `release` is set (at most 20 s later).
    std::condition_variable changed;
    int stalled = 0;
    bool release = false;
    void Release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
};

class ScriptedHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit ScriptedHandler(Seen& seen) : m_seen(seen) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        std::string body;
        Poco::StreamCopier::copyToString(request.stream(), body);
        const std::string path = Poco::URI(request.getURI()).getPath();
        {
            std::lock_guard<std::mutex> lock(m_seen.mutex);
            m_seen.method = request.getMethod();
            m_seen.uri = request.getURI();
            m_seen.body = body;
            m_seen.xDup.clear();
            for (const auto& [name, value] : request)
                if (name == "X-Dup")
                    m_seen.xDup.push_back(value);
            ++m_seen.requests;
        }
        auto answer = [&](int status, const std::string& text)
        {
            response.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status), "Scripted");
            response.setContentLength64(static_cast<Poco::Int64>(text.size()));
            response.send() << text;
        };
        if (path == "/api/json")
            answer(200, R"({"a":1,"b":[true]})");
        else if (path == "/api/echo")
            answer(200, "{\"body\":\"" + body + "\"}");
        else if (path == "/api/empty")
            answer(200, "");
        else if (path == "/api/s202")
            answer(202, "not json");
        else if (path == "/api/s204")
        {
            response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_NO_CONTENT, "Scripted");
            response.send();
        }
        else if (path == "/api/s199")
            answer(199, "{}");
        else if (path == "/api/s301")
        {
            response.set("Location", "/api/json");
            answer(301, "moved");
        }
        else if (path == "/api/secret")
        {
            for (const char* hidden : {"Authorization", "authorization", "PROXY-AUTHORIZATION", "Cookie", "set-cookie"})
                response.add(hidden, "secret-value");
            response.add("X-Kept", "kept");
            answer(500, "broken");
        }
        else if (path == "/api/big")
            answer(200, "[" + std::string(200000, ' ') + "]");
        else if (path == "/api/stall")
        {
            {
                std::unique_lock<std::mutex> lock(m_seen.mutex);
                ++m_seen.stalled;
                m_seen.changed.notify_all();
                m_seen.changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_seen.release; });
            }
            answer(200, "{}");
        }
        else if (path == "/api/trickle")
        {
            // One byte at a time until the client gives up (a write then fails) or the server stops.
            response.setContentLength64(1 << 20);
            std::ostream& out = response.send();
            for (int i = 0; i < 100000 && out; ++i)
            {
                out << ' ' << std::flush;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        else
            answer(404, "no such path");
    }

private:
    Seen& m_seen;
};

class ScriptedFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    explicit ScriptedFactory(Seen& seen) : m_seen(seen) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new ScriptedHandler(m_seen);
    }

private:
    Seen& m_seen;
};

// Writes server.key and server.pem (a self-signed P-256 certificate for 127.0.0.1) into `dir`; returns
// `dir`, or an empty string when the openssl tool failed.
inline std::string MakeServerPki(const std::string& dir)
{
    const auto r =
        RunShell("cd '" + dir +
                 "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out "
                 "server.pem -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1");
    return r.status == 0 ? dir : std::string();
}

// The server on a free port of 127.0.0.1, started on construction and stopped (every connection closed) on
// destruction.
class ScriptedHttpsServer
{
public:
    ScriptedHttpsServer(const std::string& pkiDir, Seen& seen)
    {
        Poco::Net::Context::Ptr serverContext =
            new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, pkiDir + "/server.key", pkiDir + "/server.pem",
                                   "", Poco::Net::Context::VERIFY_NONE);
        m_socket = std::make_unique<Poco::Net::SecureServerSocket>(Poco::Net::SocketAddress("127.0.0.1", 0), 64,
                                                                   serverContext);
        auto* params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(8);
        m_server = std::make_unique<Poco::Net::HTTPServer>(new ScriptedFactory(seen), *m_socket, params);
        m_server->start();
        m_clientContext = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", pkiDir + "/server.pem",
                                                 Poco::Net::Context::VERIFY_RELAXED);
    }
    ~ScriptedHttpsServer() { m_server->stopAll(true); }
    ScriptedHttpsServer(const ScriptedHttpsServer&) = delete;
    ScriptedHttpsServer& operator=(const ScriptedHttpsServer&) = delete;

    uint16_t Port() const { return m_socket->address().port(); }
    // "https://127.0.0.1:<port>/api<query>"
    std::string Base(const std::string& query = "") const
    {
        return "https://127.0.0.1:" + std::to_string(Port()) + "/api" + query;
    }
    // The connections accepted so far (a kept-alive session adds one).
    int TotalConnections() const { return m_server->totalConnections(); }
    // A client context that trusts the server's certificate and verifies it.
    const Poco::AutoPtr<Poco::Net::Context>& ClientContext() const { return m_clientContext; }

private:
    std::unique_ptr<Poco::Net::SecureServerSocket> m_socket;
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
    Poco::AutoPtr<Poco::Net::Context> m_clientContext;
};
