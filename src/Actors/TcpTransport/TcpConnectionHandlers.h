#pragma once
// The four callback slots through which a connection reports to its owner (a host, or the HTTP tunnel
// for its inner connection to the proxy). An empty slot ignores its events.
//
//   onConnect          the connection became usable (client connected, accepted without TLS, or the
//                      server handshake succeeded)
//   onDisconnect       once per teardown, after the socket's close was started
//   onMessageReceived  a whole frame was read; the callee may move it out, what remains is destroyed
//   onMessageSent      empty pointer: the frame last given was written, send the next; a frame: it was
//                      not sent (refused, or the send slot at teardown) and is handed back
//
// Slots are replaced one by one, in this order (TcpConnectionBase::SetHandlers); an event raised on
// another thread meanwhile may meet new callables in earlier slots and old ones in later slots.

#include <memory>

#include "Actors/TcpTransport/Delegate.h"
#include "Actors/TcpTransport/TcpMessage.h"

class TcpConnectionBase;

struct TcpConnectionHandlers
{
    using ConnectionCallback = Delegate<void(TcpConnectionBase*)>;
    using MessageCallback = Delegate<void(TcpConnectionBase*, std::unique_ptr<TcpMessage>&)>;

    ConnectionCallback onConnect;
    ConnectionCallback onDisconnect;
    MessageCallback onMessageReceived;
    MessageCallback onMessageSent;
};
