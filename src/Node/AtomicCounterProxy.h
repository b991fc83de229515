#pragma once
// AtomicCounterProxy: the local actor ("RemoteAtomicCounter") of the hub's atomic counter service (the hub
// actor "AtomicCounter"). Exchange and Increment each send one counter request and answer the value the
// service reports, unchanged; the proxy keeps no counter of its own. ClampToMin and SetNodeIdReservedCount
// have no wire operation and are refused with NotImplementedException, sending nothing.
//
// A successful answer without its counter payload is refused with InvalidStateException "Invalid server
// response!": read as 0 it would hand the node identity index 0. Every other failure is ProxyBase's: lost
// heartbeat, time-out (30000 ms, capped by SetTimeoutLimit), older server, error codes, stop.

#include <memory>
#include <string>

#include "Node/AtomicCounter.pb.h"
#include "Node/AtomicCounterBase.h"
#include "Node/NodeWireMessages.h"
#include "Service/ProxyBase.h"

class AtomicCounterProxy : public ProxyBase<AtomicCounterBase>
{
public:
    static constexpr std::chrono::milliseconds REQUEST_TIMEOUT{30000};

    AtomicCounterProxy(const std::shared_ptr<ActorRefBase>& service, const std::shared_ptr<ActorRefBase>& heartbeat,
                       const std::shared_ptr<ActorRefBase>& sessionTokenProvider);

    int64_t Exchange(const std::string& name, int64_t value) override;
    int64_t Increment(const std::string& name, int64_t delta) override;
    int64_t ClampToMin(const std::string& name, int64_t value) override;
    void SetNodeIdReservedCount(int64_t count) override;

    // The one round trip of Exchange and Increment.
    int64_t PerformCounterOperation(CounterRequestMsg_OperationType operation, const std::string& name, int64_t value);
};
