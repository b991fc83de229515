#pragma once
// A way to reach actors of other processes, registered in the actor system under its scheme. Names
// with a scheme and host part ("actor.tcp://abc/abc/Store") are resolved by the transport of the
// scheme, which returns a new remote reference on every call.

#include <memory>
#include <string>
#include <vector>

namespace Poco
{
class URI;
}

class ActorRefBase;

class Transport
{
public:
    virtual ~Transport() = default;
    // Called once, by ActorSystem::RegisterTransport.
    virtual void Start() = 0;
    // Called by ActorSystem::Destroy.
    virtual void Stop() = 0;
    virtual std::string Scheme() const = 0;
    virtual std::shared_ptr<ActorRefBase> CreateActorRef(const Poco::URI& address) = 0;
    // The endpoints at which this transport accepts connections, as "address:port" texts (a bracketed
    // IPv6 address); empty for a transport that only connects out.
    virtual std::vector<std::string> GetLocalEndpoints() const = 0;
};
