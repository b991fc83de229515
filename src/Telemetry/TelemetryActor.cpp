#include "Telemetry/TelemetryActor.h"

#include "Actors/ActorRefBase.h"
#include "Actors/ActorState.h"
#include "Actors/ActorStoppedException.h"
#include "Actors/ExternCall.h"
#include "Common/Encoding/LocalTime.h"
#include "Common/Logger/Logger.h"
#include "Common/Utils/ExponentialBackOff.h"
#include "Common/Utils/ScopeExit.h"
#include "Platform/Platform.h"

#include <chrono>

namespace
{
constexpr const char* TELEMETRY_ROUTE = "telemetry/events";
}

void LogTelemetry(const std::shared_ptr<ActorRefBase>& telemetryActor, const std::string& eventName,
                  Poco::SharedPtr<Poco::JSON::Object> customData, const std::optional<std::string>& daemonEventSource)
{
    if (!telemetryActor)
        return;
    try
    {
        SmartAsync(MessagePriority::Normal, telemetryActor, &TelemetryActorBase::LogEvent, eventName, customData,
                   daemonEventSource);
    }
    catch (const std::exception&)
    {
        // Best effort: a sender never fails because of telemetry.
    }
}

TelemetryActor::TelemetryActor(const TelemetryActorParams& params)
    : m_params(params), m_pendingEvents(new Poco::JSON::Array), m_platform(Platform::GetOSName()),
      m_platformVersion(Platform::GetOSVersion()), m_flushBarrier(this),
      m_webServiceCaller(std::make_unique<WebServiceCaller>(params.webServiceHeaders, params.webServiceFetcher))
{
}

TelemetryActor::~TelemetryActor() = default;

Poco::JSON::Object::Ptr TelemetryActor::MakeTelemetryEvent(const std::string& eventName,
                                                           Poco::SharedPtr<Poco::JSON::Object> customData,
                                                           const std::optional<std::string>& daemonEventSource) const
{
    Poco::JSON::Object::Ptr event = new Poco::JSON::Object(Poco::JSON_PRESERVE_KEY_ORDER);
    event->set("eventName", eventName);
    if (m_params.userId)
        event->set("userId", ToString(*m_params.userId));
    if (m_params.serviceAccountId)
        event->set("serviceAccountId", ToString(*m_params.serviceAccountId));
    event->set("volmarkId", ToString(m_params.volmarkId));
    if (m_params.workspaceId)
        event->set("workspaceId", *m_params.workspaceId);
    event->set("platform", m_platform);
    event->set("platformVersion", m_platformVersion);
    event->set("component", m_params.component);
    event->set("componentVersion", m_params.componentVersion);
    event->set("clientEventTime", PrintCurrentLocalMillisecTime());
    event->set("nodeId", std::to_string(m_params.nodeId.value));
    if (daemonEventSource)
        event->set("daemonEventSource", *daemonEventSource);
    if (customData)
        event->set("customData", Poco::JSON::Object::Ptr(customData));
    return event;
}

void TelemetryActor::Append(const Poco::Dynamic::Var& event)
{
    m_pendingEvents->add(event);
    TrimToBound();
}

void TelemetryActor::TrimToBound()
{
    const size_t bound = m_params.maxPendingEvents == 0 ? 1 : m_params.maxPendingEvents;
    if (m_pendingEvents->size() <= bound)
        return;
    const size_t excess = m_pendingEvents->size() - bound;
    Poco::JSON::Array::Ptr kept = new Poco::JSON::Array;
    for (size_t i = excess; i < m_pendingEvents->size(); ++i)
        kept->add(m_pendingEvents->get(static_cast<unsigned>(i)));
    m_pendingEvents = kept;
    if (!m_dropWarnings)
        m_dropWarnings = std::make_unique<CoalescingLogger>(
            &GetLogger(), std::chrono::milliseconds(m_params.droppedWarningIntervalMs));
    m_dropWarnings->Log(LogLevel::Warning, "Telemetry buffer is full; dropped oldest events:", excess);
}

void TelemetryActor::LogEvent(const std::string& eventName, Poco::SharedPtr<Poco::JSON::Object> customData,
                              const std::optional<std::string>& daemonEventSource)
{
    Append(MakeTelemetryEvent(eventName, customData, daemonEventSource));
    FlushEvents();
}

Poco::JSON::Object::Ptr TelemetryActor::PrepareTelemetryEvents()
{
    if (m_pendingEvents->size() == 0)
        return nullptr;
    Poco::JSON::Array::Ptr taken = m_pendingEvents;
    m_pendingEvents = new Poco::JSON::Array;
    Poco::JSON::Object::Ptr document = new Poco::JSON::Object;
    document->set("events", taken);
    return document;
}

void TelemetryActor::SetClientUploadTime(const Poco::JSON::Object::Ptr& document)
{
    Poco::JSON::Object::Ptr writable = document;
    writable->set("clientUploadTime", PrintCurrentLocalMillisecTime());
}

void TelemetryActor::RestoreUnflushedEvents(const Poco::JSON::Object::Ptr& document)
{
    Poco::JSON::Object::Ptr writable = document;
    Poco::JSON::Array::Ptr events = writable->getArray("events");
    if (!events)
        return;
    for (size_t i = 0; i < events->size(); ++i)
        m_pendingEvents->add(events->get(static_cast<unsigned>(i)));
    TrimToBound();
}

void TelemetryActor::FlushEvents()
{
    const auto ticket = m_flushBarrier.Acquire();
    ScopeExit release([this, ticket] { m_flushBarrier.Release(ticket); });

    const auto& headers = m_params.webServiceHeaders;
    if (!headers)
        return;
    const ActorState headersState = headers->GetState();
    if (headersState != ActorState::STARTING && headersState != ActorState::RUNNING)
        return;
    auto document = PrepareTelemetryEvents();
    if (!document)
        return;

    ExponentialBackOff backOff(m_params.initialRetryDelayMs, m_params.maxRetryDelayMs, m_params.maxRetries);
    for (;;)
    {
        try
        {
            SetClientUploadTime(document);
            m_webServiceCaller->PostNoContent(TELEMETRY_ROUTE, *document);
            return;
        }
        catch (const ActorStoppedException& e)
        {
            if (GetHost()->GetState() != ActorState::RUNNING)
                return; // this actor is stopping: the batch is dropped
            LOG_WARNING(GetLogger(), "Failed to flush telemetry: ", static_cast<const std::exception&>(e));
        }
        catch (const WebServiceNotAvailableException& e)
        {
            LOG_WARNING(GetLogger(), "Failed to flush telemetry: ", GetExceptionInnerWhat(e));
            return;
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(GetLogger(), "Failed to flush telemetry: ", e);
        }
        const int64_t delay = backOff.NextDelay();
        if (delay >= m_params.maxRetryDelayMs)
        {
            RestoreUnflushedEvents(document);
            return;
        }
        LOG_INFO(GetLogger(), "Retrying after ", delay, "ms.");
        AwaitFor(delay);
    }
}

void TelemetryActor::OnStop()
{
    try
    {
        m_flushBarrier.Await();
        if (m_pendingEvents->size() != 0)
            FlushEvents();
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(GetLogger(), "Failed to flush telemetry: ", e);
    }
    CallableActor<TelemetryActorBase>::OnStop();
}

Actor* DefaultTelemetryActorBuilder(const TelemetryActorParams& params)
{
    return new TelemetryActor(params);
}
