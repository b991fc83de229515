// Builds the telemetry client actor for a volmark's format version: a V3::TelemetryClient below
// VolmarkV4, a V6::TelemetryClient otherwise. The caller hands the actor to the actor system.
#pragma once

#include "Common/BasicTypes/Version.h"
#include "Common/Volmark/VolmarkVersion.h"

#include <memory>

class Actor;
class ActorRefBase;

Actor* CreateTelemetryClient(VolmarkVersion version, NodeId nodeId, std::shared_ptr<ActorRefBase> keyStore,
                             std::shared_ptr<ActorRefBase> syncStore, bool recordingEnabled);
