#include "Actors/TcpTransport/TcpTransport.h"

#include <sstream>

#include <Poco/URI.h>
#include <boost/asio/executor_work_guard.hpp>

#include "Actors/TcpTransport/TcpActorRef.h"
#include "Actors/TcpTransport/TcpHost.h"
#include "Actors/TcpTransport/TcpHostManager.h"
#include "Actors/TcpTransport/TcpMessageCompressor.h"
#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Proxy/EndpointParsing.h"
#include "Crypto/SecureContextFactory.h"

TcpTransport::TcpTransport(ActorSystem* actorSystem, std::unique_ptr<TcpMessageFactory> messageFactory,
                           std::unique_ptr<SecureContextFactory> secureContextFactory, std::string proxy, uint16_t port,
                           std::string scheme, std::shared_ptr<TcpTransportConfig> config,
                           ProxyResolverFactory proxyResolverFactory, ServerConnectionBuilder serverConnectionBuilder,
                           ClientConnectionBuilder clientConnectionBuilder, std::string name,
                           std::optional<boost::asio::ip::tcp::endpoint> listenEndpoint)
    : Logger(name + ".Transport"), m_actorSystem(actorSystem), m_port(port),
      m_messageFactory(std::move(messageFactory)), m_secureContextFactory(std::move(secureContextFactory)),
      m_proxy(std::move(proxy)), m_scheme(std::move(scheme)),
      m_config(config ? std::move(config) : std::make_shared<TcpTransportConfig>()),
      m_proxyResolverFactory(std::move(proxyResolverFactory)),
      m_serverConnectionBuilder(std::move(serverConnectionBuilder)),
      m_clientConnectionBuilder(std::move(clientConnectionBuilder)), m_name(std::move(name)),
      m_listenEndpoint(std::move(listenEndpoint))
{
    LOG_NOTICE(*this, "Transport created.");
}

TcpTransport::~TcpTransport() = default;

void TcpTransport::RunIoThread()
{
    // Every handler guards its own work; an exception reaching the loop is a fault worth a log line, and the
    // loop goes on, since every connection of the process depends on this thread.
    for (;;)
    {
        try
        {
            m_ioContext->run();
            return;
        }
        catch (const InternalErrorException& e)
        {
            LOG_ERROR(*this, "InternalErrorException: ", e.what());
            LOG_ERROR(*this, GetExceptionMessage(std::current_exception(), "*** ", ExceptionDetails::Detailed));
        }
        catch (...)
        {
            LOG_ERROR(*this, GetExceptionMessage(std::current_exception(), "*** ", ExceptionDetails::Detailed));
        }
    }
}

void TcpTransport::Start()
{
    {
        std::lock_guard<std::mutex> lock(m_managerMutex);
        if (m_hostManager)
            return;
    }
    m_ioContext = std::make_unique<boost::asio::io_context>(1);
    const int threads = NumThreads();
    LOG_INFO(*this, "Starting TcpTransport with ", threads, " thread(s)");
    for (int i = 0; i < threads; ++i)
    {
        m_ioThreads.emplace_back(
            [this]
            {
                auto guard = boost::asio::make_work_guard(*m_ioContext);
                RunIoThread();
            });
    }
    m_resolver = std::make_unique<TcpResolver>(m_ioContext.get(), m_port);
    TcpHostParams params{.ioContext = m_ioContext.get(),
                         .messageFactory = *m_messageFactory,
                         .secureContextFactory = m_secureContextFactory.get(),
                         .proxySetting = m_proxy,
                         .compressor = m_compressor,
                         .defaultPort = m_port,
                         .transportConfig = m_config,
                         .proxyResolverFactory = m_proxyResolverFactory,
                         .acceptedConnectionFactory = m_serverConnectionBuilder,
                         .clientConnectionFactory = m_clientConnectionBuilder,
                         .loggerPrefix = m_name,
                         .nameResolver = {}};
    std::shared_ptr<TcpHostManager> manager = m_listenEndpoint
                                                  ? std::make_shared<TcpHostManager>(params, *m_listenEndpoint)
                                                  : std::make_shared<TcpHostManager>(params);
    TcpTransport* self = this;
    manager->OnMessageReceived = Delegate<void(const RemoteTcpEndpoint&, std::unique_ptr<TcpMessage>&)>(
        std::function<void(const RemoteTcpEndpoint&, std::unique_ptr<TcpMessage>&)>(
            [self](const RemoteTcpEndpoint& endpoint, std::unique_ptr<TcpMessage>& message)
            { self->OnMessageReceivedHandler(endpoint, message); }));
    manager->OnHostConnected = Delegate<void(TcpHost*)>(
        std::function<void(TcpHost*)>([self](TcpHost* host) { self->OnHostConnectedHandler(host); }));
    manager->OnHostDisconnected = Delegate<void(TcpHost*)>(
        std::function<void(TcpHost*)>([self](TcpHost* host) { self->OnHostDisconnectedHandler(host); }));
    {
        std::lock_guard<std::mutex> lock(m_managerMutex);
        m_hostManager = manager;
    }
    try
    {
        manager->Start();
    }
    catch (...)
    {
        // A manager that cannot start (a listener without server TLS, a port in use) leaves the transport
        // stopped, as it was.
        try
        {
            TearDown();
        }
        catch (...)
        {
        }
        throw;
    }
}

void TcpTransport::TearDown()
{
    std::shared_ptr<TcpHostManager> manager;
    {
        std::lock_guard<std::mutex> lock(m_managerMutex);
        manager = m_hostManager;
    }
    if (manager && manager->GetState() != TcpHostManager::Stopped)
        manager->Stop();
    if (m_ioContext)
        m_ioContext->stop();
    for (auto& thread : m_ioThreads)
        if (thread.joinable())
            thread.join();
    m_ioThreads.clear();
    {
        std::lock_guard<std::mutex> lock(m_managerMutex);
        m_hostManager.reset();
    }
    manager.reset();
    m_resolver.reset();
    m_ioContext.reset();
}

void TcpTransport::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_managerMutex);
        if (!m_hostManager)
            return;
    }
    TearDown();
}

std::shared_ptr<TcpHostManager> TcpTransport::GetHostManager() const
{
    std::lock_guard<std::mutex> lock(m_managerMutex);
    return m_hostManager;
}

std::shared_ptr<ActorRefBase> TcpTransport::CreateActorRef(const Poco::URI& uri)
{
    return std::make_shared<TcpActorRef>(uri, this);
}

std::vector<std::string> TcpTransport::GetLocalEndpoints() const
{
    auto manager = GetHostManager();
    if (!m_listenEndpoint || !manager || manager->GetState() != TcpHostManager::Started)
        return {};
    std::ostringstream text;
    text << manager->GetListenEndpoint();
    return {text.str()};
}

CompressionInfo TcpTransport::GetCompressionInfo() const
{
    CompressionInfo info;
    if (!m_compressor)
    {
        info.enabled = m_config->compressionEnabled;
        return info;
    }
    info.enabled = m_compressor->enabled;
    info.compressedBytesIn = m_compressor->compressedBytesIn.load();
    info.uncompressedBytesIn = m_compressor->uncompressedBytesIn.load();
    info.totalBytesIn = m_compressor->totalBytesIn.load();
    info.compressedBytesOut = m_compressor->compressedBytesOut.load();
    info.uncompressedBytesOut = m_compressor->uncompressedBytesOut.load();
    info.totalBytesOut = m_compressor->totalBytesOut.load();
    return info;
}

namespace
{
[[noreturn]] void ThrowNotStarted()
{
    VELOR_THROW(InvalidStateException("The TCP transport is not started."));
}
} // namespace

std::shared_ptr<TcpHost> TcpTransport::RegisterHost(const std::string& hostName,
                                                    const std::vector<std::string>& endpoints,
                                                    const std::string& fullyQualifiedName)
{
    auto manager = GetHostManager();
    if (!manager)
        ThrowNotStarted();
    return manager->RegisterHost(hostName, endpoints, fullyQualifiedName);
}

void TcpTransport::DeregisterHost(const std::string& hostName)
{
    if (auto manager = GetHostManager())
        manager->DeregisterHost(hostName);
}

std::shared_ptr<TcpHost> TcpTransport::ResolveHost(const Poco::URI& uri)
{
    auto manager = GetHostManager();
    return manager ? manager->ResolveHost(uri) : nullptr;
}

std::shared_ptr<TcpHost> TcpTransport::FindHost(const std::string& hostName) const
{
    auto manager = GetHostManager();
    return manager ? manager->FindHost(hostName) : nullptr;
}

std::vector<TcpHostInfo> TcpTransport::ListRemoteHosts() const
{
    auto manager = GetHostManager();
    if (!manager)
        return {};
    return std::move(*manager->ListHosts());
}

void TcpTransport::AsyncResolveDns(const std::string& hostAndPort, uint16_t defaultPort, DnsCallback callback)
{
    const auto [host, port] = ParseHostPort(hostAndPort, defaultPort);
    if (!GetHostManager() || !m_resolver)
        ThrowNotStarted();
    m_resolver->AsyncResolveDns(host, port, std::move(callback));
}

namespace
{
Poco::URI RemoteUri(const std::string& scheme, const RemoteTcpEndpoint& endpoint, const std::string& actorName)
{
    Poco::URI uri;
    uri.setScheme(scheme);
    uri.setAuthority(endpoint.name);
    uri.setPath(actorName.empty() || actorName.front() == '/' ? actorName : "/" + actorName);
    return uri;
}
} // namespace

std::shared_ptr<ActorRefBase> TcpTransport::GetRemoteActorRef(const RemoteTcpEndpoint& endpoint,
                                                              const std::string& actorName)
{
    return CreateActorRef(RemoteUri(m_scheme, endpoint, actorName));
}

std::shared_ptr<ActorRefBase> TcpTransport::FindRemoteActorRef(const RemoteTcpEndpoint& endpoint,
                                                               const std::string& actorName)
{
    const Poco::URI uri = RemoteUri(m_scheme, endpoint, actorName);
    auto host = FindHost(endpoint.name);
    if (!host)
        return nullptr;
    return std::make_shared<TcpActorRef>(uri, host, this);
}

std::string TcpTransport::TrimSpacesFromActorName(const std::string& name)
{
    std::string trimmed;
    trimmed.reserve(name.size());
    for (char c : name)
        if (c != ' ')
            trimmed.push_back(c);
    return trimmed;
}
