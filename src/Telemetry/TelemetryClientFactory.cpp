#include "Telemetry/TelemetryClientFactory.h"

#include "Telemetry/V3/TelemetryClient.h"
#include "Telemetry/V6/TelemetryClient.h"

Actor* CreateTelemetryClient(VolmarkVersion version, NodeId nodeId, std::shared_ptr<ActorRefBase> keyStore,
                             std::shared_ptr<ActorRefBase> syncStore, bool recordingEnabled)
{
    if (version < VolmarkV4)
        return new V3::TelemetryClient(nodeId, std::move(keyStore), std::move(syncStore), recordingEnabled);
    return new V6::TelemetryClient(nodeId, std::move(keyStore), std::move(syncStore), recordingEnabled);
}
