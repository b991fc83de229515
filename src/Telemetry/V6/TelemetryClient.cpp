#include "Telemetry/V6/TelemetryClient.h"

#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/Common/SyncStore.h"
#include "MetaStore/MetaStore/UnboxedTupleIteratorAdapter.h"
#include "Telemetry/V6/TelemetryKeyValueHelper.h"

namespace V6
{
TelemetryClient::TelemetryClient(NodeId nodeId, std::shared_ptr<ActorRefBase> keyStore,
                                 std::shared_ptr<ActorRefBase> syncStore, bool recordingEnabled)
    : m_syncStore(std::move(syncStore)), m_keyStore(std::move(keyStore)), m_nodeId(nodeId),
      m_recordingEnabled(recordingEnabled)
{
}

void TelemetryClient::RecordMetrics(const TelemetryRecords& records)
{
    if (!m_recordingEnabled)
        return;
    const MessagePriority priority = GetCurrentPriority();
    std::shared_ptr<TupleWriteBatch> batch = Await(priority, m_keyStore, &TupleKeyStore::CreateWriteBatch);
    for (const auto& [name, value] : records.records)
        batch->Put(TelemetryKeyValueHelper::Create(m_nodeId, name), value);
    Await(priority, m_keyStore, &TupleKeyStore::Commit, batch);
}

std::vector<TelemetryRecord> TelemetryClient::ReadMetrics(std::vector<TelemetryKey> keys)
{
    std::vector<std::shared_ptr<Future<FetchResult>>> futures;
    futures.reserve(keys.size());
    for (const auto& key : keys)
        futures.push_back(Async(
            MessagePriority::High, m_syncStore, &SyncStore::FetchData,
            FetchQuery(KeyRangeQuery::MakeSingleton(TelemetryKeyValueHelper::Create(key.nodeId, key.metricName)))));
    AwaitAll(futures.begin(), futures.end());

    std::vector<TelemetryRecord> result;
    for (auto& future : futures)
    {
        FetchResult fetched = Await(future);
        if (!fetched.data || !fetched.data->GetData())
            continue;
        UnboxedTupleBidirectionalIteratorAdapter entries(std::move(fetched.data->PullData()));
        entries.MoveFirst();
        if (!entries.IsValid())
            continue;
        const ConstTuple key = entries.GetKey();
        result.push_back(TelemetryRecord{TelemetryKeyValueHelper::GetMetricName(key), Tuple(entries.GetValue()),
                                         TelemetryKeyValueHelper::GetNodeId(key)});
    }
    return result;
}
} // namespace V6
