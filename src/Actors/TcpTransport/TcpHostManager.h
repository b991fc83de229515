#pragma once
// The registry of the remote hosts of one TCP transport, keyed by lower-case host name.
//
//   RegisterHost(name, addresses, fqdn)   server discovery: the named host with one endpoint per address
//   ResolveHost(uri)                      actor references: the host of the URI's authority; a new one
//                                         resolves its own name (DNS mode)
//   FindHost(name)                        a registered host, never created
//   HandleAccept(connection)              with a listener: the host named after the peer's address and port
//
// Host events go upwards through the manager's three delegates (filled by the transport before Start):
// host → manager (HandleConnect, HandleDisconnect, HandleMessageReceived) → OnHostConnected,
// OnHostDisconnected, OnMessageReceived. A host made for accepted connections is dropped from the registry
// after its last connection ends.
//
// States: Stopped(0) → Start → Starting(1) → Started(2) → Stop → Stopping(3, only with a listener, until
// the listener has closed) → Stopped. A manager with a listener refuses to start without a server TLS
// context, so that it never accepts plaintext connections.
//
// Ownership and locking: owned by a std::shared_ptr (hosts and the listener hold it through their
// delegates until Stop, DeregisterHost or the drop of a host clears them). One recursive mutex guards the
// state and the registry; lock order manager, then host, then connection. HandleConnect and
// HandleMessageReceived take no lock (a host raises them under its own lock).

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "Actors/TcpTransport/Delegate.h"
#include "Actors/TcpTransport/TcpConnectionBase.h"
#include "Actors/TcpTransport/TcpHost.h"
#include "Actors/TcpTransport/TcpHostInfo.h"
#include "Actors/TcpTransport/TcpHostParams.h"
#include "Actors/TcpTransport/TcpMessage.h"
#include "Common/Logger/Logger.h"

namespace Poco
{
class URI;
}

class TcpListenConnection;

class TcpHostManager : private Logger, public std::enable_shared_from_this<TcpHostManager>
{
public:
    enum State : int32_t
    {
        Stopped = 0,
        Starting = 1,
        Started = 2,
        Stopping = 3,
    };

    Delegate<void(TcpHost*)> OnHostConnected;
    Delegate<void(TcpHost*)> OnHostDisconnected;
    Delegate<void(const RemoteTcpEndpoint&, std::unique_ptr<TcpMessage>&)> OnMessageReceived;

    explicit TcpHostManager(const TcpHostParams& params);
    TcpHostManager(const TcpHostParams& params, const boost::asio::ip::tcp::endpoint& listenEndpoint);
    TcpHostManager(const TcpHostManager&) = delete;
    TcpHostManager& operator=(const TcpHostManager&) = delete;
    ~TcpHostManager();

    void Start();
    void Stop();

    std::shared_ptr<TcpHost> RegisterHost(const std::string& hostName, const std::vector<std::string>& addresses,
                                          const std::string& endpointHostName);
    // Looks the name up as given (callers pass the key of a host they hold).
    void DeregisterHost(const std::string& hostName);
    std::shared_ptr<TcpHost> ResolveHost(const Poco::URI& uri);
    // The host registered under the lower-cased name, or null; never creates one.
    std::shared_ptr<TcpHost> FindHost(const std::string& hostName) const;
    std::unique_ptr<std::vector<TcpHostInfo>> ListHosts() const;
    boost::asio::ip::tcp::endpoint GetListenEndpoint() const;
    State GetState() const;

    void HandleConnect(TcpHost* host);
    void HandleDisconnect(TcpHost* host);
    void HandleMessageReceived(const RemoteTcpEndpoint& endpoint, std::unique_ptr<TcpMessage>& message);
    void HandleAccept(const std::shared_ptr<TcpConnectionBase>& connection);

    // How long Stop waits for the listener to close.
    static constexpr int LISTENER_STOP_TIMEOUT_SECONDS = 30;

private:
    std::shared_ptr<TcpHost> CreateHostUnsafe(const std::string& hostName);
    std::shared_ptr<TcpHost> GetHostByNameUnsafe(const std::string& hostName);
    void DeregisterHostUnsafe(const std::string& hostName);
    void RegisterHandlers(TcpHost* host);
    void DetachHandlers(TcpHost* host);
    void DeregisterHandlers(TcpHost* host) { DetachHandlers(host); }

    TcpHostParams m_params;
    std::shared_ptr<TcpListenConnection> m_listener;
    std::condition_variable_any m_stopped;
    mutable std::recursive_mutex m_mutex;
    State m_state = Stopped;
    std::unordered_map<std::string, std::shared_ptr<TcpHost>> m_hosts;
};
