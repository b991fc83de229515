#pragma once
// The connection builders the transport receives as functions (replaceable by any function of the same
// signature, e.g. a test double). A builder only constructs: no connect, read, timer or callback; the
// caller drives the result through TcpConnectionBase. Each result is made by std::make_shared and can hand
// out shared references to itself at once. Exceptions of the constructors reach the caller.
//
//   CreateTcpConnection        an accepted socket -> a TcpConnection, Connected, origin Remote; TLS and the
//                              configuration come later with SetAccepted
//   CreateClientTcpConnection  a proxy configuration given -> ConnectionHttpProxy<TcpConnection> (with the
//                              platform's Negotiate provider, none here); none -> a plain TcpConnection

#include <functional>
#include <memory>
#include <optional>

#include "Actors/TcpTransport/TcpConnectionBase.h"
#include "Common/Proxy/TcpProxyConfig.h"

namespace boost::asio
{
class io_context;
}

class TcpMessageFactory;

using AcceptedConnectionFactory = std::function<std::shared_ptr<TcpConnectionBase>(
    std::unique_ptr<boost::asio::ip::tcp::socket>, const TcpMessageFactory&)>;
using ClientConnectionFactory = std::function<std::shared_ptr<TcpConnectionBase>(
    boost::asio::io_context*, const RemoteTcpEndpoint&, std::optional<TcpProxyConfig>, const TcpMessageFactory&,
    std::shared_ptr<TLSContext>, std::shared_ptr<TcpTransportConfig>)>;

std::shared_ptr<TcpConnectionBase> CreateTcpConnection(std::unique_ptr<boost::asio::ip::tcp::socket> socket,
                                                       const TcpMessageFactory& factory);

std::shared_ptr<TcpConnectionBase>
CreateClientTcpConnection(boost::asio::io_context* ioContext, const RemoteTcpEndpoint& endpoint,
                          std::optional<TcpProxyConfig> proxy, const TcpMessageFactory& factory,
                          std::shared_ptr<TLSContext> tls, std::shared_ptr<TcpTransportConfig> config);
