#pragma once
// SystemContext: what a client daemon hands to each Client it creates: the link's actor system, the
// daemon's configuration and REST service, the root path and the daemon's callbacks. Every pointer is
// borrowed from the daemon, which keeps it alive until the client is destroyed.

#include <functional>
#include <string>

class ActorSystem;
class RestfulServiceBase;

namespace Poco::Util
{
class LayeredConfiguration;
}

struct SystemContext
{
    ActorSystem* actorSystem = nullptr;
    Poco::Util::LayeredConfiguration* configuration = nullptr;
    RestfulServiceBase* restService = nullptr;
    std::string rootPath;
    // The engine's request to end its process (a hub's refusal, a fatal storage failure). The daemon
    // never ends or signals the process: it records the reason and fails the link or reports it.
    std::function<void(const std::string& reason)> requestTermination;
};
