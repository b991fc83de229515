#pragma once
// The interface through which owners drive one connection of the TCP transport (one socket to one peer,
// optionally TLS). Connections are owned by std::shared_ptr and report through TcpConnectionHandlers.
//
// The owner's contract:
//   - SetHandlers before anything can happen; clear them (an empty set) when letting the connection go;
//   - BeginConnect (client) or SetAccepted (accepted socket), then StartReading when onConnect reports it;
//   - one frame at a time: BeginSendMessage again only after onMessageSent reported the previous one
//     (empty pointer: written; a frame: handed back unsent);
//   - Disconnect at any time, from any thread: the teardown happens once, and reports onMessageSent (with
//     an unsent frame, if any) and then onDisconnect exactly once.
// IsConnected, GetState, GetOrigin and GetRemoteEndpoint read without the connection's lock.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Actors/TcpTransport/TcpConnectionHandlers.h"
#include "Actors/TcpTransport/TcpConnectionInfo.h"
#include "Actors/TcpTransport/TcpMessage.h"

class TLSContext;
struct TcpTransportConfig;

class TcpConnectionBase
{
public:
    virtual ~TcpConnectionBase() = default;
    // Moves the four slots in, one after another; takes no lock of the connection.
    virtual void SetHandlers(TcpConnectionHandlers&& handlers) = 0;
    // Starts a client connection under the time-out (the configuration's connectTimeout when none); a
    // no-op unless Initialized.
    virtual void BeginConnect(std::optional<std::chrono::milliseconds> timeout) = 0;
    // Completes an accepted connection: arms the inactivity timer, then starts the TLS server handshake
    // (onConnect after it succeeded) or, without TLS, reports onConnect at once. `config` must be set.
    virtual void SetAccepted(std::shared_ptr<TcpTransportConfig> config, std::shared_ptr<TLSContext> tls) = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    virtual void StartReading() = 0;
    // Sends one frame; a connection that is not Connected hands it back through onMessageSent.
    virtual void BeginSendMessage(std::unique_ptr<TcpMessage> message) = 0;
    virtual TcpConnectionState GetState() const = 0;
    virtual TcpConnectionOrigin GetOrigin() const = 0;
    virtual const RemoteTcpEndpoint& GetRemoteEndpoint() const = 0;
    virtual TcpConnectionInfo GetInfo() const = 0;
    // Local endpoint (when known), " ? " / " -> " / " <- " by origin, and the peer's name.
    virtual std::string ToString() const = 0;
};
