#include "Telemetry/V6/TelemetryKeyValueHelper.h"

#include "Common/Exception/CommonExceptions.h"

namespace V6
{
Tuple TelemetryKeyValueHelper::Create(NodeId nodeId, const std::string& metricName)
{
    return Tuple::Make(TelemetryKeyPrefix, static_cast<uint32_t>(nodeId.value), metricName);
}

NodeId TelemetryKeyValueHelper::GetNodeId(const ConstTuple& key)
{
    if (key.ElementCount() < 2 || key.Get(1).GetType() != TupleElementType::UInt32)
        VELOR_THROW(AssertionFailedException(), key.ToPrettyString());
    return NodeId(static_cast<uint32_t>(key.Get(1).GetScalar()));
}

std::string TelemetryKeyValueHelper::GetMetricName(const ConstTuple& key)
{
    if (key.ElementCount() < 3)
        VELOR_THROW(AssertionFailedException(), key.ToPrettyString());
    const TupleElement element = key.Get(2);
    if (element.GetType() != TupleElementType::String)
        VELOR_THROW(AssertionFailedException(), key.ToPrettyString());
    return element.TextAsString();
}
} // namespace V6
