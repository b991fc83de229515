#include "Telemetry/V3/TelemetryClient.h"

#include "KeyStore/V3/KeyStoreUpdater.h"
#include "Telemetry/V6/TelemetryKeyValueHelper.h"

namespace V3
{
std::vector<V6::TelemetryRecord> TelemetryClient::ReadMetrics(std::vector<V6::TelemetryKey> keys)
{
    std::vector<TupleRange> ranges;
    ranges.reserve(keys.size());
    for (const auto& key : keys)
        ranges.push_back(TupleRange::MakeSingleton(V6::TelemetryKeyValueHelper::Create(key.nodeId, key.metricName)));

    // The versions of the data are not used here.
    VersionVector versions;
    FetchRangesOptions options;
    options.flag = true;
    std::shared_ptr<TupleIterator> entries =
        Await(MessagePriority::High, m_syncStore, &KeyStoreUpdater::FetchRanges, ranges, &versions, options);

    std::vector<V6::TelemetryRecord> result;
    if (!entries)
        return result;
    for (entries->MoveFirst(); entries->IsValid(); entries->MoveNext())
    {
        const ConstTuple wrapped = entries->GetKey();
        const bool secondForm = wrapped.ElementCount() > 0 && wrapped.Get(0).GetScalar() == 3;
        const size_t position = secondForm ? 2 : 1;
        if (wrapped.ElementCount() <= position)
            VELOR_THROW(AssertionFailedException(), wrapped.ToPrettyString());
        const ConstTuple key = wrapped.Get(position).AsTuple();
        result.push_back(V6::TelemetryRecord{V6::TelemetryKeyValueHelper::GetMetricName(key),
                                             Tuple(entries->GetValue()), V6::TelemetryKeyValueHelper::GetNodeId(key)});
    }
    return result;
}
} // namespace V3
