#pragma once
// The construction parameters of every remote host of one TCP transport: built once by the transport,
// handed by the host manager to each host, which keeps its own copy. A plain aggregate, copyable.
//
// The last three fields are tunables for tests (a host's reconnect cycle and its name lookup); the
// transport leaves them at their defaults: 30 ticks of 1 second, the system resolver.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "Actors/TcpTransport/TcpConnectionBase.h"
#include "Actors/TcpTransport/TcpConnectionFactories.h"
#include "Actors/TcpTransport/TcpMessageFactory.h"
#include "Actors/TcpTransport/TcpTransportConfig.h"
#include "Common/Proxy/ProxyResolverBase.h"
#include "Common/Proxy/TcpProxyConfig.h"

class SecureContextFactory;
class TcpMessageCompressor;
class TLSContext;

struct TcpHostParams
{
    // Builds the connection of an accepted socket (used by the listener, never by a host).
    using AcceptedConnectionFactory = ::AcceptedConnectionFactory;
    // Builds an outgoing connection, direct or through the given proxy.
    using ClientConnectionFactory = ::ClientConnectionFactory;
    // Resolves a host name and port to addresses, in the resolver's order (empty on failure).
    using NameResolver =
        std::function<std::vector<boost::asio::ip::tcp::endpoint>(const std::string& host, uint16_t port)>;

    boost::asio::io_context* ioContext;
    const TcpMessageFactory& messageFactory;
    const SecureContextFactory* secureContextFactory;
    std::string proxySetting;
    std::shared_ptr<TcpMessageCompressor> compressor;
    uint16_t defaultPort;
    std::shared_ptr<TcpTransportConfig> transportConfig;
    ProxyResolverBuilder proxyResolverFactory;
    AcceptedConnectionFactory acceptedConnectionFactory;
    ClientConnectionFactory clientConnectionFactory;
    std::string loggerPrefix;

    // One tick of the reconnect cycle, and the number of ticks before a host without path gives up.
    std::chrono::milliseconds reconnectTick{1000};
    int32_t reconnectTicks = 30;
    // Empty: the host's own TcpResolver (the system resolver).
    NameResolver nameResolver;
};
