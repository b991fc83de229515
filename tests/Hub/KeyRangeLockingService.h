#pragma once
// The test hub's "KeyRangeLockingService": the hub's lock table of key ranges, served over the key-range
// locking messages (envelope extension 106) as a ServiceBase.
//
//   LOCK                all ranges of the request or none: granted unless a range overlaps a lock of another
//                       owner in a conflicting mode; a range its owner holds already (same keys) is replaced
//   UNLOCK ranges       drops the owner's locks with exactly these keys
//   UNLOCK lockOwner    drops every lock of that node id and lock id
//   UNLOCK nodeId       drops every lock of the node
//   RENEW_LOCK nodeId   every lock of the node is kept for its retention time again, from now
//   LIST_LOCKED_RANGES  every lock held, in the order they were granted, with owner, mode, keys, retention
//
// Keys compare as bytes (the tuple encoding keeps the tuple order); both ends belong to a range. Modes
// conflict as in the classic six-mode table (NIL with nothing, EXCLUSIVE with everything else but NIL, the
// protected modes with the writers and each other). A lock that was neither renewed nor re-locked for its
// retention time, measured on the hub's clock (a test may set it), is dropped before each request is served.
//
// The control interface scripts the answer of the next requests (error code, no payload, a server version,
// withheld until released) and reads what the service saw and holds. Every control call may be made from a
// test thread through ExternCall.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "Common/Volmark/ExecutableVersion.h"
#include "Service/ServiceBase.h"

namespace TestHub
{
struct LockingScript
{
    // 1000 answers as the table says; 1..8 and 0 an error response with `errorText`.
    int code = 1000;
    std::string errorText;
    // A success without the extension 106 payload.
    bool omitPayload = false;
    // Keep the request unanswered (and unserved) until ReleaseWithheld.
    bool withhold = false;
    std::optional<ExecutableVersion::SemVer> version;
};

// What the service saw of one request.
struct LockingRequest
{
    // KeyRangeLockingRequestMsg::RequestType; 0 when the request carried no payload.
    int requestType = 0;
    // The payload as received, serialised again.
    std::string payload;
    std::chrono::steady_clock::time_point at;
    std::string sessionToken;
    uint64_t timeoutMs = 0;
};

// One lock of the table.
struct HeldLock
{
    uint32_t nodeId = 0;
    uint64_t lockId = 0;
    // The wire's mode (1 NIL .. 6 EXCLUSIVE).
    int lockType = 1;
    std::string startKey;
    std::string endKey;
    uint64_t retentionSeconds = 0;
    std::chrono::steady_clock::time_point expiry;
};

class LockingServiceControl
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    virtual ~LockingServiceControl() = default;
    // Scripts the next request (each request takes the next script; none queued: served normally).
    virtual void Script(LockingScript script) = 0;
    // Serves and answers every withheld request; returns how many.
    virtual int ReleaseWithheld() = 0;
    virtual int GetWithheldCount() = 0;
    virtual std::vector<LockingRequest> GetRequests() = 0;
    virtual std::vector<HeldLock> GetHeldLocks() = 0;
    // The hub's clock (the steady clock unless set); called on the service's thread.
    virtual void SetClock(Clock clock) = 0;
};

class KeyRangeLockingService : public ServiceBase<CallableActor<LockingServiceControl>>
{
public:
    explicit KeyRangeLockingService(const ServiceParams& params);

    void ProcessRequest(std::unique_ptr<RequestMessage> request) override;
    // Withheld requests hold their senders (the client's proxies): dropped unanswered at stop, so that
    // neither side keeps the other alive once both systems have stopped.
    void OnStop() override
    {
        m_withheld.clear();
        ServiceBase::OnStop();
    }

    void Script(LockingScript script) override { m_scripts.push_back(std::move(script)); }
    int ReleaseWithheld() override;
    int GetWithheldCount() override { return static_cast<int>(m_withheld.size()); }
    std::vector<LockingRequest> GetRequests() override { return m_requests; }
    std::vector<HeldLock> GetHeldLocks() override;
    void SetClock(Clock clock) override { m_clock = std::move(clock); }

private:
    struct Withheld
    {
        std::unique_ptr<RequestMessage> request;
        LockingScript script;
    };

    void Serve(const RequestMessage& request, const LockingScript& script);
    std::chrono::steady_clock::time_point Now() const;
    void DropExpired();

    std::deque<LockingScript> m_scripts;
    std::vector<Withheld> m_withheld;
    std::vector<LockingRequest> m_requests;
    std::vector<HeldLock> m_locks;
    Clock m_clock;
};
} // namespace TestHub
