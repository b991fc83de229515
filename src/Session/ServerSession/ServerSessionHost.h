#pragma once
// ServerSessionHost: the hub host as the session actor's connection checks see it, the two operations
// they use of the transport's TcpHost: the active path (a record of state 0 "initialized" and zero
// endpoints when the host has no connection) and the request to connect (starts connecting when the host
// has no connection; returns at once).
//
// MakeServerSessionHost wraps the transport's host; tests give the actor a host of their own whose path
// they set. Called from the session actor's coroutine; the TcpHost does its own locking.

#include <memory>

#include "Actors/TcpTransport/TcpConnectionInfo.h"

class TcpHost;

class ServerSessionHost
{
public:
    virtual ~ServerSessionHost() = default;
    virtual TcpConnectionInfo GetActivePath() const = 0;
    virtual void TryConnect() = 0;
};

// Null for a null host.
std::shared_ptr<ServerSessionHost> MakeServerSessionHost(std::shared_ptr<TcpHost> host);
