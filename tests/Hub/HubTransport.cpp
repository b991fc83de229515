#include "HubTransport.h"

#include <thread>

#include "Actors/Serializers/ProtoBufSerializer.h"
#include "Actors/TcpTransport/MessageConverter.h"
#include "Actors/TcpTransport/TcpConnectionFactories.h"
#include "Actors/TcpTransport/TcpHost.h"
#include "Actors/TcpTransport/TcpMessageCompressor.h"
#include "Actors/TcpTransport/TcpMessageFactory.h"
#include "Actors/TcpTransport/TcpTransportConfig.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "Common/Proxy/ProxyResolverBase.h"
#include "Crypto/TLSContextFactory.h"
#include "Crypto/VerifyParameters.h"

namespace TestHub
{
namespace
{
std::shared_ptr<TcpActorTransport> Make(ActorSystem* system, TLSContextFactory::Params tls,
                                        std::shared_ptr<TcpTransportConfig> config, bool compression,
                                        std::optional<boost::asio::ip::tcp::endpoint> listen, const std::string& name)
{
    auto transport = std::make_shared<TcpActorTransport>(
        system, std::make_unique<MessageConverter>(std::make_shared<ProtoBufSerializer>()),
        std::make_unique<TLSContextFactory>(tls), std::make_unique<TcpActorMessageFactory>(), "DIRECT", 8910,
        "actor.tcp", std::move(config), DefaultProxyResolverBuilder, CreateTcpConnection, CreateClientTcpConnection,
        name, listen);
    transport->SetCompressor(std::make_shared<TcpMessageCompressor>(std::make_unique<Lz4Compressor>(1), compression));
    return transport;
}
} // namespace

std::shared_ptr<TcpActorTransport> MakeHubTransport(ActorSystem* system, const std::string& certificateChain,
                                                    const std::string& privateKey,
                                                    std::chrono::milliseconds idleTimeout, uint16_t port)
{
    TLSContextFactory::Params tls;
    tls.certificate = certificateChain;
    tls.privateKey = privateKey;
    // The hub's own calls out (none in these tests) would trust nothing.
    auto config = std::make_shared<TcpTransportConfig>();
    config->inactivityTimeout = idleTimeout;
    config->compressionEnabled = true;
    return Make(system, tls, config, true,
                boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), "Hub.Tcp");
}

std::shared_ptr<TcpActorTransport> MakeClientTransport(ActorSystem* system, const std::string& caPem,
                                                       const std::string& expectedName, bool compression)
{
    TLSContextFactory::Params tls;
    tls.outgoing.caCertificates = {caPem};
    tls.outgoing.handlers = {std::make_shared<VerifyCommonName>(expectedName)};
    auto config = std::make_shared<TcpTransportConfig>();
    config->compressionEnabled = compression;
    return Make(system, tls, config, compression, std::nullopt, "Tcp");
}

std::string HubServiceUri(const std::string& volmarkId, const std::string& name)
{
    return "actor.tcp://" + volmarkId + "/" + volmarkId + "/" + name + "Service";
}

bool WaitConnected(const TcpActorTransport& transport, const std::string& hostName)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (auto host = transport.FindHost(hostName))
            if (host->GetActivePath().state == TcpConnectionState::Connected)
                return true;
        std::this_thread::yield();
    }
    return false;
}
} // namespace TestHub
