#pragma once
// The test hub's coordination services, each a ServiceBase whose next answers a test scripts:
//
//   "<volmarkId>/TimeSyncService"  answers the hub's wall clock in microseconds (or a fixed time)
//   "<volmarkId>/AtomicCounter"    named counters: EXCHANGE sets and answers the previous value,
//                                  INCREMENT adds and answers the new value
//   "<volmarkId>/EpochService"     per node: CONNECT_EPOCH opens a connection from an epoch, REPORT_EPOCH
//                                  answers the epoch held before and keeps the reported one
//   "RendezvousService"            registrations by name: REGISTER keeps the node, DEREGISTER drops it,
//                                  QUERY answers the node (none: an empty payload)
//
// The first three check the session token through the hub's session-information service; the rendezvous
// service takes none. Each request takes the next queued script (none queued: the service's own answer):
//
//   code          1000 success with the service's payload; 0..8 an error with `errorText`
//   omitPayload   success without the payload extension
//   payloadBytes  success with this serialized payload instead of the service's own
//   resultCode    the epoch service's result code (1, 2) in its otherwise normal payload
//   withhold      keep the request unanswered until ReleaseWithheld
//   version       the server version the response reports
//
// Every request's payload extension is recorded, serialized, with the envelope's token.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "Service/ServiceBase.h"

class ActorSystem;

namespace TestHub
{
struct CoordinationScript
{
    int code = 1000;
    std::string errorText;
    bool omitPayload = false;
    std::optional<std::string> payloadBytes;
    std::optional<int> resultCode;
    bool withhold = false;
    std::optional<ExecutableVersion::SemVer> version;
};

struct CoordinationRequest
{
    uint64_t requestId = 0;
    bool hasToken = false;
    std::string token;
    std::string payload; // the request's payload extension, serialized ("" when absent)
    bool hasPayload = false;
};

class CoordinationServiceControl
{
public:
    virtual ~CoordinationServiceControl() = default;
    virtual void Script(CoordinationScript script) = 0;
    virtual int ReleaseWithheld() = 0;
    virtual int GetWithheldCount() = 0;
    virtual std::vector<CoordinationRequest> GetReceived() = 0;
    // The time sync service answers this time instead of its clock (nullopt: the clock again).
    virtual void SetFixedTime(std::optional<int64_t> micros) = 0;
};

struct CoordinationServices
{
    ActorRef timeSync;
    ActorRef atomicCounter;
    ActorRef epoch;
    ActorRef rendezvous;
};

// Creates the four services in the hub's system; `sessionInfo` is the hub's session-information service.
CoordinationServices StartCoordinationServices(ActorSystem& system, const std::string& volmarkId,
                                               const ActorRef& sessionInfo);

// Calls on a service's control, from a test thread.
void ScriptService(const ActorRef& service, CoordinationScript script);
int ReleaseWithheldAt(const ActorRef& service);
int GetWithheldCountAt(const ActorRef& service);
std::vector<CoordinationRequest> GetReceivedAt(const ActorRef& service);
void SetFixedHubTime(const ActorRef& timeSync, std::optional<int64_t> micros);

class CoordinationService : public ServiceBase<CallableActor<CoordinationServiceControl>>
{
public:
    explicit CoordinationService(const ServiceParams& params);

    void ProcessRequest(std::unique_ptr<RequestMessage> request) override;
    // Withheld requests hold their senders (the client's proxies): dropped unanswered at stop, so that
    // neither side keeps the other alive once both systems have stopped.
    void OnStop() override
    {
        m_withheld.clear();
        ServiceBase::OnStop();
    }

    void Script(CoordinationScript script) override { m_scripts.push_back(std::move(script)); }
    int ReleaseWithheld() override;
    int GetWithheldCount() override { return static_cast<int>(m_withheld.size()); }
    std::vector<CoordinationRequest> GetReceived() override { return m_received; }
    void SetFixedTime(std::optional<int64_t> micros) override { m_fixedTime = micros; }

protected:
    // The request's payload extension, serialized; nullopt when the request carries none.
    virtual std::optional<std::string> RequestPayload(const ServiceBaseProto::RequestMsg& request) const = 0;
    // The service's own answer. May throw: ServiceBase then answers with the exception's code.
    virtual void Serve(const ServiceBaseProto::RequestMsg& request, ServiceBaseProto::ResponseMsg& response,
                       const CoordinationScript& script) = 0;
    // Sets the response's payload extension from serialized bytes.
    virtual void SetPayloadBytes(ServiceBaseProto::ResponseMsg& response, const std::string& bytes) const = 0;

    std::optional<int64_t> m_fixedTime;

private:
    struct Withheld
    {
        std::unique_ptr<RequestMessage> request;
        CoordinationScript script;
    };
    void Answer(const RequestMessage& request, const CoordinationScript& script);

    std::deque<CoordinationScript> m_scripts;
    std::vector<Withheld> m_withheld;
    std::vector<CoordinationRequest> m_received;
};
} // namespace TestHub
