#pragma once
// The snapshot of one remote host: its name, its active connection (the default record when it has none)
// and one record per endpoint entry that holds a connection, in the host's map order. A plain value.

#include <string>
#include <vector>

#include "Actors/TcpTransport/TcpConnectionInfo.h"

struct TcpHostInfo
{
    std::string hostname;
    TcpConnectionInfo activePath;
    std::vector<TcpConnectionInfo> connections;
};
