// Everything the telemetry actor needs, copied into it at construction.
#pragma once

#include "Common/BasicTypes/Uuid.h"
#include "Common/BasicTypes/Version.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ActorRefBase;

struct TelemetryActorParams
{
    // A WebServiceHeaders actor; its state (STARTING or RUNNING) also gates every flush.
    std::shared_ptr<ActorRefBase> webServiceHeaders;
    // The web-service fetcher actor.
    std::shared_ptr<ActorRefBase> webServiceFetcher;
    std::string component = "Daemon";
    NodeId nodeId;
    Uuid volmarkId{};
    std::optional<Uuid> userId;
    std::optional<Uuid> serviceAccountId;
    std::optional<std::string> workspaceId;
    std::string componentVersion;

    // Tunables. Posting retries with a randomised exponential back-off: at most `maxRetries` waits
    // starting from `initialRetryDelayMs`; a delay of `maxRetryDelayMs` or more gives the events back.
    int64_t initialRetryDelayMs = 1000;
    int64_t maxRetryDelayMs = 60000;
    uint32_t maxRetries = 5;
    // The most events kept in memory; when full, the oldest are dropped (and counted in a warning).
    size_t maxPendingEvents = 10000;
    // How often the warning about dropped events is summarised.
    int64_t droppedWarningIntervalMs = 60000;
};
