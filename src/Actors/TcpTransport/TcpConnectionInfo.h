#pragma once
// The enumerations of a connection's origin and life, and the snapshot of one connection that the
// remote host collects for its status (printed by the transport's status view, by name).
//
//   TcpConnectionOrigin  0 None (client before BeginConnect), 1 Local (this side connected),
//                        2 Remote (accepted from the listener)
//   TcpConnectionState   0 Initialized (no attempt, no usable socket; BeginConnect only here),
//                        1 Connecting, 2 Reconnecting (never set by a connection), 3 Connected,
//                        4 Disconnecting, 5 Disconnected (never set by a connection)

#include <cstdint>

#include <boost/asio/ip/tcp.hpp>

#include "Actors/TcpTransport/RemoteTcpEndpoint.h"

enum class TcpConnectionOrigin : int32_t
{
    None = 0,
    Local = 1,
    Remote = 2,
};

enum class TcpConnectionState : int32_t
{
    Initialized = 0,
    Connecting = 1,
    Reconnecting = 2,
    Connected = 3,
    Disconnecting = 4,
    Disconnected = 5,
};

// "None", "Local", "Remote"; "Initialized" ... "Disconnected" (the status view's names).
const char* ToString(TcpConnectionOrigin origin);
const char* ToString(TcpConnectionState state);

struct TcpConnectionInfo
{
    TcpConnectionOrigin origin = TcpConnectionOrigin::None;
    TcpConnectionState state = TcpConnectionState::Initialized;
    boost::asio::ip::tcp::endpoint localEndpoint{boost::asio::ip::address_v4::any(), 0};
    RemoteTcpEndpoint remoteEndpoint;
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t messagesSent = 0;
    uint64_t messagesReceived = 0;
};
