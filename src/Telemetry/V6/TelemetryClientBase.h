// The telemetry client's actor interface: writes this node's records and reads records of any node.
#pragma once

#include "Telemetry/V6/TelemetryRecords.h"

#include <vector>

namespace V6
{
class TelemetryClientBase
{
public:
    virtual ~TelemetryClientBase() = default;
    // Writes every record under this node's id, in one write batch.
    virtual void RecordMetrics(const TelemetryRecords& records) = 0;
    // At most one record per key, in the order of the keys.
    virtual std::vector<TelemetryRecord> ReadMetrics(std::vector<TelemetryKey> keys) = 0;
};
} // namespace V6
