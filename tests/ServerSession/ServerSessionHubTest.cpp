// The session actor end to end on the test hub over TLS on 127.0.0.1: the real session and
// authentication proxies, the hub's SessionService and AuthService, the client's own TCP transport and a
// service proxy (EchoProxy over the hub's TestService) that takes heartbeat and session token from the
// session, as the engine's proxies do. Only the identity actor is a recording double.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "DevSupport/DebugPointNames.h"
#include "HubTransport.h"
#include "Platform/Termination.h"
#include "Service/ServiceDoubles.h"
#include "Session/AuthMessage.pb.h"
#include "Session/ServerSession/AuthProxy.h"
#include "Session/ServerSession/ServerSessionActor.h"
#include "Session/ServerSession/SessionProxy.h"
#include "Session/SessionTokenObservable.h"
#include "Session/VolmarkLoginControl.h"
#include "SessionDoubles.h"
#include "Settings/Settings.h"
#include "TestHub.h"
#include "TestSupport/ServingActor.h"
#include "TestSupport/SetDebugCondition.h"

namespace
{
using SessionTest::ObserverActor;
using SessionTest::TakeEvents;
using Strings = std::vector<std::string>;

const std::string VOLMARK_TOKEN = "vm-token";

// The identity actor's volmark login control: records its calls, hands out the volmark token.
class RecordingLoginControl : public Auth::VolmarkLoginControl
{
public:
    void ServerLogin(const Auth::CryptoCredentials&) override { Record("ServerLogin"); }
    SecureString GetActiveVolmarkToken() override
    {
        Record("GetActiveVolmarkToken");
        return SecureString(VOLMARK_TOKEN.begin(), VOLMARK_TOKEN.end());
    }
    Strings Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    std::mutex m_mutex;
    Strings m_calls;
};

TestHub::HubOptions Listening(uint16_t port = 0)
{
    TestHub::HubOptions options;
    options.listen = true;
    options.port = port;
    return options;
}

class ServerSessionHubTest : public ::testing::Test
{
protected:
    ServerSessionHubTest()
    {
        transport = TestHub::MakeClientTransport(&client, hub->GetCaPem(), hub->GetVolmarkId());
        client.RegisterTransport(transport);
        transport->RegisterHost(hub->GetVolmarkId(), {"127.0.0.1:" + std::to_string(hub->GetPort())},
                                hub->GetVolmarkId());
        Configure(*hub);
    }
    void TearDown() override
    {
        client.Destroy(30);
        hub->Stop();
        ResetTerminationRequest();
    }

    // What every hub of these tests knows: the user "alice", the volmark token and the SSO tokens.
    static void Configure(TestHub::Hub& target)
    {
        TestHub::AuthUser alice;
        alice.name = "alice";
        alice.password = "secret";
        ExternCall(MessagePriority::Normal, target.GetAuthService(), &TestHub::AuthServiceControl::AddUser, alice);
        ExternCall(MessagePriority::Normal, target.GetSessionService(),
                   &TestHub::SessionServiceControl::AcceptVolmarkToken, VOLMARK_TOKEN,
                   ServiceTest::Principal("service-account"));
        ExternCall(MessagePriority::Normal, target.GetSessionService(),
                   &TestHub::SessionServiceControl::AcceptUserTokens, std::string("sso-id"), std::string("sso-access"),
                   ServiceTest::Principal("sso-user"));
    }

    // The engine's wiring of a volmark's session, with the settings given.
    void StartSession(const std::map<std::string, Poco::Dynamic::Var>& values = {})
    {
        for (const auto& [key, value] : values)
            settings.PutSetting(key, value);
        const std::string volmarkId = hub->GetVolmarkId();
        ActorRef sessionService = client.GetActorFor(TestHub::HubServiceUri(volmarkId, "Session"));
        ActorRef authService = client.GetActorFor(TestHub::HubServiceUri(volmarkId, "Auth"));
        sessionProxy = client.CreateActorOf("SessionProxy", [=] { return new SessionProxy(sessionService); });
        authProxy = client.CreateActorOf("AuthProxy", [=] { return new AuthProxy(authService); });
        loginControlActor = client.CreateActorOf(
            "Identity", [this] { return new ServingActor<Auth::VolmarkLoginControl>(&loginControl); });
        session = client.CreateActorOf(ServerSessionActor::ACTOR_NAME,
                                       [this]
                                       {
                                           return new ServerSessionActor(transport.get(), hub->GetVolmarkId(), {},
                                                                         sessionProxy, authProxy, loginControlActor,
                                                                         &settings);
                                       });
        observer = client.CreateActorOf("Observer", [] { return new ObserverActor(); });
        ExternCall(MessagePriority::Normal, session, &Heartbeat::RegisterObserver, observer);
        ExternCall(MessagePriority::Normal, session, &SessionTokenObservable::RegisterForSessionTokenChange, observer);
        ActorRef testService = client.GetActorFor(TestHub::HubServiceUri(volmarkId, "Test"));
        ActorRef provider = session;
        echo = client.CreateActorOf("EchoProxy",
                                    [=] { return new ServiceTest::EchoProxy(testService, provider, provider); });
        ASSERT_TRUE(WaitForEvent("hb 1")) << "the session's first check finds the hub";
    }

    // Waits (bounded) until the observer was told `event`; keeps what came before it in `seen`.
    bool WaitForEvent(const std::string& event)
    {
        return ServiceTest::WaitUntil(
            [&]
            {
                for (const std::string& each : TakeEvents(observer))
                {
                    seen.push_back(each);
                    if (each == event)
                        return true;
                }
                return false;
            });
    }
    std::string SessionToken() { return ExternCall(MessagePriority::Normal, session, &ServerSession::GetSessionToken); }
    std::string Echo()
    {
        return ServiceTest::Outcome(
            [&] { return ExternCall(MessagePriority::Normal, echo, &ServiceTest::EchoApi::Echo, "ping", 30000); });
    }
    std::string Password()
    {
        Auth::UserCredentials credentials;
        credentials.key.name = "alice";
        credentials.password = SecureString("secret");
        return ExternCall(MessagePriority::Normal, session, &ServerSession::PasswordLogin, credentials);
    }
    bool Sso()
    {
        UserTokens tokens;
        tokens.idToken = SecureString("sso-id");
        tokens.accessToken = SecureString("sso-access");
        return ExternCall(MessagePriority::Normal, session, &ServerSession::SsoLogin, tokens);
    }
    Strings Granted()
    {
        return ExternCall(MessagePriority::Normal, hub->GetSessionService(),
                          &TestHub::SessionServiceControl::GetGrantedSessions);
    }

    std::unique_ptr<TestHub::Hub> hub = std::make_unique<TestHub::Hub>(Listening());
    ActorSystem client;
    std::shared_ptr<TcpActorTransport> transport;
    BasicSettings settings;
    RecordingLoginControl loginControl;
    ActorRef sessionProxy, authProxy, loginControlActor, session, observer, echo;
    Strings seen;
};

struct LoginCase
{
    std::string name;
    std::function<void(ServerSessionHubTest&)> login;
    Strings identityCalls;
};

class ServerSessionLoginTest : public ServerSessionHubTest, public ::testing::WithParamInterface<LoginCase>
{
public:
    using ServerSessionHubTest::Password;
    using ServerSessionHubTest::Sso;
    void WebService()
    {
        ExternCall(MessagePriority::Normal, session, &ServerSession::WebServiceLogin, Auth::CryptoCredentials());
    }
};

void PrintTo(const LoginCase& c, std::ostream* os)
{
    *os << c.name;
}
} // namespace

// Each login ends with a session token the hub granted; the service proxy holds it before the login
// returns, and its calls succeed with it.
TEST_P(ServerSessionLoginTest, GivesTheProxiesAGrantedSessionToken)
{
    StartSession();
    GetParam().login(*this);
    const std::string token = SessionToken();
    EXPECT_EQ(Granted(), Strings{token});
    EXPECT_TRUE(WaitForEvent("token " + token));
    EXPECT_EQ(ExternCall(MessagePriority::Normal, echo, &ServiceTest::EchoApi::Token), token);
    EXPECT_EQ(Echo(), "ok: ping");
    EXPECT_EQ(loginControl.Calls(), GetParam().identityCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Logins, ServerSessionLoginTest,
    ::testing::Values(LoginCase{"Password",
                                [](ServerSessionHubTest& t)
                                { EXPECT_EQ(static_cast<ServerSessionLoginTest&>(t).Password(), "SCRAM"); },
                                {}},
                      LoginCase{"Sso",
                                [](ServerSessionHubTest& t)
                                { EXPECT_TRUE(static_cast<ServerSessionLoginTest&>(t).Sso()); },
                                {}},
                      LoginCase{"WebService",
                                [](ServerSessionHubTest& t) { static_cast<ServerSessionLoginTest&>(t).WebService(); },
                                {"ServerLogin", "GetActiveVolmarkToken"}}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

// "scram.renewTokenInterval" 1 s: a second after the password login the session renews its hub tokens and
// logs in again; the hub refuses the refresh token that renewal spent.
TEST_F(ServerSessionHubTest, RenewalGivesNewTokensAndTheSpentOneIsRefused)
{
    StartSession({{"scram.renewTokenInterval", 1}});
    EXPECT_EQ(Password(), "SCRAM");
    const std::string first = SessionToken();
    const SecureString firstId = ExternCall(MessagePriority::Normal, session, &ServerSession::GetHubIdToken);
    ASSERT_TRUE(WaitForEvent("token " + first));
    seen.clear();
    ASSERT_TRUE(ServiceTest::WaitUntil([&] { return Granted().size() == 2; })) << "renewed within its second";
    const std::string second = Granted().back();
    ASSERT_TRUE(WaitForEvent("token " + second));
    EXPECT_NE(second, first);
    EXPECT_NE(ExternCall(MessagePriority::Normal, session, &ServerSession::GetHubIdToken), firstId);
    EXPECT_EQ(Echo(), "ok: ping");

    std::string spent;
    for (const TestHub::ReceivedRequest& request :
         ExternCall(MessagePriority::Normal, hub->GetAuthService(), &TestHub::AuthServiceControl::GetReceivedAuth))
    {
        AuthRequestMsg message;
        ASSERT_TRUE(message.ParseFromString(request.payload));
        if (message.has_renewtokens())
            spent = message.renewtokens().refreshtoken();
    }
    ASSERT_FALSE(spent.empty());
    RenewTokensParams replay;
    replay.refreshToken = spent;
    EXPECT_EQ(
        ServiceTest::Outcome(
            [&] { return ExternCall(MessagePriority::Normal, authProxy, &AuthProxyBase::RenewTokens, replay).idToken; })
            .rfind("Unauthorized", 0),
        0u);
}

// The hub stops and a new one starts on the same port: the session loses its heartbeat, logs in again
// when the connection returns (the debug condition makes every reconnection log in, whatever the SSO
// login's age), and the service proxy's calls succeed with the new session token.
TEST_F(ServerSessionHubTest, HubRestartOnItsPortLosesTheHeartbeatAndLogsInAgain)
{
    SetDebugCondition alwaysLogIn(DebugConditionNames::ServerSessionActorDontSkipLogin);
    StartSession({{"heartbeat.connCheckInterval", 100}});
    EXPECT_TRUE(Sso());
    const std::string first = SessionToken();
    EXPECT_EQ(Echo(), "ok: ping");
    const uint16_t port = hub->GetPort();

    hub->Stop();
    ASSERT_TRUE(WaitForEvent("hb 0")) << "heartbeat lost";
    hub = std::make_unique<TestHub::Hub>(Listening(port));
    Configure(*hub);
    ASSERT_TRUE(WaitForEvent("hb 1")) << "heartbeat restored";
    const std::string second = SessionToken();
    EXPECT_NE(second, first);
    EXPECT_EQ(Granted(), Strings{second}) << "the reconnection logged in at the new hub";
    EXPECT_EQ(ExternCall(MessagePriority::Normal, echo, &ServiceTest::EchoApi::Token), second);
    EXPECT_EQ(Echo(), "ok: ping");
}
