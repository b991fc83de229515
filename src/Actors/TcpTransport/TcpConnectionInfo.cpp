#include "Actors/TcpTransport/TcpConnectionInfo.h"

const char* ToString(TcpConnectionOrigin origin)
{
    switch (origin)
    {
    case TcpConnectionOrigin::None:
        return "None";
    case TcpConnectionOrigin::Local:
        return "Local";
    case TcpConnectionOrigin::Remote:
        return "Remote";
    }
    return "Unknown";
}

const char* ToString(TcpConnectionState state)
{
    switch (state)
    {
    case TcpConnectionState::Initialized:
        return "Initialized";
    case TcpConnectionState::Connecting:
        return "Connecting";
    case TcpConnectionState::Reconnecting:
        return "Reconnecting";
    case TcpConnectionState::Connected:
        return "Connected";
    case TcpConnectionState::Disconnecting:
        return "Disconnecting";
    case TcpConnectionState::Disconnected:
        return "Disconnected";
    }
    return "Unknown";
}
