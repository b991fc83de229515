#pragma once
// The engine bindings of the configuration manager: how it finds the components it notifies, how it
// serialises its changes, and which clock it measures held locks with.
//
// In the engine the target directory resolves actor names to proxies that await the actors, and the
// serializer is a coroutine mutex of the manager's actor, so that a change that is suspended in an await
// is never overlapped by another change. Tests bind recording doubles.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ConfigManager/ConfigManagerBase.h"

namespace Config
{

class ConfigTargetDirectory
{
public:
    virtual ~ConfigTargetDirectory() = default;
    // The component registered under an actor name, or null when there is none.
    virtual std::shared_ptr<Configurable> GetConfigurable(const std::string& actorName) = 0;
    virtual std::shared_ptr<ConfigObserver> GetObserver(const std::string& actorName) = 0;
};

// Serialises the manager's set and delete operations. Acquire waits (suspends) until no other operation
// holds it. Not re-entrant: the manager never acquires it twice on one operation's path.
class ConfigOperationSerializer
{
public:
    virtual ~ConfigOperationSerializer() = default;
    virtual void Acquire() = 0;
    virtual void Release() = 0;
};

using ConfigClock = std::function<std::chrono::steady_clock::time_point()>;

} // namespace Config
