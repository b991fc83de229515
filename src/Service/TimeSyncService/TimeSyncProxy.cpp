#include "Service/TimeSyncService/TimeSyncProxy.h"

#include "Common/Time/TimeUnits.h"
#include "Service/TimeSyncService/TimeSync.pb.h"

TimeSyncProxy::TimeSyncProxy(const std::shared_ptr<ActorRefBase>& service,
                             const std::shared_ptr<ActorRefBase>& heartbeat,
                             const std::shared_ptr<ActorRefBase>& sessionTokenProvider, NodeId nodeId)
    : ProxyBase(service, heartbeat, sessionTokenProvider,
                Throttler::ThrottlerParams{Throttler::UNLIMITED_REQUESTS, Throttler::UNLIMITED_RATE,
                                           Throttler::DEFAULT_CUSHION, 2},
                std::chrono::milliseconds(1000)),
      m_nodeId(nodeId)
{
}

HubTimeInfo TimeSyncProxy::GetHubTime()
{
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    TimeSyncRequestMsg* payload = request->Proto().MutableExtension(TimeSyncRequestMsg::timeSyncRequest);
    payload->set_clienttime(Time::Micros::SystemNow());
    payload->set_nodeid(m_nodeId.value);
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<ResponseMessage> response = SendAndAwait(std::move(request), REQUEST_TIMEOUT);
    const auto end = std::chrono::steady_clock::now();
    HubTimeInfo info;
    info.hubTime = ReadHubTime(response->Proto());
    info.roundTrip = std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() / 1000;
    return info;
}

TimeSyncProxy* DefaultTimeSyncProxyBuilder(const std::shared_ptr<ActorRefBase>& service,
                                           const std::shared_ptr<ActorRefBase>& heartbeat,
                                           const std::shared_ptr<ActorRefBase>& sessionTokenProvider, NodeId nodeId)
{
    return new TimeSyncProxy(service, heartbeat, sessionTokenProvider, nodeId);
}
