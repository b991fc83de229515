#pragma once
// A session actor in an actor system of its own, over the doubles of SessionDoubles.h: one hub double
// serving the session proxy, the authentication proxy, the login control and the discoverer, and one
// observer registered for the heartbeat and the session token before the session's first check.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "Platform/Termination.h"
#include "Session/ServerSession/ServerSessionActor.h"
#include "Session/SessionTokenObservable.h"
#include "SessionDoubles.h"

namespace SessionTest
{
class SessionFixture : public ::testing::Test
{
public:
    void TearDown() override
    {
        if (session)
        {
            // The observers leave first, as the engine's proxies do in their own stop.
            for (const ActorRef& each : {observer, lateObserver})
                if (each)
                    ExternCall(MessagePriority::Normal, session, &Heartbeat::DeregisterObserver, each);
        }
        system.Destroy(30);
        SetTerminationHandler(previousHandler);
        ResetTerminationRequest();
    }

    // Starts the session; `withHost` false gives it none, as without a transport.
    void Start(bool withHost = true, Settings* settings = nullptr)
    {
        previousHandler = SetTerminationHandler(
            [this](const std::string& reason, bool)
            {
                std::lock_guard<std::mutex> lock(hub->mutex);
                terminations.push_back(reason);
            });
        hubActor = system.CreateActorOf("Hub", [this] { return new HubDouble(hub); });
        observer = system.CreateActorOf("Observer", [] { return new ObserverActor(); });
        std::shared_ptr<ServerSessionHost> sessionHost = withHost ? host : nullptr;
        session = system.CreateActorOf(ServerSessionActor::ACTOR_NAME,
                                       [=, this] {
                                           return new ServerSessionActor(sessionHost, "vm-test", hubActor, hubActor,
                                                                         hubActor, hubActor, settings, clock);
                                       });
        ExternCall(MessagePriority::Normal, session, &Heartbeat::RegisterObserver, observer);
        ExternCall(MessagePriority::Normal, session, &SessionTokenObservable::RegisterForSessionTokenChange, observer);
    }

    // --- calls on the session ---
    bool Status() { return ExternCall(MessagePriority::Normal, session, &HeartbeatAux::GetConnectionStatus); }
    std::string SessionToken() { return ExternCall(MessagePriority::Normal, session, &ServerSession::GetSessionToken); }
    std::string HubIdToken()
    {
        SecureString token = ExternCall(MessagePriority::Normal, session, &ServerSession::GetHubIdToken);
        return std::string(token.begin(), token.end());
    }
    bool Sso(const std::string& id = "sso-id", const std::string& access = "sso-access")
    {
        UserTokens tokens;
        tokens.idToken = SecureString(id.begin(), id.end());
        tokens.accessToken = SecureString(access.begin(), access.end());
        return ExternCall(MessagePriority::Normal, session, &ServerSession::SsoLogin, tokens);
    }
    std::string Password()
    {
        Auth::UserCredentials credentials;
        credentials.key.name = "alice";
        credentials.password = SecureString("secret");
        return ExternCall(MessagePriority::Normal, session, &ServerSession::PasswordLogin, credentials);
    }
    void WebService()
    {
        ExternCall(MessagePriority::Normal, session, &ServerSession::WebServiceLogin, Auth::CryptoCredentials());
    }
    // The connection check: takes the pending one and runs it to its end.
    void Check() { ASSERT_TRUE(clock->Fire(ManualClock::Kind::Check)); }
    // Every hub call since the last read, after the hub handled all it was sent.
    std::vector<std::string> HubCalls()
    {
        ExternCall(MessagePriority::Normal, hubActor, &HubControl::Sync);
        return hub->TakeCalls();
    }
    std::vector<std::string> Terminations()
    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        return terminations;
    }

    ActorSystem system;
    std::shared_ptr<HubState> hub = std::make_shared<HubState>();
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    ActorRef hubActor;
    ActorRef observer;
    ActorRef lateObserver;
    ActorRef session;
    std::vector<std::string> terminations;
    TerminationHandler previousHandler;
};

// The text a JWT of the hub double reads as once the session has parsed and written it back.
inline std::string JwtText(const std::string& subject, int serial)
{
    return Poco::JWT::Token(MakeJwt(subject, serial)).toString();
}
} // namespace SessionTest
