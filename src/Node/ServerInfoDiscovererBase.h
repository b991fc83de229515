#pragma once
// The actor interface of the server info discoverer, which finds the hub server of the linked volmark.
//
// DiscoverServerInfo runs one discovery (callers that arrive meanwhile wait for it), registers the server
// it found with the transport and returns its description; it fails when no active volmark of that name is
// registered. GetCurrentServerInfo returns the last description found.

#include "Actors/ActorFaceOf.h"
#include "Node/ServerInfo.h"

class ServerInfoDiscovererBase
{
public:
    virtual ~ServerInfoDiscovererBase() = default;
    virtual ServerInfo DiscoverServerInfo() = 0;
    virtual ServerInfo GetCurrentServerInfo() = 0;
};

template <class Face>
class ActorFaceOf<ServerInfoDiscovererBase, Face> : public ActorFaceForwarder<ServerInfoDiscovererBase, Face>
{
public:
    ServerInfo DiscoverServerInfo() override { return this->Forward(&ServerInfoDiscovererBase::DiscoverServerInfo); }
    ServerInfo GetCurrentServerInfo() override
    {
        return this->Forward(&ServerInfoDiscovererBase::GetCurrentServerInfo);
    }
};
