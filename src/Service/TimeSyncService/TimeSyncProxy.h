#pragma once
// TimeSyncProxy: the local actor ("TimeSyncProxy") of the hub's time sync service ("TimeSyncService").
// GetHubTime sends one request carrying this node's id and its wall clock, and answers the hub's clock
// with the round trip measured on the steady clock from just before the send to just after the answer
// (throttler and mailbox waits included). The proxy does not correct for the round trip: its caller takes
// hubTime + roundTrip / 2.
//
// A successful answer without its time payload is refused with InvalidStateException "Invalid server
// response!" rather than read as a hub clock of 0. Every other failure is ProxyBase's: lost heartbeat,
// time-out (30000 ms, capped by SetTimeoutLimit), older server, error codes, stop.

#include <memory>

#include "Common/BasicTypes/Version.h"
#include "Service/ProxyBase.h"
#include "Service/TimeSyncService/TimeSyncBase.h"
#include "Service/TimeSyncService/TimeSyncWireMessages.h"

class TimeSyncProxy : public ProxyBase<TimeSyncBase>
{
public:
    static constexpr std::chrono::milliseconds REQUEST_TIMEOUT{30000};

    TimeSyncProxy(const std::shared_ptr<ActorRefBase>& service, const std::shared_ptr<ActorRefBase>& heartbeat,
                  const std::shared_ptr<ActorRefBase>& sessionTokenProvider, NodeId nodeId);

    HubTimeInfo GetHubTime() override;

    NodeId GetNodeId() const { return m_nodeId; }

private:
    const NodeId m_nodeId;
};

using TimeSyncProxyBuilder = TimeSyncProxy* (*)(const std::shared_ptr<ActorRefBase>& service,
                                                const std::shared_ptr<ActorRefBase>& heartbeat,
                                                const std::shared_ptr<ActorRefBase>& sessionTokenProvider,
                                                NodeId nodeId);

// Builds a TimeSyncProxy; the caller (the actor system's factory) takes ownership.
TimeSyncProxy* DefaultTimeSyncProxyBuilder(const std::shared_ptr<ActorRefBase>& service,
                                           const std::shared_ptr<ActorRefBase>& heartbeat,
                                           const std::shared_ptr<ActorRefBase>& sessionTokenProvider, NodeId nodeId);
