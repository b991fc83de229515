#pragma once
// One remote peer of the TCP transport, known by a name.
//
// The host keeps the endpoints at which the peer can be reached (one entry per address and port; the name
// of an endpoint takes no part in the key), at most one connection per entry, and one of those connections
// as the active path on which frames go out; the other connected entries are standby paths, read too.
//
//   BeginSendMessage --compress, encode (caller's thread)--> sendQueue --one at a time--> active path
//   connection --OnMessageReceived (I/O thread, decompress)--> messageReceivedDelegate
//
// Reconnect cycle: started by Start, TryConnect, a send without path or the loss of the last path. It
// resolves the endpoints, tries every entry without connection, and re-tries them at every tick
// (params.reconnectTick, 1 s) until a path exists; the last tick (params.reconnectTicks, the 30th) without a
// path deletes the queued frames and raises disconnectedDelegate. A frame whose write has started is never
// handed back by its connection, so a lost path never sends a frame twice; the frames still queued wait
// for the next path.
//
// DNS mode (resolveByDns, set by the host manager): the entries are the host name itself (the unset
// address, reachable only through a proxy) and the addresses its name resolves to. Each resolution keeps
// the entries (and connections) of addresses found again and disconnects those of addresses no longer
// found, after deregistering their handlers.
//
// Entry types: Unspecified (no outgoing connection yet, or accepted), RegisteredName (through a proxy to
// the endpoint's registered name; retried once at once by address when it closes), Address (to the
// endpoint's text form).
//
// Ownership and threads: owned by a std::shared_ptr (connection handlers hold it strongly, the reconnect
// timer weakly). One recursive mutex guards all state; calls into connections are made under it.
// connectedDelegate is raised under the mutex, disconnectedDelegate without it. Connection events and
// timer ticks run on the I/O thread, proxy answers on the proxy observer's thread, the rest on callers'
// threads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "Actors/Prioritizer/MessagePriorityQueue.h"
#include "Actors/TcpTransport/Delegate.h"
#include "Actors/TcpTransport/TcpConnectionBase.h"
#include "Actors/TcpTransport/TcpHostInfo.h"
#include "Actors/TcpTransport/TcpHostParams.h"
#include "Actors/TcpTransport/TcpMessage.h"
#include "Actors/TcpTransport/TcpResolver.h"
#include "Common/Logger/Logger.h"

class ProxyObserver;
class ProxyResolverBase;

class TcpHost : private Logger, public std::enable_shared_from_this<TcpHost>
{
public:
    enum class EndpointType : int32_t
    {
        Unspecified = 0,
        RegisteredName = 1,
        Address = 2,
    };

    struct ConnectionData
    {
        std::shared_ptr<TcpConnectionBase> connection;
        EndpointType type = EndpointType::Unspecified;
    };

    Delegate<void(TcpHost*)> connectedDelegate;
    Delegate<void(TcpHost*)> disconnectedDelegate;
    Delegate<void(const RemoteTcpEndpoint&, std::unique_ptr<TcpMessage>&)> messageReceivedDelegate;

    TcpHost(const TcpHostParams& params, const std::string& name);
    TcpHost(const TcpHost&) = delete;
    TcpHost& operator=(const TcpHost&) = delete;
    virtual ~TcpHost();

    void Start();
    void Stop();

    // Replaces the endpoint entries by the list (entries no longer listed are disconnected), selects the
    // active path, resolves and tries every entry without connection.
    void RegisterEndpoints(const std::vector<RemoteTcpEndpoint>& endpoints);
    void DeregisterAllEndpoints();
    // When started and without active path: starts a reconnect cycle.
    void TryConnect();

    // Adopts a connection accepted from this peer.
    void AttachConnection(const std::shared_ptr<TcpConnectionBase>& connection);

    // Compresses (when a compressor is set) and encodes the frame on the calling thread, queues it and sends
    // it when a path exists; without a path a started host starts a reconnect cycle.
    void BeginSendMessage(std::unique_ptr<TcpMessage> message);

    TcpHostInfo GetInfo() const;
    TcpConnectionInfo GetActivePath() const;
    // True while the host has at least one endpoint entry, connected or not.
    bool HasConnections() const;

    void SetResolveByDns(bool value) { m_resolveByDns = value; }
    bool GetResolveByDns() const { return m_resolveByDns; }
    const std::string& GetHostName() const { return m_hostName; }

    // The text form of an endpoint: the address and port when the address is set; else the host name
    // unchanged when it contains ':', else the host name, ':' and the port.
    static std::string ConstructRemoteEndpoint(const boost::asio::ip::tcp::endpoint& address,
                                               const std::string& hostName, uint16_t port);

private:
    using EndpointMap = std::unordered_map<RemoteTcpEndpoint, ConnectionData, std::hash<RemoteTcpEndpoint>>;

    bool DoStop();
    void StartReconnectCycle();
    void TryConnectAll();
    void TryConnect(const RemoteTcpEndpoint& endpoint, const std::optional<TcpProxyConfig>& configuration,
                    EndpointType type);
    ConnectionData MakeConnection(const RemoteTcpEndpoint& endpoint, const std::optional<TcpProxyConfig>& configuration,
                                  EndpointType type);
    void RetryConnect(const RemoteTcpEndpoint& endpoint);
    void ResolveEndpoints();
    void LogEndpoints() const;
    void DisconnectAll();
    void DeregisterStaleEndpoints(const std::vector<RemoteTcpEndpoint>& endpoints);
    void RegisterNewEndpoints(const std::vector<RemoteTcpEndpoint>& endpoints);
    void DropEntry(EndpointMap::iterator entry);
    bool AddConnection(const std::shared_ptr<TcpConnectionBase>& connection);
    void RegisterHandlers(TcpConnectionBase* connection);
    void DeregisterHandlers(TcpConnectionBase* connection);
    void SelectActivePath();
    void SetActivePath(TcpConnectionBase* path);
    void StartReconnectTimer();
    void CancelReconnectTimer();
    bool HandleReconnectTimeout();
    void OnProxyResolved(const boost::asio::ip::tcp::endpoint& address);
    void SendNextMessageUnsafe();
    void DropQueuedMessages();
    std::string TargetText(const boost::asio::ip::tcp::endpoint& address) const;

    void OnConnect(TcpConnectionBase* connection);
    void OnDisconnect(TcpConnectionBase* connection);
    void OnConnectionDisconnect(TcpConnectionBase* connection, const RemoteTcpEndpoint& endpoint,
                                TcpConnectionOrigin origin);
    void OnMessageSent(TcpConnectionBase* connection, std::unique_ptr<TcpMessage>& message);
    void OnMessageReceived(TcpConnectionBase* connection, std::unique_ptr<TcpMessage>& message);

    TcpHostParams m_params;
    EndpointMap m_endpoints;
    std::string m_hostName;
    mutable std::recursive_mutex m_mutex;
    bool m_started = false;
    TcpConnectionBase* m_activePath = nullptr;
    bool m_sending = false;
    // The active path was dropped with its entry; the next selection treats an empty result as a loss.
    bool m_pathLost = false;
    uint64_t m_timerGeneration = 0;
    std::unique_ptr<boost::asio::steady_timer> m_reconnectTimer;
    int32_t m_reconnectCountdown = 0;
    MessagePriorityQueue<TcpMessage*> m_sendQueue;
    std::unique_ptr<ProxyResolverBase> m_proxyResolver;
    std::shared_ptr<ProxyObserver> m_proxyObserver;
    TcpResolver m_resolver;
    std::atomic<bool> m_resolveByDns{false};
};
