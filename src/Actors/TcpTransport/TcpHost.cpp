#include "Actors/TcpTransport/TcpHost.h"

#include <chrono>
#include <functional>
#include <sstream>

#include <Poco/URI.h>

#include "Actors/TcpTransport/TcpMessageCompressor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Proxy/ProxyObserver.h"
#include "Common/Proxy/ProxyResolverBase.h"
#include "Crypto/SecureContextFactory.h"

namespace
{

const boost::asio::ip::tcp::endpoint UNSET_ADDRESS;

bool IsUnset(const boost::asio::ip::tcp::endpoint& address)
{
    return address == UNSET_ADDRESS;
}

// The name under which the host's proxy resolver is made: the host name cut before its first '-', '.'
// or '_'.
std::string ProxyResolverName(const std::string& hostName)
{
    const size_t cut = hostName.find_first_of("-._");
    return cut == std::string::npos ? hostName : hostName.substr(0, cut);
}

std::string AddressText(const boost::asio::ip::tcp::endpoint& address)
{
    std::ostringstream text;
    text << address;
    return text.str();
}

} // namespace

TcpHost::TcpHost(const TcpHostParams& params, const std::string& name)
    : Logger(params.loggerPrefix + ".Host"), m_params(params), m_hostName(name),
      m_resolver(params.ioContext, params.defaultPort)
{
    m_endpoints.max_load_factor(1.0f);
    // An empty factory fails with std::bad_function_call, as the host cannot work without a resolver.
    m_proxyResolver = m_params.proxyResolverFactory(ProxyResolverName(name), m_params.proxySetting);
    m_proxyObserver = std::make_shared<ProxyObserver>(m_proxyResolver->GetName());
}

TcpHost::~TcpHost()
{
    const bool wasActive = DoStop();
    if (wasActive)
        disconnectedDelegate(this);
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        DropQueuedMessages();
    }
    m_proxyObserver.reset();
    m_proxyResolver.reset();
}

std::string TcpHost::ConstructRemoteEndpoint(const boost::asio::ip::tcp::endpoint& address, const std::string& hostName,
                                             uint16_t port)
{
    if (!IsUnset(address))
        return AddressText(address);
    if (hostName.find(':') != std::string::npos)
        return hostName;
    return hostName + ":" + std::to_string(port);
}

std::string TcpHost::TargetText(const boost::asio::ip::tcp::endpoint& address) const
{
    return ConstructRemoteEndpoint(address, m_hostName, m_params.defaultPort);
}

// ---- start and stop -------------------------------------------------------------------------------------

void TcpHost::Start()
{
    if (!m_proxyResolver->HasOverride())
    {
        TcpHost* self = this;
        m_proxyObserver->Start([self](const boost::asio::ip::tcp::endpoint& address)
                               { self->OnProxyResolved(address); });
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_started)
        return;
    m_started = true;
    StartReconnectCycle();
}

void TcpHost::Stop()
{
    if (DoStop())
        disconnectedDelegate(this);
}

bool TcpHost::DoStop()
{
    m_proxyObserver->Stop();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_started)
        return false;
    const bool wasActive = m_activePath != nullptr || m_reconnectCountdown > 0;
    m_reconnectCountdown = 0;
    CancelReconnectTimer();
    DisconnectAll();
    m_started = false;
    return wasActive;
}

// ---- reconnect cycle ------------------------------------------------------------------------------------

void TcpHost::StartReconnectCycle()
{
    if (m_reconnectCountdown == 0)
    {
        StartReconnectTimer();
        m_reconnectCountdown = m_params.reconnectTicks;
        ResolveEndpoints();
    }
    TryConnectAll();
}

void TcpHost::StartReconnectTimer()
{
    m_reconnectTimer = std::make_unique<boost::asio::steady_timer>(*m_params.ioContext);
    const auto now = std::chrono::steady_clock::now();
    const auto tick = std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_params.reconnectTick);
    const auto expiry = (std::chrono::steady_clock::time_point::max() - now < tick)
                            ? std::chrono::steady_clock::time_point::max()
                            : now + tick;
    m_reconnectTimer->expires_at(expiry);
    std::weak_ptr<TcpHost> weak = weak_from_this();
    TcpHost* self = this;
    const uint64_t generation = ++m_timerGeneration;
    m_reconnectTimer->async_wait(
        [self, weak, generation](const boost::system::error_code& error)
        {
            auto host = weak.lock();
            if (!host || error)
                return;
            bool giveUp = false;
            {
                std::lock_guard<std::recursive_mutex> lock(self->m_mutex);
                // A tick that expired just before its timer was cancelled or replaced belongs to no cycle.
                if (generation != self->m_timerGeneration)
                    return;
                giveUp = self->HandleReconnectTimeout();
            }
            if (giveUp)
                self->disconnectedDelegate(self);
        });
}

void TcpHost::CancelReconnectTimer()
{
    ++m_timerGeneration;
    if (m_reconnectTimer)
    {
        m_reconnectTimer->cancel();
        m_reconnectTimer.reset();
    }
}

bool TcpHost::HandleReconnectTimeout()
{
    if (!m_started || m_reconnectCountdown <= 0)
        return false;
    --m_reconnectCountdown;
    if (m_reconnectCountdown == 0)
    {
        CancelReconnectTimer();
        if (m_activePath)
            return false;
        DropQueuedMessages();
        return true;
    }
    TryConnectAll();
    StartReconnectTimer();
    return false;
}

void TcpHost::TryConnect()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_started && !m_activePath)
        StartReconnectCycle();
}

// ---- endpoints ------------------------------------------------------------------------------------------

void TcpHost::RegisterEndpoints(const std::vector<RemoteTcpEndpoint>& endpoints)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    DeregisterStaleEndpoints(endpoints);
    RegisterNewEndpoints(endpoints);
    SelectActivePath();
    ResolveEndpoints();
    LogEndpoints();
    TryConnectAll();
}

void TcpHost::DropEntry(EndpointMap::iterator entry)
{
    if (auto connection = entry->second.connection)
    {
        if (connection.get() == m_activePath)
        {
            m_sending = false;
            m_activePath = nullptr;
            m_pathLost = true;
        }
        DeregisterHandlers(connection.get());
        connection->Disconnect();
    }
    m_endpoints.erase(entry);
}

void TcpHost::DeregisterStaleEndpoints(const std::vector<RemoteTcpEndpoint>& endpoints)
{
    std::vector<RemoteTcpEndpoint> keys;
    for (const auto& [endpoint, data] : m_endpoints)
        keys.push_back(endpoint);
    for (const auto& key : keys)
    {
        bool listed = false;
        for (const auto& endpoint : endpoints)
            listed = listed || endpoint == key;
        if (listed)
            continue;
        LOG_DEBUG(*this, "Deregistering stale endpoint ", key.endpoint);
        if (auto it = m_endpoints.find(key); it != m_endpoints.end())
            DropEntry(it);
    }
}

void TcpHost::RegisterNewEndpoints(const std::vector<RemoteTcpEndpoint>& endpoints)
{
    for (const auto& endpoint : endpoints)
    {
        if (m_endpoints.count(endpoint))
            continue;
        LOG_DEBUG(*this, "Registering new endpoint ", endpoint);
        m_endpoints.emplace(endpoint, ConnectionData{});
    }
}

void TcpHost::DeregisterAllEndpoints()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    DisconnectAll();
    m_endpoints.clear();
}

void TcpHost::ResolveEndpoints()
{
    if (!m_resolveByDns)
    {
        for (const auto& [endpoint, data] : m_endpoints)
            m_proxyResolver->ResolveAsync(endpoint.endpoint, m_proxyObserver);
        return;
    }
    const std::string nameTarget = TargetText(UNSET_ADDRESS);
    m_proxyResolver->ResolveAsync(nameTarget, m_proxyObserver);

    std::vector<boost::asio::ip::tcp::endpoint> addresses;
    {
        Poco::URI uri;
        uri.setScheme("https");
        uri.setAuthority(nameTarget);
        addresses = m_params.nameResolver ? m_params.nameResolver(uri.getHost(), uri.getPort())
                                          : m_resolver.ResolveDns(uri.getHost(), uri.getPort());
    }

    // The entries are now the name and the addresses found. An entry of an address found again keeps its
    // connection; the others are let go: their handlers go first, so they report nothing, then they are
    // disconnected (a connection merely released would stay open, and keep this host alive, until its peer
    // or its inactivity timer ends it).
    RemoteTcpEndpoint nameEntry;
    std::vector<RemoteTcpEndpoint> wanted{nameEntry};
    for (const auto& address : addresses)
    {
        RemoteTcpEndpoint endpoint;
        endpoint.endpoint = address;
        wanted.push_back(endpoint);
    }
    std::vector<RemoteTcpEndpoint> keys;
    for (const auto& [endpoint, data] : m_endpoints)
        keys.push_back(endpoint);
    for (const auto& key : keys)
    {
        bool found = false;
        for (const auto& endpoint : wanted)
            found = found || endpoint == key;
        if (!found)
            if (auto it = m_endpoints.find(key); it != m_endpoints.end())
                DropEntry(it);
    }
    for (const auto& endpoint : wanted)
    {
        if (!m_endpoints.count(endpoint))
            m_endpoints.emplace(endpoint, ConnectionData{});
        if (!IsUnset(endpoint.endpoint) && AddressText(endpoint.endpoint) != nameTarget)
            m_proxyResolver->ResolveAsync(endpoint.endpoint, m_proxyObserver);
    }
    if (m_pathLost)
        SelectActivePath();
}

void TcpHost::LogEndpoints() const
{
    if (!IsEnabled(LogLevel::Debug))
        return;
    LogUnconditional(LogLevel::Debug, "Remote Host ", m_hostName, " registered on endpoints:");
    for (const auto& [endpoint, data] : m_endpoints)
    {
        if (IsUnset(endpoint.endpoint))
            LogUnconditional(LogLevel::Debug, "    ", m_hostName);
        else
            LogUnconditional(LogLevel::Debug, "    ", endpoint);
    }
}

void TcpHost::DisconnectAll()
{
    m_activePath = nullptr;
    m_sending = false;
    std::vector<std::pair<RemoteTcpEndpoint, std::shared_ptr<TcpConnectionBase>>> connections;
    for (const auto& [endpoint, data] : m_endpoints)
        if (data.connection)
            connections.emplace_back(endpoint, data.connection);
    for (const auto& [endpoint, connection] : connections)
    {
        DeregisterHandlers(connection.get());
        connection->Disconnect();
        auto it = m_endpoints.find(endpoint);
        if (it == m_endpoints.end() || it->second.connection != connection)
            continue;
        if (connection->GetOrigin() == TcpConnectionOrigin::Local)
            it->second = ConnectionData{};
        else
            m_endpoints.erase(it);
    }
}

// ---- connecting -----------------------------------------------------------------------------------------

void TcpHost::TryConnectAll()
{
    if (!m_started)
        return;
    std::vector<RemoteTcpEndpoint> pending;
    for (const auto& [endpoint, data] : m_endpoints)
        if (!data.connection)
            pending.push_back(endpoint);
    for (const auto& endpoint : pending)
    {
        auto it = m_endpoints.find(endpoint);
        if (it == m_endpoints.end() || it->second.connection)
            continue;
        TcpProxyConfig configuration = m_proxyResolver->GetNextConfig(TargetText(it->first.endpoint));
        TryConnect(it->first, configuration, EndpointType::Unspecified);
    }
}

void TcpHost::TryConnect(const RemoteTcpEndpoint& endpoint, const std::optional<TcpProxyConfig>& configuration,
                         EndpointType type)
{
    if (!m_started)
        return;
    const bool viaProxy = configuration && !configuration->GetProxyHost().empty();
    if (IsUnset(endpoint.endpoint) && !viaProxy)
    {
        LOG_TRACE(*this, "Cannot connect by hostname (", m_hostName, ") without a proxy");
        return;
    }
    ConnectionData data = MakeConnection(endpoint, configuration, type);
    auto connection = data.connection;
    auto it = m_endpoints.find(endpoint);
    if (it == m_endpoints.end())
        it = m_endpoints.emplace(endpoint, ConnectionData{}).first;
    it->second = data;
    RegisterHandlers(connection.get());
    connection->BeginConnect(std::nullopt);
}

TcpHost::ConnectionData TcpHost::MakeConnection(const RemoteTcpEndpoint& endpoint,
                                                const std::optional<TcpProxyConfig>& configuration, EndpointType type)
{
    RemoteTcpEndpoint target = endpoint;
    std::optional<TcpProxyConfig> proxy;
    EndpointType resultType = EndpointType::Address;
    if (configuration && !configuration->GetProxyHost().empty())
    {
        if (configuration->GetScheme() != TcpProxyConfig::Scheme::Http)
            VELOR_THROW(AssertionFailedException("Unsupported tcp proxy scheme"));
        if (type == EndpointType::Address || target.name.empty())
            target.name = TargetText(target.endpoint);
        else
            resultType = EndpointType::RegisteredName;
        proxy = configuration;
    }
    else
    {
        target.name = TargetText(target.endpoint);
    }
    auto tls = m_params.secureContextFactory->CreateClientCtx(target.name);
    ConnectionData data;
    data.connection = m_params.clientConnectionFactory(m_params.ioContext, target, std::move(proxy),
                                                       m_params.messageFactory, tls, m_params.transportConfig);
    data.type = resultType;
    return data;
}

void TcpHost::RetryConnect(const RemoteTcpEndpoint& endpoint)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_endpoints.find(endpoint);
    if (it == m_endpoints.end() || it->second.connection || it->second.type != EndpointType::RegisteredName)
        return;
    TcpProxyConfig configuration = m_proxyResolver->GetNextConfig(TargetText(it->first.endpoint));
    TryConnect(it->first, configuration, EndpointType::Address);
}

void TcpHost::AttachConnection(const std::shared_ptr<TcpConnectionBase>& connection)
{
    if (AddConnection(connection))
        connection->SetAccepted(m_params.transportConfig, m_params.secureContextFactory->CreateServerCtx(nullptr));
}

bool TcpHost::AddConnection(const std::shared_ptr<TcpConnectionBase>& connection)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    RegisterHandlers(connection.get());
    if (!connection->IsConnected())
        return false;
    auto& data = m_endpoints[connection->GetRemoteEndpoint()];
    if (data.connection && data.connection.get() == m_activePath)
    {
        // The entry's previous connection was the active path: it is released below, so the path must not
        // keep pointing to it.
        m_activePath = nullptr;
        m_sending = false;
    }
    data.connection = connection;
    data.type = EndpointType::Unspecified;
    return true;
}

void TcpHost::RegisterHandlers(TcpConnectionBase* connection)
{
    // Built whole first: a host without a shared owner fails here (std::bad_weak_ptr) and leaves the
    // connection's handlers as they were.
    std::shared_ptr<TcpHost> self = shared_from_this();
    using namespace std::placeholders;
    TcpConnectionHandlers handlers;
    handlers.onConnect = Delegate<void(TcpConnectionBase*)>(
        std::function<void(TcpConnectionBase*)>(std::bind(&TcpHost::OnConnect, self, _1)));
    handlers.onDisconnect = Delegate<void(TcpConnectionBase*)>(
        std::function<void(TcpConnectionBase*)>(std::bind(&TcpHost::OnDisconnect, self, _1)));
    handlers.onMessageReceived = Delegate<void(TcpConnectionBase*, std::unique_ptr<TcpMessage>&)>(
        std::function<void(TcpConnectionBase*, std::unique_ptr<TcpMessage>&)>(
            std::bind(&TcpHost::OnMessageReceived, self, _1, _2)));
    handlers.onMessageSent = Delegate<void(TcpConnectionBase*, std::unique_ptr<TcpMessage>&)>(
        std::function<void(TcpConnectionBase*, std::unique_ptr<TcpMessage>&)>(
            std::bind(&TcpHost::OnMessageSent, self, _1, _2)));
    connection->SetHandlers(std::move(handlers));
}

void TcpHost::DeregisterHandlers(TcpConnectionBase* connection)
{
    connection->SetHandlers(TcpConnectionHandlers{});
}

// ---- paths ----------------------------------------------------------------------------------------------

void TcpHost::SelectActivePath()
{
    TcpConnectionBase* path = nullptr;
    for (const auto& [endpoint, data] : m_endpoints)
    {
        if (data.connection && data.connection->IsConnected())
        {
            path = data.connection.get();
            break;
        }
    }
    if (m_pathLost && !path)
    {
        // The active path was dropped with its entry: this is the loss of the last path.
        m_pathLost = false;
        LOG_DEBUG(*this, "Lost all paths to ", m_hostName, ", trying to reconnect...");
        if (m_started)
            StartReconnectCycle();
        return;
    }
    m_pathLost = false;
    SetActivePath(path);
}

void TcpHost::SetActivePath(TcpConnectionBase* path)
{
    if (path == m_activePath)
        return;
    m_activePath = path;
    if (!path)
    {
        LOG_DEBUG(*this, "Lost all paths to ", m_hostName, ", trying to reconnect...");
        if (m_started)
            StartReconnectCycle();
        return;
    }
    m_reconnectCountdown = 0;
    CancelReconnectTimer();
    LOG_DEBUG(*this, "The active path for ", m_hostName, " changed to: ", path->ToString());
    SendNextMessageUnsafe();
}

// ---- connection events ----------------------------------------------------------------------------------

void TcpHost::OnConnect(TcpConnectionBase* connection)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!connection->IsConnected())
        return;
    auto it = m_endpoints.find(connection->GetRemoteEndpoint());
    if (it == m_endpoints.end() || it->second.connection.get() != connection)
        return;
    if (!m_activePath)
    {
        SetActivePath(connection);
        if (m_activePath)
            connectedDelegate(this);
    }
    connection->StartReading();
    LOG_DEBUG(*this, "TCP connection established: ", connection->ToString());
}

void TcpHost::OnDisconnect(TcpConnectionBase* connection)
{
    const TcpConnectionOrigin origin = connection->GetOrigin();
    const RemoteTcpEndpoint endpoint = connection->GetRemoteEndpoint();
    bool retry = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        auto it = m_endpoints.find(endpoint);
        if (!connection->IsConnected() && it != m_endpoints.end() && it->second.connection.get() == connection)
        {
            OnConnectionDisconnect(connection, endpoint, origin);
            retry = true;
        }
    }
    if (origin != TcpConnectionOrigin::Local && GetInfo().connections.empty())
        disconnectedDelegate(this);
    if (retry)
        RetryConnect(endpoint);
}

void TcpHost::OnConnectionDisconnect(TcpConnectionBase* connection, const RemoteTcpEndpoint& endpoint,
                                     TcpConnectionOrigin origin)
{
    if (m_sending && connection == m_activePath)
        m_sending = false;
    // Keeps the connection alive until this handler has finished with it.
    std::shared_ptr<TcpConnectionBase> keep;
    auto it = m_endpoints.find(endpoint);
    if (it != m_endpoints.end())
        keep = it->second.connection;
    DeregisterHandlers(connection);
    LOG_DEBUG(*this, "TCP connection closed: ", connection->ToString());
    if (it != m_endpoints.end())
    {
        if (origin == TcpConnectionOrigin::Local)
            it->second.connection.reset();
        else
            m_endpoints.erase(it);
    }
    if (connection == m_activePath)
        SelectActivePath();
}

void TcpHost::OnProxyResolved(const boost::asio::ip::tcp::endpoint& address)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (const auto& [endpoint, data] : m_endpoints)
    {
        if (endpoint.endpoint != address)
            continue;
        if (data.connection && data.connection->GetState() == TcpConnectionState::Connecting)
        {
            auto connection = data.connection;
            connection->Disconnect();
        }
        return;
    }
}

// ---- sending and receiving ------------------------------------------------------------------------------

void TcpHost::BeginSendMessage(std::unique_ptr<TcpMessage> message)
{
    if (m_params.compressor)
        m_params.compressor->CompressMessage(message.get());
    message->EncodeHeaders();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_sendQueue.PushBack(message.release());
    if (!m_started)
        return;
    if (m_activePath)
        SendNextMessageUnsafe();
    else
        StartReconnectCycle();
}

void TcpHost::SendNextMessageUnsafe()
{
    if (m_sendQueue.IsEmpty() || m_sending || !m_activePath)
        return;
    std::unique_ptr<TcpMessage> message(m_sendQueue.PopFront());
    m_sending = true;
    try
    {
        m_activePath->BeginSendMessage(std::move(message));
    }
    catch (const std::exception& e)
    {
        m_sending = false;
        LOG_ERROR(*this, "Failed to send a message to ", m_hostName, ": ", e.what());
    }
}

void TcpHost::OnMessageSent(TcpConnectionBase* connection, std::unique_ptr<TcpMessage>& message)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_endpoints.find(connection->GetRemoteEndpoint());
    if (it == m_endpoints.end() || it->second.connection.get() != connection)
        return;
    m_sending = false;
    if (message)
    {
        // Not sent: it leaves first on the next path; nothing more is started on this one.
        m_sendQueue.PushFront(message.release());
        return;
    }
    SendNextMessageUnsafe();
}

void TcpHost::OnMessageReceived(TcpConnectionBase* connection, std::unique_ptr<TcpMessage>& message)
{
    if (!message)
        return;
    if (m_params.compressor && !m_params.compressor->DecompressMessage(message.get()))
    {
        // Still compressed: no one above could read it. The frame is dropped, the connection stays.
        LOG_ERROR(*this, "Unable to convert the incoming message from ", connection->GetRemoteEndpoint());
        message.reset();
        return;
    }
    messageReceivedDelegate(connection->GetRemoteEndpoint(), message);
}

void TcpHost::DropQueuedMessages()
{
    while (!m_sendQueue.IsEmpty())
        delete m_sendQueue.PopFront();
}

// ---- snapshots ------------------------------------------------------------------------------------------

TcpHostInfo TcpHost::GetInfo() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    TcpHostInfo info;
    info.hostname = m_hostName;
    if (m_activePath)
        info.activePath = m_activePath->GetInfo();
    for (const auto& [endpoint, data] : m_endpoints)
        if (data.connection)
            info.connections.push_back(data.connection->GetInfo());
    return info;
}

TcpConnectionInfo TcpHost::GetActivePath() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_activePath ? m_activePath->GetInfo() : TcpConnectionInfo{};
}

bool TcpHost::HasConnections() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return !m_endpoints.empty();
}
