// The telemetry client of volmarks before format V4: reads through the versioned key store of key
// stack V3 (all ranges in one call) and unwraps its key forms; writes as the V6 client does.
#pragma once

#include "Telemetry/V6/TelemetryClient.h"

namespace V3
{
class TelemetryClient : public V6::TelemetryClient
{
public:
    using V6::TelemetryClient::TelemetryClient;

    std::vector<V6::TelemetryRecord> ReadMetrics(std::vector<V6::TelemetryKey> keys) override;
};
} // namespace V3
