#include "Actors/TcpTransport/TcpConnectionFactories.h"

#include "Actors/TcpTransport/ConnectionHttpProxy.h"
#include "Actors/TcpTransport/TcpConnection.h"

std::shared_ptr<TcpConnectionBase> CreateTcpConnection(std::unique_ptr<boost::asio::ip::tcp::socket> socket,
                                                       const TcpMessageFactory& factory)
{
    return std::make_shared<TcpConnection>(std::move(socket), factory);
}

std::shared_ptr<TcpConnectionBase>
CreateClientTcpConnection(boost::asio::io_context* ioContext, const RemoteTcpEndpoint& endpoint,
                          std::optional<TcpProxyConfig> proxy, const TcpMessageFactory& factory,
                          std::shared_ptr<TLSContext> tls, std::shared_ptr<TcpTransportConfig> config)
{
    if (proxy)
        return std::make_shared<ConnectionHttpProxy<TcpConnection>>(ioContext, endpoint, std::move(*proxy), factory,
                                                                    std::move(tls), std::move(config),
                                                                    Proxy::CreateNegotiateAuthProvider());
    return std::make_shared<TcpConnection>(ioContext, endpoint, factory, std::move(tls), std::move(config));
}
