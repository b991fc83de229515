#pragma once
// A Poco HTTP server on 127.0.0.1 (port chosen by the system) that answers with a test's function, for
// the lifetime of the object.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>

class LocalHttpServer
{
public:
    using Handler = std::function<void(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse&)>;

    explicit LocalHttpServer(Handler handler)
        : m_socket(Poco::Net::SocketAddress("127.0.0.1", 0)),
          m_server(new Factory(std::move(handler)), m_socket, new Poco::Net::HTTPServerParams)
    {
        m_server.start();
    }
    ~LocalHttpServer() { m_server.stopAll(true); }

    uint16_t Port() const { return m_socket.address().port(); }

private:
    class Factory : public Poco::Net::HTTPRequestHandlerFactory
    {
    public:
        explicit Factory(Handler handler) : m_handler(std::move(handler)) {}
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
        {
            return new Forward(m_handler);
        }

    private:
        Handler m_handler;
    };
    class Forward : public Poco::Net::HTTPRequestHandler
    {
    public:
        explicit Forward(const Handler& handler) : m_handler(handler) {}
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
        {
            m_handler(request, response);
        }

    private:
        const Handler& m_handler;
    };

    Poco::Net::ServerSocket m_socket;
    Poco::Net::HTTPServer m_server;
};
