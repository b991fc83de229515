#pragma once
// ConnectionHttpProxy<BaseConnection>: a framed connection whose peer is reached through an HTTP proxy.
//
//   BeginConnect (the connect timer spans everything below)
//     -> plain proxy connection to the proxy's endpoint (its own 10 s connect time-out)
//     -> "CONNECT <target> HTTP/1.1", Host, Proxy-Connection: Keep-Alive[, Proxy-Authorization: Basic ..]
//     -> reply head read up to the empty line (at most MAX_REPLY_HEAD bytes), body drained
//     -> status 200: the proxy connection's socket moves into this connection, whose TCP connect then
//        completes: the TLS client handshake runs end to end with the target through the tunnel
//   Any failure (proxy down, write or read error, unparsable or chunked reply, status other than 200, the
//   connect time-out) ends the attempt through Disconnect; the owner sees one onDisconnect. No retry, no
//   second authenticated request.
//
// Every log line starts with "[Proxy <proxy address:port> -> <target>] ". Credentials are never logged.
// Instantiated for TcpConnection only (ConnectionHttpProxy.cpp).

#include <memory>
#include <optional>
#include <string>

#include <Poco/Net/HTTPResponse.h>
#include <boost/asio/streambuf.hpp>

#include "Actors/TcpTransport/TcpConnection.h"
#include "Common/Proxy/ProxyNegotiate.h"
#include "Common/Proxy/TcpProxyConfig.h"

namespace Poco
{
class Exception;
}

template <class BaseConnection> class ConnectionHttpProxy : public BaseConnection
{
public:
    // A proxy's reply head beyond this many bytes without its empty line fails the attempt.
    static constexpr std::size_t MAX_REPLY_HEAD = 64 * 1024;

    ConnectionHttpProxy(boost::asio::io_context* ioContext, const RemoteTcpEndpoint& endpoint, TcpProxyConfig proxy,
                        const TcpMessageFactory& messageFactory, std::shared_ptr<TLSContext> tlsContext,
                        std::shared_ptr<TcpTransportConfig> config,
                        std::unique_ptr<Proxy::NegotiateAuthProviderBase> negotiateProvider);
    ~ConnectionHttpProxy() override;

    void Disconnect() override;

    // The serialised CONNECT request (with Negotiate `token` when given, else Basic credentials when the
    // configuration has a user name); kept in the request buffer.
    void BuildProxyRequest(const std::optional<std::string>& token);
    std::string RequestText() const;
    const std::string& GetServicePrincipalName() const { return servicePrincipalName; }

protected:
    void AsyncConnect() override;

private:
    std::shared_ptr<ConnectionHttpProxy> Self();
    void DisconnectTunnel();
    void SetUpProxyTunnel();
    void SendProxyRequest();
    void OnProxyConnect(TcpConnectionBase* connection);
    void OnProxyDisconnect(TcpConnectionBase* connection);
    void OnProxyRequestSent(const boost::system::error_code& error);
    void OnProxyHeadersRead(const boost::system::error_code& error);
    void DrainBody(std::size_t left);
    void OnProxyBodyRead(const boost::system::error_code& error);
    void OnProxyResponseError(const Poco::Exception& e);
    void HandleProxyResponse();
    void OnProxyTunnelEstablished();
    bool StillConnecting() const { return this->state.load() == TcpConnectionState::Connecting; }

    boost::asio::io_context* proxyIoContext;
    TcpProxyConfig proxyConfig;
    std::shared_ptr<TcpConnection> proxyConnection;
    std::string logPrefix;
    std::unique_ptr<Proxy::NegotiateAuthProviderBase> negotiateProvider;
    std::string servicePrincipalName;
    boost::asio::streambuf requestBuffer;
    boost::asio::streambuf responseBuffer{MAX_REPLY_HEAD};
    std::array<char, 4096> drainChunk{};
    Poco::Net::HTTPResponse lastReply;
};

extern template class ConnectionHttpProxy<TcpConnection>;
