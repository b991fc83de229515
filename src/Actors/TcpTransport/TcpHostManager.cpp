#include "Actors/TcpTransport/TcpHostManager.h"

#include <chrono>
#include <functional>

#include <Poco/URI.h>

#include "Actors/TcpTransport/TcpListenConnection.h"
#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Proxy/EndpointParsing.h"
#include "Crypto/SecureContextFactory.h"

TcpHostManager::TcpHostManager(const TcpHostParams& params)
    : Logger(params.loggerPrefix + ".HostManager"), m_params(params)
{
    m_hosts.max_load_factor(1.0f);
}

TcpHostManager::TcpHostManager(const TcpHostParams& params, const boost::asio::ip::tcp::endpoint& listenEndpoint)
    : TcpHostManager(params)
{
    m_listener = std::make_shared<TcpListenConnection>(m_params.ioContext, listenEndpoint, m_params.messageFactory,
                                                       m_params.acceptedConnectionFactory, m_params.loggerPrefix);
}

TcpHostManager::~TcpHostManager() = default;

// ---- hosts ----------------------------------------------------------------------------------------------

std::shared_ptr<TcpHost> TcpHostManager::GetHostByNameUnsafe(const std::string& hostName)
{
    const std::string key = ToLower(hostName);
    if (auto it = m_hosts.find(key); it != m_hosts.end())
        return it->second;
    return CreateHostUnsafe(key);
}

std::shared_ptr<TcpHost> TcpHostManager::CreateHostUnsafe(const std::string& hostName)
{
    auto host = std::make_shared<TcpHost>(m_params, hostName);
    RegisterHandlers(host.get());
    m_hosts[hostName] = host;
    if (m_state == Started)
        host->Start();
    return host;
}

void TcpHostManager::RegisterHandlers(TcpHost* host)
{
    // The manager owns its hosts, so their delegates hold it weakly: a manager dropped without Start and Stop
    // (which detach them) would otherwise keep itself and every host it registered alive.
    // A manager without a shared owner fails here (std::bad_weak_ptr), as before.
    std::weak_ptr<TcpHostManager> weak = shared_from_this();
    host->connectedDelegate = Delegate<void(TcpHost*)>(std::function<void(TcpHost*)>(
        [weak](TcpHost* connected)
        {
            if (auto self = weak.lock())
                self->HandleConnect(connected);
        }));
    host->disconnectedDelegate = Delegate<void(TcpHost*)>(std::function<void(TcpHost*)>(
        [weak](TcpHost* disconnected)
        {
            if (auto self = weak.lock())
                self->HandleDisconnect(disconnected);
        }));
    host->messageReceivedDelegate = Delegate<void(const RemoteTcpEndpoint&, std::unique_ptr<TcpMessage>&)>(
        std::function<void(const RemoteTcpEndpoint&, std::unique_ptr<TcpMessage>&)>(
            [weak](const RemoteTcpEndpoint& endpoint, std::unique_ptr<TcpMessage>& message)
            {
                if (auto self = weak.lock())
                    self->HandleMessageReceived(endpoint, message);
            }));
}

void TcpHostManager::DetachHandlers(TcpHost* host)
{
    host->connectedDelegate = Delegate<void(TcpHost*)>(std::function<void(TcpHost*)>());
    host->disconnectedDelegate = Delegate<void(TcpHost*)>(std::function<void(TcpHost*)>());
    host->messageReceivedDelegate = Delegate<void(const RemoteTcpEndpoint&, std::unique_ptr<TcpMessage>&)>(
        std::function<void(const RemoteTcpEndpoint&, std::unique_ptr<TcpMessage>&)>());
}

std::shared_ptr<TcpHost> TcpHostManager::RegisterHost(const std::string& hostName,
                                                      const std::vector<std::string>& addresses,
                                                      const std::string& endpointHostName)
{
    std::vector<RemoteTcpEndpoint> endpoints;
    for (const auto& address : addresses)
    {
        RemoteTcpEndpoint endpoint;
        endpoint.endpoint = ParseIpPort(address, 0);
        if (endpoint.endpoint.port() == 0)
            endpoint.endpoint.port(m_params.defaultPort);
        endpoint.name = endpointHostName;
        endpoints.push_back(std::move(endpoint));
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto host = GetHostByNameUnsafe(hostName);
    host->SetResolveByDns(endpoints.empty());
    host->RegisterEndpoints(endpoints);
    return host;
}

void TcpHostManager::DeregisterHost(const std::string& hostName)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    DeregisterHostUnsafe(hostName);
}

void TcpHostManager::DeregisterHostUnsafe(const std::string& hostName)
{
    auto it = m_hosts.find(hostName);
    if (it == m_hosts.end())
        return;
    std::shared_ptr<TcpHost> host = it->second;
    host->Stop();
    host->DeregisterAllEndpoints();
    DetachHandlers(host.get());
    if (auto again = m_hosts.find(hostName); again != m_hosts.end() && again->second == host)
        m_hosts.erase(again);
    LOG_DEBUG(*this, "Remote host ", hostName, " deregistered.");
}

std::shared_ptr<TcpHost> TcpHostManager::ResolveHost(const Poco::URI& uri)
{
    const std::string key = ToLower(uri.getAuthority());
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (auto it = m_hosts.find(key); it != m_hosts.end())
        return it->second;
    auto host = GetHostByNameUnsafe(key);
    host->SetResolveByDns(true);
    host->RegisterEndpoints({});
    return host;
}

std::shared_ptr<TcpHost> TcpHostManager::FindHost(const std::string& hostName) const
{
    const std::string key = ToLower(hostName);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_hosts.find(key);
    return it != m_hosts.end() ? it->second : nullptr;
}

std::unique_ptr<std::vector<TcpHostInfo>> TcpHostManager::ListHosts() const
{
    auto list = std::make_unique<std::vector<TcpHostInfo>>();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& [name, host] : m_hosts)
        list->push_back(host->GetInfo());
    return list;
}

boost::asio::ip::tcp::endpoint TcpHostManager::GetListenEndpoint() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_listener)
        VELOR_THROW(InvalidStateException("The host manager does not accept incoming connections."));
    if (m_state != Started)
        VELOR_THROW(InvalidStateException("Host manager must be started before getting the listen endpoint."));
    return m_listener->GetEndpoint();
}

TcpHostManager::State TcpHostManager::GetState() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_state;
}

// ---- start and stop -------------------------------------------------------------------------------------

void TcpHostManager::Start()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state == Started)
        return;
    if (m_state == Starting || m_state == Stopping)
        VELOR_THROW(
            InvalidStateException("Cannot start while in " + std::to_string(static_cast<int32_t>(m_state)) + " state"));
    // Accepted connections take their TLS from the server context; without one they would run in plain
    // text, so a listening manager refuses to start at all.
    if (m_listener && !m_params.secureContextFactory->CreateServerCtx(nullptr))
        VELOR_THROW(InvalidStateException("A listener needs a server TLS context."));
    LOG_DEBUG(*this, "Starting...");
    m_state = Starting;
    if (m_listener)
    {
        m_listener->Listen();
        using namespace std::placeholders;
        std::shared_ptr<TcpHostManager> self = shared_from_this();
        m_listener->OnAccept =
            Delegate<void(std::shared_ptr<TcpConnectionBase>)>(std::function<void(std::shared_ptr<TcpConnectionBase>)>(
                std::bind(&TcpHostManager::HandleAccept, self, _1)));
    }
    for (const auto& [name, host] : m_hosts)
    {
        RegisterHandlers(host.get());
        host->Start();
    }
    LOG_DEBUG(*this, "Started.");
    m_state = Started;
}

void TcpHostManager::Stop()
{
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    if (m_state == Stopped)
        return;
    if (m_state == Stopping)
        VELOR_THROW(InvalidStateException("Stop already in progress"));
    LOG_DEBUG(*this, "Stopping...");
    m_state = Stopping;
    auto hosts = m_hosts;
    for (const auto& [name, host] : hosts)
    {
        host->Stop();
        DeregisterHandlers(host.get());
    }
    if (!m_listener)
    {
        m_state = Stopped;
        LOG_DEBUG(*this, "Stopped.");
        return;
    }
    m_listener->OnAccept =
        Delegate<void(std::shared_ptr<TcpConnectionBase>)>(std::function<void(std::shared_ptr<TcpConnectionBase>)>());
    std::shared_ptr<TcpHostManager> self = shared_from_this();
    m_listener->AsyncStop(
        [self]
        {
            std::lock_guard<std::recursive_mutex> inner(self->m_mutex);
            self->m_state = Stopped;
            LOG_DEBUG(*self, "Stopped.");
            self->m_stopped.notify_all();
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LISTENER_STOP_TIMEOUT_SECONDS);
    // The wait releases the mutex, so the listener's callback can take it.
    if (!m_stopped.wait_until(lock, deadline, [this] { return m_state == Stopped; }))
        LOG_FATAL(*this, "Timed out while stopping TCP listener");
}

// ---- host and listener events ---------------------------------------------------------------------------

void TcpHostManager::HandleConnect(TcpHost* host)
{
    const TcpHostInfo info = host->GetInfo();
    LOG_DEBUG(*this, "On host connected: ", info.hostname);
    OnHostConnected(host);
}

void TcpHostManager::HandleDisconnect(TcpHost* host)
{
    const TcpHostInfo info = host->GetInfo();
    LOG_DEBUG(*this, "On host disconnected: ", info.hostname);
    OnHostDisconnected(host);
    if (host->HasConnections())
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The registry's reference keeps the host alive through its own Stop.
    std::shared_ptr<TcpHost> keep;
    if (auto it = m_hosts.find(info.hostname); it != m_hosts.end() && it->second.get() == host)
        keep = it->second;
    DetachHandlers(host);
    host->Stop();
    if (keep)
        m_hosts.erase(info.hostname);
}

void TcpHostManager::HandleMessageReceived(const RemoteTcpEndpoint& endpoint, std::unique_ptr<TcpMessage>& message)
{
    OnMessageReceived(endpoint, message);
}

void TcpHostManager::HandleAccept(const std::shared_ptr<TcpConnectionBase>& connection)
{
    const std::string name = connection->GetRemoteEndpoint().name;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_state != Starting && m_state != Started)
        return;
    auto host = GetHostByNameUnsafe(name);
    host->AttachConnection(connection);
}
