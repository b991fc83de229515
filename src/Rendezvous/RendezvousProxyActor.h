#pragma once
// RendezvousProxyActor: the local actor ("RendezvousProxy") of the discovery service ("RendezvousService"),
// reached over the TCP transport at its own address, with no heartbeat source and no session token. It
// accepts every server version, and code 0 as well as 1000 as success. Like every ProxyBase it takes
// HeartbeatChanged: the daemon reports false at teardown, which fails pending lookups at once.
//
//   GetServerInfo(name)   QUERY {name} -> the registered node, or an empty RegistrationInfo when the answer
//                         names none (no nodeInfo, or a nodeUuid that is not 16 bytes)
//   Register(name, info)  REGISTER {name, node, volmark} from the stored registration; starts the
//                         registration loop when none lives. A failure is logged and rethrown; the stored
//                         registration stays, so the loop keeps trying.
//   Deregister(name)      clears the stored registration, then DEREGISTER {the stored volmark name}
//
// The registration loop renews every renewalInterval (600000 ms from the daemon); after a failed renewal
// it retries after retryInterval (the smaller of renewalInterval and 30000 ms), and every second failure
// in a row recycles the service host. It ends at the first step that finds no registration held. There is
// at most one loop: each loop has an id, its timer steps carry it, and a step of a loop that ended or was
// replaced does nothing; a Register made while a step is still scheduled (Deregister, then Register) finds
// the loop alive and starts no second one. An explicit RenewRegistration runs one step, and starts the
// loop only when none lives.
//
// Everything runs on the proxy's actor, one message at a time; a renewal and lookups may be awaiting the
// service together, each under its own request id.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "Rendezvous/RendezvousBase.h"
#include "Service/ProxyBase.h"

// The timer step of the registration loop, told by the proxy to itself.
class RendezvousRenewalTimer
{
public:
    virtual ~RendezvousRenewalTimer() = default;
    virtual void OnRenewalTimer(uint64_t loop) = 0;
};

class RendezvousProxyActor : public ProxyBase<RendezvousBase, RendezvousProxyControl, RendezvousRenewalTimer>
{
public:
    static constexpr std::chrono::milliseconds MAX_RETRY_INTERVAL{30000};
    static constexpr uint32_t FAILED_RENEWALS_LIMIT = 2;

    RendezvousProxyActor(const std::shared_ptr<ActorRefBase>& service, std::chrono::milliseconds requestTimeout,
                         std::chrono::milliseconds renewalInterval);

    void Register(const std::string& volmarkName, const RegistrationInfo& registration) override;
    void Deregister(const std::string& volmarkName) override;
    RegistrationInfo GetServerInfo(const std::string& name) const override;

    void SetAddress(const std::string& address) override;
    void RenewRegistration() override;
    void RecycleService() override;

    void OnRenewalTimer(uint64_t loop) override;

    bool CheckCompatibleVersions(const ResponseMessage& response) const override;
    bool IsSuccess(ServiceBaseProto::ResponseError_ErrorCode code) const override;

    // --- read by tests and status views ---
    bool IsRegistrationHeld() const { return !m_registration.IsEmpty(); }
    bool HasRegistrationLoop() const { return m_loop != 0; }
    // Timer steps scheduled and not yet delivered (stale ones included).
    uint32_t GetScheduledRenewals() const { return m_scheduledRenewals; }
    uint32_t GetFailedRenewals() const { return m_failedRenewals; }
    std::chrono::milliseconds GetRetryInterval() const { return m_retryInterval; }
    const std::string& GetServiceAddress() const { return m_serviceAddress; }

private:
    void SendRegistration();
    RegistrationInfo Query(const std::string& name);
    void StartRegistrationLoop();
    // One step; `loop` is the id of the loop whose timer ran it, 0 for an explicit call.
    void RunRenewal(uint64_t loop);
    void ScheduleRenewal(std::chrono::milliseconds delay);

    std::chrono::milliseconds m_requestTimeout;
    std::string m_serviceAddress;
    RegistrationInfo m_registration;
    std::string m_volmarkName;
    std::chrono::milliseconds m_renewalInterval;
    std::chrono::milliseconds m_retryInterval;
    uint32_t m_failedRenewals = 0;
    uint64_t m_loop = 0;
    uint64_t m_loopCounter = 0;
    uint32_t m_scheduledRenewals = 0;
};
