#include "Node/AtomicCounterProxy.h"

AtomicCounterProxy::AtomicCounterProxy(const std::shared_ptr<ActorRefBase>& service,
                                       const std::shared_ptr<ActorRefBase>& heartbeat,
                                       const std::shared_ptr<ActorRefBase>& sessionTokenProvider)
    : ProxyBase(service, heartbeat, sessionTokenProvider,
                Throttler::ThrottlerParams{Throttler::UNLIMITED_REQUESTS, Throttler::UNLIMITED_RATE,
                                           Throttler::DEFAULT_CUSHION, 2},
                std::chrono::milliseconds(1000))
{
}

int64_t AtomicCounterProxy::Exchange(const std::string& name, int64_t value)
{
    return PerformCounterOperation(CounterRequestMsg_OperationType_EXCHANGE_COUNTER, name, value);
}

int64_t AtomicCounterProxy::Increment(const std::string& name, int64_t delta)
{
    return PerformCounterOperation(CounterRequestMsg_OperationType_INCREMENT_COUNTER, name, delta);
}

int64_t AtomicCounterProxy::ClampToMin(const std::string&, int64_t)
{
    VELOR_THROW(NotImplementedException("ClampToMin is not implemented for AtomicCounterProxy"));
}

void AtomicCounterProxy::SetNodeIdReservedCount(int64_t)
{
    VELOR_THROW(NotImplementedException("SetNodeIdReservedCount is not supported for AtomicCounterProxy"));
}

int64_t AtomicCounterProxy::PerformCounterOperation(CounterRequestMsg_OperationType operation, const std::string& name,
                                                    int64_t value)
{
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    CounterRequestMsg* payload = request->Proto().MutableExtension(CounterRequestMsg::counterRequest);
    payload->set_operationtype(operation);
    payload->set_countername(name);
    payload->set_value(value);
    std::unique_ptr<ResponseMessage> response = SendAndAwait(std::move(request), REQUEST_TIMEOUT);
    return ReadCounterValue(response->Proto());
}
