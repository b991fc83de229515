#pragma once
// The transport of the actor runtime that reaches actors of other processes over TCP ("actor.tcp" URIs).
//
//   actor --Tell--> TcpActorRef --Send--> TcpHost (queue, one frame at a time) --> connection --> peer
//   peer --> connection --> TcpHost --> TcpHostManager --OnMessageReceivedHandler--> local actor's mailbox
//
// It owns what every remote host shares: one I/O context run by one thread (TLS streams rely on it), the
// host manager, the DNS resolver, the frame factory, the TLS context factory, the optional compressor, the
// connection settings and the connection builders. Sending and receiving belong to the concrete
// TcpActorTransport.
//
// Listening: a transport made with a listen endpoint (never the daemon's) gives its host manager a
// listener; GetLocalEndpoints then reports the bound endpoint ("127.0.0.1:40123"), so port 0 works.
//
// Lifecycle: constructed (nothing runs) → Start (context, thread, resolver, manager) → Stop (all gone) →
// Start again. Start on a started transport and Stop on a stopped one do nothing. RegisterHost,
// ResolveHost, AsyncResolveDns and the sending path need a started transport; stopped, ResolveHost gives
// null and the others throw InvalidStateException.
//
// Threads: the actor system calls Start and Stop; actors call the rest from their own threads. Host and
// connection events, timers and asynchronous lookups' callbacks run on the I/O thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "Actors/TcpTransport/CompressionInfo.h"
#include "Actors/TcpTransport/TcpHostInfo.h"
#include "Actors/TcpTransport/TcpHostParams.h"
#include "Actors/TcpTransport/TcpResolver.h"
#include "Actors/Transport.h"
#include "Common/Logger/Logger.h"
#include "Crypto/SecureContextFactory.h"

namespace Poco
{
class URI;
}

class ActorSystem;
class Message;
class TcpHost;
class TcpHostManager;
class TcpMessageCompressor;

class TcpTransport : public Transport, private Logger
{
public:
    using ProxyResolverFactory = ProxyResolverBuilder;
    using ServerConnectionBuilder = TcpHostParams::AcceptedConnectionFactory;
    using ClientConnectionBuilder = TcpHostParams::ClientConnectionFactory;
    using DnsCallback = TcpResolver::Callback;

    TcpTransport(ActorSystem* actorSystem, std::unique_ptr<TcpMessageFactory> messageFactory,
                 std::unique_ptr<SecureContextFactory> secureContextFactory, std::string proxy, uint16_t port,
                 std::string scheme, std::shared_ptr<TcpTransportConfig> config,
                 ProxyResolverFactory proxyResolverFactory, ServerConnectionBuilder serverConnectionBuilder,
                 ClientConnectionBuilder clientConnectionBuilder, std::string name,
                 std::optional<boost::asio::ip::tcp::endpoint> listenEndpoint = std::nullopt);
    ~TcpTransport() override = 0;

    void Start() override;
    void Stop() override;
    std::string Scheme() const override { return m_scheme; }
    std::shared_ptr<ActorRefBase> CreateActorRef(const Poco::URI& uri) override;
    // Empty unless the transport listens and is started: then the bound endpoint.
    std::vector<std::string> GetLocalEndpoints() const override;

    virtual void Send(std::unique_ptr<Message> message, const std::shared_ptr<TcpHost>& host,
                      const std::string& senderName, const std::string& actorName) const = 0;
    virtual void OnMessageReceivedHandler(const RemoteTcpEndpoint& endpoint, std::unique_ptr<TcpMessage>& message) = 0;
    virtual void OnHostConnectedHandler(TcpHost* host) = 0;
    virtual void OnHostDisconnectedHandler(TcpHost* host) = 0;
    virtual int NumThreads() const { return 1; }

    // Takes effect at the next Start (the hosts get the compressor when the manager is built).
    void SetCompressor(std::shared_ptr<TcpMessageCompressor> compressor) { m_compressor = std::move(compressor); }
    CompressionInfo GetCompressionInfo() const;

    std::shared_ptr<TcpHost> RegisterHost(const std::string& hostName, const std::vector<std::string>& endpoints,
                                          const std::string& fullyQualifiedName);
    void DeregisterHost(const std::string& hostName);
    // The host of the URI's authority, created (in DNS mode) when needed; null while stopped.
    std::shared_ptr<TcpHost> ResolveHost(const Poco::URI& uri);
    // The registered host of that name, never created; null when none (or stopped).
    std::shared_ptr<TcpHost> FindHost(const std::string& hostName) const;
    std::vector<TcpHostInfo> ListRemoteHosts() const;
    // Splits "host[:port]" (ParseHostPort errors propagate) and resolves it; the callback runs on the I/O
    // thread with the error code and the endpoints found.
    void AsyncResolveDns(const std::string& hostAndPort, uint16_t defaultPort, DnsCallback callback);

    // "actor.tcp://<endpoint text>/<name>" as a reference; creates the endpoint's host when needed.
    std::shared_ptr<ActorRefBase> GetRemoteActorRef(const RemoteTcpEndpoint& endpoint, const std::string& actorName);
    // The same reference, but only when a host is registered under the endpoint's text; null otherwise.
    std::shared_ptr<ActorRefBase> FindRemoteActorRef(const RemoteTcpEndpoint& endpoint, const std::string& actorName);

    static std::string TrimSpacesFromActorName(const std::string& name);

    ActorSystem* GetActorSystem() const { return m_actorSystem; }
    const std::string& GetTransportName() const { return m_name; }
    const Logger& GetTransportLogger() const { return *this; }

protected:
    std::shared_ptr<TcpHostManager> GetHostManager() const;

private:
    void RunIoThread();
    void TearDown();

    ActorSystem* m_actorSystem;
    uint16_t m_port;
    std::unique_ptr<boost::asio::io_context> m_ioContext;
    std::shared_ptr<TcpHostManager> m_hostManager;
    std::vector<std::thread> m_ioThreads;
    std::unique_ptr<TcpMessageFactory> m_messageFactory;
    std::unique_ptr<SecureContextFactory> m_secureContextFactory;
    std::string m_proxy;
    std::string m_scheme;
    std::shared_ptr<TcpMessageCompressor> m_compressor;
    std::shared_ptr<TcpTransportConfig> m_config;
    ProxyResolverFactory m_proxyResolverFactory;
    ServerConnectionBuilder m_serverConnectionBuilder;
    ClientConnectionBuilder m_clientConnectionBuilder;
    std::string m_name;
    std::unique_ptr<TcpResolver> m_resolver;
    std::optional<boost::asio::ip::tcp::endpoint> m_listenEndpoint;
    // Guards the manager pointer against a Start or Stop on another thread; never held while calling out.
    mutable std::mutex m_managerMutex;
};
