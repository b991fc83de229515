// TelemetryActor: collects named usage events of one linked volmark and posts them to the account web
// service at "telemetry/events".
//
//   LogEvent -> MakeTelemetryEvent -> pending (bounded) -> FlushEvents -> WebServiceCaller::PostNoContent
//                                                             |  failure: back-off and retry,
//                                                             |  exhausted: events go back to pending
//
// Every LogEvent starts a flush of what is pending at that moment; events arriving while a flush is in
// flight start flushes of their own. A flush runs only while the web-service headers actor is STARTING
// or RUNNING; otherwise events wait. The buffer keeps at most `maxPendingEvents` events: when full the
// oldest are dropped, and the drops are reported in one coalesced warning. Nothing is written to disk;
// what is pending when the actor is destroyed is lost. OnStop waits for flushes in progress and makes a
// last flush.
//
// Each event is an object whose members keep this order: eventName, userId?, serviceAccountId?,
// volmarkId, workspaceId?, platform, platformVersion, component, componentVersion, clientEventTime,
// nodeId, daemonEventSource?, customData?. "platform" and "platformVersion" come from the platform
// layer (on Linux the kernel's name and release). The posted document has "clientUploadTime" (the time
// of each attempt) and "events".
//
// All members are touched only by the actor's own coroutines.
#pragma once

#include "Actors/Barrier.h"
#include "Actors/CallableActor.h"
#include "Common/Logger/CoalescingLogger.h"
#include "Telemetry/TelemetryActorBase.h"
#include "Telemetry/TelemetryActorParams.h"
#include "Telemetry/WebServiceCaller.h"

#include <memory>

#include <Poco/JSON/Array.h>

class TelemetryActor : public CallableActor<TelemetryActorBase>
{
public:
    explicit TelemetryActor(const TelemetryActorParams& params);
    ~TelemetryActor() override;

    void LogEvent(const std::string& eventName, Poco::SharedPtr<Poco::JSON::Object> customData,
                  const std::optional<std::string>& daemonEventSource) override;
    void OnStop() override;

    Poco::JSON::Object::Ptr MakeTelemetryEvent(const std::string& eventName,
                                               Poco::SharedPtr<Poco::JSON::Object> customData,
                                               const std::optional<std::string>& daemonEventSource) const;

private:
    Poco::JSON::Object::Ptr PrepareTelemetryEvents();
    static void SetClientUploadTime(const Poco::JSON::Object::Ptr& document);
    void FlushEvents();
    void RestoreUnflushedEvents(const Poco::JSON::Object::Ptr& document);
    void Append(const Poco::Dynamic::Var& event);
    void TrimToBound();

    TelemetryActorParams m_params;
    Poco::JSON::Array::Ptr m_pendingEvents;
    std::string m_platform;
    std::string m_platformVersion;
    Barrier m_flushBarrier;
    std::unique_ptr<WebServiceCaller> m_webServiceCaller;
    std::unique_ptr<CoalescingLogger> m_dropWarnings;
};

class Actor;
// The default of the engine's builder hook.
Actor* DefaultTelemetryActorBuilder(const TelemetryActorParams& params);
