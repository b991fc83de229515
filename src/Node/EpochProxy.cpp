#include "Node/EpochProxy.h"

#include "Node/Epoch.pb.h"
#include "Node/EpochExceptions.h"

namespace
{
// The epoch payload of a response; an absent one reads as the default instance (result OK, no values).
EpochResponseMsg ReadEpochResponse(const ResponseMessage& response)
{
    return response.Proto().GetExtension(EpochResponseMsg::epochResponse);
}
} // namespace

EpochProxy::EpochProxy(const std::shared_ptr<ActorRefBase>& service, const std::shared_ptr<ActorRefBase>& heartbeat,
                       const std::shared_ptr<ActorRefBase>& sessionTokenProvider, EpochErrorHandler handler)
    : ProxyBase(service, heartbeat, sessionTokenProvider,
                Throttler::ThrottlerParams{Throttler::UNLIMITED_REQUESTS, Throttler::UNLIMITED_RATE,
                                           Throttler::DEFAULT_CUSHION, 2},
                std::chrono::milliseconds(1000)),
      m_errorHandler(std::move(handler))
{
}

uint64_t EpochProxy::ConnectEpoch(NodeId nodeId, uint64_t epoch)
{
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    EpochRequestMsg* payload = request->Proto().MutableExtension(EpochRequestMsg::epochRequest);
    payload->set_operationtype(EpochRequestMsg_OperationType_CONNECT_EPOCH);
    payload->set_nodeid(nodeId.value);
    payload->set_epoch(epoch);
    const EpochResponseMsg answer = ReadEpochResponse(*SendAndAwait(std::move(request), REQUEST_TIMEOUT));
    if (answer.resultcode() != EpochResponseMsg_ResultCode_OK)
        HandleEpochResponseException(nodeId, answer.resultcode());
    if (!answer.has_connectionid())
        VELOR_THROW(InternalErrorException("Internal error."));
    return answer.connectionid();
}

uint64_t EpochProxy::ReportEpoch(NodeId nodeId, uint64_t epoch, uint64_t connection)
{
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    EpochRequestMsg* payload = request->Proto().MutableExtension(EpochRequestMsg::epochRequest);
    payload->set_operationtype(EpochRequestMsg_OperationType_REPORT_EPOCH);
    payload->set_nodeid(nodeId.value);
    payload->set_epoch(epoch);
    payload->set_connectionid(connection);
    const EpochResponseMsg answer = ReadEpochResponse(*SendAndAwait(std::move(request), REQUEST_TIMEOUT));
    if (answer.resultcode() != EpochResponseMsg_ResultCode_OK)
        HandleEpochResponseException(nodeId, answer.resultcode());
    if (!answer.has_epoch())
        VELOR_THROW(InternalErrorException("Internal error."));
    return answer.epoch();
}

void EpochProxy::SetErrorHandler(EpochErrorHandler handler)
{
    m_errorHandler = std::move(handler);
}

void EpochProxy::HandleEpochResponseException(NodeId nodeId, uint64_t resultCode)
{
    // The handler is copied first: it may be replaced while it runs, and an empty one throws
    // std::bad_function_call, which leaves the call as the handler's own exception would.
    const EpochErrorHandler handler = m_errorHandler;
    handler(FAILURE_TEXT);
    VELOR_THROW(ReportEpochExtendedException(nodeId.value, resultCode, std::string()));
}
