#include "Rendezvous/RendezvousProxyActor.h"

#include "Actors/TcpTransport/RecycleHostAddressMessage.h"
#include "Rendezvous/RendezvousRecords.h"
#include "Rendezvous/RendezvousService/RendezvousMessages.pb.h"

RendezvousProxyActor::RendezvousProxyActor(const std::shared_ptr<ActorRefBase>& service,
                                           std::chrono::milliseconds requestTimeout,
                                           std::chrono::milliseconds renewalInterval)
    : ProxyBase(service, nullptr, nullptr,
                Throttler::ThrottlerParams{Throttler::UNLIMITED_REQUESTS, Throttler::UNLIMITED_RATE,
                                           Throttler::DEFAULT_CUSHION, 2},
                std::chrono::milliseconds(1000)),
      m_requestTimeout(requestTimeout), m_renewalInterval(renewalInterval),
      m_retryInterval(std::min(renewalInterval, MAX_RETRY_INTERVAL))
{
}

void RendezvousProxyActor::Register(const std::string& volmarkName, const RegistrationInfo& registration)
{
    const bool heldBefore = IsRegistrationHeld();
    m_registration = registration;
    m_volmarkName = volmarkName;
    try
    {
        SendRegistration();
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(GetLogger(), "Failed to register: ", GetExceptionInnerWhat(e));
        if (!heldBefore)
            StartRegistrationLoop();
        throw;
    }
    LOG_INFO(GetLogger(), "Volmark ", volmarkName, " registered");
    if (!heldBefore)
        StartRegistrationLoop();
}

void RendezvousProxyActor::Deregister(const std::string&)
{
    // The stored name is withdrawn, whatever the caller names: it is the one the service holds.
    m_registration = RegistrationInfo();
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    RendezvousMsg* payload = request->Proto().MutableExtension(RendezvousMsg::rendezvousRequest);
    payload->set_requesttype(RendezvousMsg_RequestType_DEREGISTER);
    payload->mutable_deregistermsg()->set_name(m_volmarkName);
    SendAndAwait(std::move(request), m_requestTimeout);
}

RegistrationInfo RendezvousProxyActor::GetServerInfo(const std::string& name) const
{
    // A lookup changes nothing of the proxy's own but its request counter and pending table.
    return const_cast<RendezvousProxyActor*>(this)->Query(name);
}

RegistrationInfo RendezvousProxyActor::Query(const std::string& name)
{
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    RendezvousMsg* payload = request->Proto().MutableExtension(RendezvousMsg::rendezvousRequest);
    payload->set_requesttype(RendezvousMsg_RequestType_QUERY);
    payload->mutable_querymsg()->set_name(name);
    std::unique_ptr<ResponseMessage> response = SendAndAwait(std::move(request), m_requestTimeout);
    return ReadRegistration(response->Proto().GetExtension(RendezvousResponseMsg::rendezvousResponse));
}

void RendezvousProxyActor::SendRegistration()
{
    std::unique_ptr<RequestMessage> request = SetupRequestMsg();
    RendezvousMsg* payload = request->Proto().MutableExtension(RendezvousMsg::rendezvousRequest);
    payload->set_requesttype(RendezvousMsg_RequestType_REGISTER);
    WriteRegistration(m_volmarkName, m_registration, payload->mutable_registermsg());
    SendAndAwait(std::move(request), m_requestTimeout);
}

void RendezvousProxyActor::SetAddress(const std::string& address)
{
    m_serviceAddress = address;
}

void RendezvousProxyActor::RenewRegistration()
{
    RunRenewal(0);
}

void RendezvousProxyActor::OnRenewalTimer(uint64_t loop)
{
    if (m_scheduledRenewals > 0)
        --m_scheduledRenewals;
    if (loop == 0 || loop != m_loop)
        return; // a step of a loop that has ended or was replaced
    RunRenewal(loop);
}

void RendezvousProxyActor::StartRegistrationLoop()
{
    if (m_loop != 0)
        return;
    m_loop = ++m_loopCounter;
    ScheduleRenewal(m_renewalInterval);
}

void RendezvousProxyActor::RunRenewal(uint64_t loop)
{
    if (!IsRegistrationHeld())
    {
        LOG_WARNING(GetLogger(), "Ending the registration loop");
        m_loop = 0;
        return;
    }
    std::chrono::milliseconds delay = m_renewalInterval;
    try
    {
        SendRegistration();
        LOG_DEBUG(GetLogger(), "Volmark ", m_volmarkName, " registration renewed.");
        m_failedRenewals = 0;
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(GetLogger(), "Failed to renew registration: ", GetExceptionInnerWhat(e));
        delay = m_retryInterval;
        if (++m_failedRenewals >= FAILED_RENEWALS_LIMIT)
        {
            LOG_WARNING(GetLogger(),
                        "Failed registration counter limit exceeded. The Rendezvous service will be re-resolved");
            RecycleService();
            m_failedRenewals = 0;
        }
    }
    if (loop != 0)
    {
        // The loop goes on unless it ended (or another replaced it) while this step awaited the service.
        if (loop == m_loop)
            ScheduleRenewal(delay);
    }
    else if (m_loop == 0)
    {
        // An explicit renewal starts the loop when none lives.
        m_loop = ++m_loopCounter;
        ScheduleRenewal(delay);
    }
}

void RendezvousProxyActor::ScheduleRenewal(std::chrono::milliseconds delay)
{
    ++m_scheduledRenewals;
    AsyncAfter(GetCurrentPriority(), delay.count(), GetSelf(), &RendezvousRenewalTimer::OnRenewalTimer, m_loop);
}

void RendezvousProxyActor::RecycleService()
{
    const std::string address = m_serviceAddress.empty() ? GetRemoteService()->GetName() : m_serviceAddress;
    GetRemoteService()->Tell(std::make_unique<RecycleHostAddressMessage>(address), nullptr);
}

bool RendezvousProxyActor::CheckCompatibleVersions(const ResponseMessage&) const
{
    return true;
}

bool RendezvousProxyActor::IsSuccess(ServiceBaseProto::ResponseError_ErrorCode code) const
{
    return code == ServiceBaseProto::ResponseError_ErrorCode_SUCCESS ||
           code == ServiceBaseProto::ResponseError_ErrorCode_UNKNOWN_ERROR;
}
