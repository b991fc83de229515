// The telemetry client of volmarks of format V4 and later: writes through a TupleKeyStore actor and
// reads through the metadata store's SyncStore (one fetch per key, all in flight together).
//
// Keeps no state between calls besides its construction arguments; failures of the stores pass to
// the caller unchanged. With recording disabled RecordMetrics touches nothing.
#pragma once

#include "Actors/CallableActor.h"
#include "Telemetry/V6/TelemetryClientBase.h"

#include <memory>

namespace V6
{
class TelemetryClient : public CallableActor<TelemetryClientBase>
{
public:
    TelemetryClient(NodeId nodeId, std::shared_ptr<ActorRefBase> keyStore, std::shared_ptr<ActorRefBase> syncStore,
                    bool recordingEnabled);

    void RecordMetrics(const TelemetryRecords& records) override;
    std::vector<TelemetryRecord> ReadMetrics(std::vector<TelemetryKey> keys) override;

protected:
    std::shared_ptr<ActorRefBase> m_syncStore;
    std::shared_ptr<ActorRefBase> m_keyStore;
    NodeId m_nodeId;
    bool m_recordingEnabled;
};
} // namespace V6
