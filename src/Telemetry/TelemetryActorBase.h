// The telemetry actor's interface and the free function every sender uses.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <Poco/JSON/Object.h>
#include <Poco/SharedPtr.h>

class ActorRefBase;

class TelemetryActorBase
{
public:
    virtual ~TelemetryActorBase() = default;
    // Builds the event, keeps it and flushes what is pending; completes when that flush has ended.
    virtual void LogEvent(const std::string& eventName, Poco::SharedPtr<Poco::JSON::Object> customData,
                          const std::optional<std::string>& daemonEventSource) = 0;
};

// Sends LogEvent without waiting, from any thread (inside an actor as that actor's asynchronous call).
// An empty reference does nothing; the sender never learns of a failure.
void LogTelemetry(const std::shared_ptr<ActorRefBase>& telemetryActor, const std::string& eventName,
                  Poco::SharedPtr<Poco::JSON::Object> customData, const std::optional<std::string>& daemonEventSource);
