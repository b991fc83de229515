#include "TestHub.h"

#include "Actors/ExternCall.h"
#include "HubTransport.h"
#include "Session/Authentication/ScramHelper.h"
#include "TestSupport/TestPki.h"

namespace TestHub
{
Hub::Hub(HubOptions options) : m_options(std::move(options)), m_system(std::make_unique<ActorSystem>())
{
    m_sessionInfo =
        m_system->CreateActorOf(ServiceName("SessionInfoManager"), [] { return new SessionInfoManagerService(); });
    {
        ServiceParams params;
        params.keyStackVersion = m_options.testServiceKeyStack;
        if (m_options.withSessionInfo)
            params.sessionInfoManager = m_sessionInfo;
        m_testService =
            m_system->CreateActorOf(ServiceName("Test"), [params, script = m_options.testServiceDefaultScript,
                                                          observer = m_options.testServiceObserver]
                                    { return new TestService(params, script, observer); });
    }
    ServiceParams lockingParams;
    lockingParams.sessionInfoManager = m_sessionInfo;
    m_locking = m_system->CreateActorOf(ServiceName("KeyRangeLocking"),
                                        [lockingParams] { return new KeyRangeLockingService(lockingParams); });
    m_tokenKey = ScramHelper::RandomBytes(32);
    m_sessionService = m_system->CreateActorOf(
        ServiceName("Session"), [this] { return new SessionService(m_sessionInfo, m_tokenKey, m_options.volmarkId); });
    m_authService = m_system->CreateActorOf(ServiceName("Auth"), [this] { return new AuthService(m_tokenKey); });
    m_coordination = StartCoordinationServices(*m_system, m_options.volmarkId, m_sessionInfo);
    if (m_options.listen)
        Listen();
}

void Hub::Listen()
{
    TestPki pki;
    const std::string leaf = "hub-" + m_options.volmarkId;
    pki.EnsureLeaf(leaf, "/CN=" + m_options.volmarkId, "DNS:" + m_options.volmarkId);
    m_caPem = pki.Pem("ca");
    m_caFile = pki.File("ca.pem");
    m_certificateChain = pki.Chain(leaf);
    m_privateKey = pki.Key(leaf);
    m_transport =
        MakeHubTransport(m_system.get(), m_certificateChain, m_privateKey, m_options.idleTimeout, m_options.port);
    m_system->RegisterTransport(m_transport);
    const std::vector<std::string> endpoints = m_transport->GetLocalEndpoints();
    if (endpoints.empty())
        VELOR_THROW(InvalidStateException("The test hub's transport does not listen."));
    const size_t colon = endpoints.front().rfind(':');
    m_port = static_cast<uint16_t>(std::stoi(endpoints.front().substr(colon + 1)));
}

Hub::~Hub()
{
    Stop();
}

std::string Hub::ServiceName(const std::string& name) const
{
    return m_options.volmarkId + "/" + name + "Service";
}

ActorRef Hub::AddTestService(const std::string& name, KeyStackVersion keyStack, bool withSessionInfo)
{
    ServiceParams params;
    params.keyStackVersion = keyStack;
    if (withSessionInfo)
        params.sessionInfoManager = m_sessionInfo;
    return m_system->CreateActorOf(ServiceName(name), [params] { return new TestService(params); });
}

void Hub::Script(TestScript script, ActorRef service)
{
    ExternCall(MessagePriority::Normal, Pick(service), &TestServiceControl::Script, std::move(script));
}

int Hub::ReleaseWithheld(ActorRef service)
{
    return ExternCall(MessagePriority::Normal, Pick(service), &TestServiceControl::ReleaseWithheld);
}

int Hub::GetWithheldCount(ActorRef service)
{
    return ExternCall(MessagePriority::Normal, Pick(service), &TestServiceControl::GetWithheldCount);
}

std::vector<ReceivedRequest> Hub::GetReceived(ActorRef service)
{
    return ExternCall(MessagePriority::Normal, Pick(service), &TestServiceControl::GetReceived);
}

void Hub::SetToken(const std::string& token, SessionInfo info)
{
    ExternCall(MessagePriority::Normal, m_sessionInfo, &SessionInfoControl::SetToken, token, std::move(info));
}

void Hub::SetAuthSettings(SessionInfoManager::AuthSettings settings)
{
    ExternCall(MessagePriority::Normal, m_sessionInfo, &SessionInfoControl::SetAuthSettings, settings);
}

void Hub::HoldLookups(bool hold)
{
    ExternCall(MessagePriority::Normal, m_sessionInfo, &SessionInfoControl::HoldLookups, hold);
}

int Hub::GetHeldLookups()
{
    return ExternCall(MessagePriority::Normal, m_sessionInfo, &SessionInfoControl::GetHeldLookups);
}

void Hub::SetLookupFailure(const std::string& text)
{
    ExternCall(MessagePriority::Normal, m_sessionInfo, &SessionInfoControl::SetLookupFailure, text);
}

void Hub::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_system->Destroy(30);
}
} // namespace TestHub
