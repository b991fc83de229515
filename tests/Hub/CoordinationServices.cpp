#include "CoordinationServices.h"

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "Common/Time/TimeUnits.h"
#include "Node/AtomicCounter.pb.h"
#include "Node/Epoch.pb.h"
#include "Rendezvous/RendezvousService/RendezvousMessages.pb.h"
#include "Service/TimeSyncService/TimeSync.pb.h"

namespace TestHub
{
namespace
{
template <class Request, class Response, class RequestId, class ResponseId>
class TypedService : public CoordinationService
{
public:
    TypedService(const ServiceParams& params, const RequestId& requestId, const ResponseId& responseId)
        : CoordinationService(params), m_requestId(requestId), m_responseId(responseId)
    {
    }

protected:
    std::optional<std::string> RequestPayload(const ServiceBaseProto::RequestMsg& request) const override
    {
        if (!request.HasExtension(m_requestId))
            return std::nullopt;
        return request.GetExtension(m_requestId).SerializePartialAsString();
    }
    void SetPayloadBytes(ServiceBaseProto::ResponseMsg& response, const std::string& bytes) const override
    {
        response.MutableExtension(m_responseId)->ParsePartialFromString(bytes);
    }
    const Request& Payload(const ServiceBaseProto::RequestMsg& request) const
    {
        return request.GetExtension(m_requestId);
    }
    Response* MutablePayload(ServiceBaseProto::ResponseMsg& response) const
    {
        return response.MutableExtension(m_responseId);
    }

private:
    const RequestId& m_requestId;
    const ResponseId& m_responseId;
};

template <class Request, class Response, class RequestId, class ResponseId>
using Typed = TypedService<Request, Response, RequestId, ResponseId>;

class TimeSyncService
    : public Typed<TimeSyncRequestMsg, TimeSyncResponseMsg, decltype(TimeSyncRequestMsg::timeSyncRequest),
                   decltype(TimeSyncResponseMsg::timeSyncResponse)>
{
public:
    explicit TimeSyncService(const ServiceParams& params)
        : TypedService(params, TimeSyncRequestMsg::timeSyncRequest, TimeSyncResponseMsg::timeSyncResponse)
    {
    }

protected:
    void Serve(const ServiceBaseProto::RequestMsg&, ServiceBaseProto::ResponseMsg& response,
               const CoordinationScript&) override
    {
        MutablePayload(response)->set_hubtime(m_fixedTime ? *m_fixedTime : Time::Micros::SystemNow());
    }
};

class AtomicCounterService
    : public Typed<CounterRequestMsg, CounterResponseMsg, decltype(CounterRequestMsg::counterRequest),
                   decltype(CounterResponseMsg::counterResponse)>
{
public:
    explicit AtomicCounterService(const ServiceParams& params)
        : TypedService(params, CounterRequestMsg::counterRequest, CounterResponseMsg::counterResponse)
    {
    }

protected:
    void Serve(const ServiceBaseProto::RequestMsg& request, ServiceBaseProto::ResponseMsg& response,
               const CoordinationScript&) override
    {
        const CounterRequestMsg& operation = Payload(request);
        if (!operation.has_operationtype() || !operation.has_countername() || !operation.has_value())
            VELOR_THROW(InvalidArgumentException("Incomplete counter request"));
        int64_t& counter = m_counters[operation.countername()];
        int64_t answer = 0;
        if (operation.operationtype() == CounterRequestMsg_OperationType_EXCHANGE_COUNTER)
        {
            answer = counter;
            counter = operation.value();
        }
        else
        {
            counter += operation.value();
            answer = counter;
        }
        MutablePayload(response)->set_value(answer);
    }

private:
    std::map<std::string, int64_t> m_counters;
};

class EpochService : public Typed<EpochRequestMsg, EpochResponseMsg, decltype(EpochRequestMsg::epochRequest),
                                  decltype(EpochResponseMsg::epochResponse)>
{
public:
    explicit EpochService(const ServiceParams& params)
        : TypedService(params, EpochRequestMsg::epochRequest, EpochResponseMsg::epochResponse)
    {
    }

protected:
    void Serve(const ServiceBaseProto::RequestMsg& request, ServiceBaseProto::ResponseMsg& response,
               const CoordinationScript& script) override
    {
        const EpochRequestMsg& operation = Payload(request);
        if (!operation.has_operationtype() || !operation.has_nodeid() || !operation.has_epoch())
            VELOR_THROW(InvalidArgumentException("Incomplete epoch request"));
        EpochResponseMsg* answer = MutablePayload(response);
        if (script.resultCode)
        {
            answer->set_resultcode(static_cast<EpochResponseMsg_ResultCode>(*script.resultCode));
            return;
        }
        answer->set_resultcode(EpochResponseMsg_ResultCode_OK);
        const uint32_t node = operation.nodeid();
        if (operation.operationtype() == EpochRequestMsg_OperationType_CONNECT_EPOCH)
        {
            if (!m_epochs.count(node))
                m_epochs[node] = operation.epoch();
            m_connections[++m_lastConnection] = node;
            answer->set_connectionid(m_lastConnection);
            return;
        }
        auto connection = m_connections.find(operation.connectionid());
        if (!operation.has_connectionid() || connection == m_connections.end() || connection->second != node)
        {
            answer->set_resultcode(EpochResponseMsg_ResultCode_ERROR_OUT_OF_CONNECTION);
            return;
        }
        answer->set_epoch(m_epochs[node]);
        m_epochs[node] = operation.epoch();
    }

private:
    std::map<uint32_t, uint64_t> m_epochs;
    std::map<uint64_t, uint32_t> m_connections;
    uint64_t m_lastConnection = 100;
};

class RendezvousService : public Typed<RendezvousMsg, RendezvousResponseMsg, decltype(RendezvousMsg::rendezvousRequest),
                                       decltype(RendezvousResponseMsg::rendezvousResponse)>
{
public:
    explicit RendezvousService(const ServiceParams& params)
        : TypedService(params, RendezvousMsg::rendezvousRequest, RendezvousResponseMsg::rendezvousResponse)
    {
    }

protected:
    void Serve(const ServiceBaseProto::RequestMsg& request, ServiceBaseProto::ResponseMsg& response,
               const CoordinationScript&) override
    {
        const RendezvousMsg& operation = Payload(request);
        RendezvousResponseMsg* answer = MutablePayload(response);
        switch (operation.requesttype())
        {
        case RendezvousMsg_RequestType_REGISTER:
            if (!operation.has_registermsg() || !operation.registermsg().IsInitialized())
                VELOR_THROW(InvalidArgumentException("Incomplete registration"));
            m_registrations[operation.registermsg().name()] = operation.registermsg();
            return;
        case RendezvousMsg_RequestType_DEREGISTER:
            m_registrations.erase(operation.deregistermsg().name());
            return;
        case RendezvousMsg_RequestType_QUERY:
        {
            auto it = m_registrations.find(operation.querymsg().name());
            if (it == m_registrations.end())
                return;
            *answer->mutable_nodeinfo() = it->second.nodeinfo();
            if (it->second.has_volmarkinfo())
                *answer->mutable_volmarkinfo() = it->second.volmarkinfo();
            return;
        }
        }
    }

private:
    std::map<std::string, RendezvousRegisterMsg> m_registrations;
};
} // namespace

CoordinationService::CoordinationService(const ServiceParams& params)
    : ServiceBase(params, Throttler::UNLIMITED_REQUESTS)
{
}

void CoordinationService::ProcessRequest(std::unique_ptr<RequestMessage> request)
{
    const ServiceBaseProto::RequestMsg& proto = request->Proto();
    CoordinationRequest seen;
    seen.requestId = proto.requestid();
    seen.hasToken = proto.has_sessiontoken();
    seen.token = proto.sessiontoken();
    if (std::optional<std::string> payload = RequestPayload(proto))
    {
        seen.hasPayload = true;
        seen.payload = *payload;
    }
    m_received.push_back(seen);
    CoordinationScript script;
    if (!m_scripts.empty())
    {
        script = std::move(m_scripts.front());
        m_scripts.pop_front();
    }
    if (script.withhold)
    {
        m_withheld.push_back(Withheld{std::move(request), std::move(script)});
        return;
    }
    Answer(*request, script);
}

int CoordinationService::ReleaseWithheld()
{
    std::vector<Withheld> withheld = std::move(m_withheld);
    m_withheld.clear();
    for (Withheld& entry : withheld)
        Answer(*entry.request, entry.script);
    return static_cast<int>(withheld.size());
}

void CoordinationService::Answer(const RequestMessage& request, const CoordinationScript& script)
{
    auto response = std::make_unique<ResponseMessage>();
    ServiceBaseProto::ResponseMsg& proto = response->Proto();
    proto.set_requestid(request.Proto().requestid());
    if (script.code == 1000)
    {
        proto.mutable_error()->set_code(ServiceBaseProto::ResponseError_ErrorCode_SUCCESS);
        if (script.payloadBytes)
            SetPayloadBytes(proto, *script.payloadBytes);
        else if (!script.omitPayload)
            Serve(request.Proto(), proto, script);
    }
    else
    {
        proto.mutable_error()->set_code(static_cast<ServiceBaseProto::ResponseError_ErrorCode>(script.code));
        proto.mutable_error()->set_message(script.errorText);
    }
    SetResponseVersion(request, proto);
    if (script.version)
    {
        proto.set_versionmajor(script.version->major);
        proto.set_versionminor(script.version->minor);
        proto.set_versionpatch(script.version->patch);
    }
    if (std::shared_ptr<ActorRefBase> sender = request.GetSender())
        sender->Tell(std::move(response), GetHost());
}

CoordinationServices StartCoordinationServices(ActorSystem& system, const std::string& volmarkId,
                                               const ActorRef& sessionInfo)
{
    ServiceParams withSession;
    withSession.sessionInfoManager = sessionInfo;
    const ServiceParams withoutSession;
    CoordinationServices services;
    services.timeSync = system.CreateActorOf(volmarkId + "/TimeSyncService",
                                             [withSession] { return new TimeSyncService(withSession); });
    services.atomicCounter = system.CreateActorOf(volmarkId + "/AtomicCounter",
                                                  [withSession] { return new AtomicCounterService(withSession); });
    services.epoch =
        system.CreateActorOf(volmarkId + "/EpochService", [withSession] { return new EpochService(withSession); });
    services.rendezvous =
        system.CreateActorOf("RendezvousService", [withoutSession] { return new RendezvousService(withoutSession); });
    return services;
}

void ScriptService(const ActorRef& service, CoordinationScript script)
{
    ExternCall(MessagePriority::Normal, service, &CoordinationServiceControl::Script, std::move(script));
}

int ReleaseWithheldAt(const ActorRef& service)
{
    return ExternCall(MessagePriority::Normal, service, &CoordinationServiceControl::ReleaseWithheld);
}

int GetWithheldCountAt(const ActorRef& service)
{
    return ExternCall(MessagePriority::Normal, service, &CoordinationServiceControl::GetWithheldCount);
}

std::vector<CoordinationRequest> GetReceivedAt(const ActorRef& service)
{
    return ExternCall(MessagePriority::Normal, service, &CoordinationServiceControl::GetReceived);
}

void SetFixedHubTime(const ActorRef& timeSync, std::optional<int64_t> micros)
{
    ExternCall(MessagePriority::Normal, timeSync, &CoordinationServiceControl::SetFixedTime, micros);
}
} // namespace TestHub
