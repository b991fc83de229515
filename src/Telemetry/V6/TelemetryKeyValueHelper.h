// The key layout of telemetry records: three standard (non-adaptive) elements,
//
//   | 0: uint8  13 (TelemetryKeyPrefix) | 1: uint32 node id | 2: string metric name |
//
// so records sort by node first and by metric name within a node.
#pragma once

#include "Common/BasicTypes/Version.h"
#include "Common/Tuple/Tuple.h"

#include <cstdint>
#include <string>

namespace V6
{
class TelemetryKeyValueHelper
{
public:
    static constexpr uint8_t TelemetryKeyPrefix = 13;

    static Tuple Create(NodeId nodeId, const std::string& metricName);
    // AssertionFailedException when element 1 is missing or not an unsigned 32-bit element.
    static NodeId GetNodeId(const ConstTuple& key);
    // AssertionFailedException when element 2 is missing or not a string element.
    static std::string GetMetricName(const ConstTuple& key);
};
} // namespace V6
