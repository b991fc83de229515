// The session actor's rules that the random model test does not reach on its own: the observers' first
// notice, the settings, logins that fail, logins that overlap, the unauthorized volmark token and the
// bounded stop.

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "SessionFixture.h"
#include "Settings/Settings.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace SessionTest;
using Kind = ManualClock::Kind;
using Strings = std::vector<std::string>;

namespace
{
class ServerSessionTest : public SessionFixture
{
};
} // namespace

TEST_F(ServerSessionTest, ObserversHearOfTheHeartbeatOnlyOnceTheFirstCheckHasSetIt)
{
    Start();
    // Down at the first check: nothing changes, nobody is told, and a new observer hears nothing either.
    Check();
    ExternCall(MessagePriority::Normal, session, &Heartbeat::RegisterObserver, observer); // a second time: one entry
    EXPECT_EQ(TakeEvents(observer), Strings{});
    EXPECT_EQ(HubCalls(), Strings{"DiscoverServerInfo"});

    host->Set(true);
    Check();
    EXPECT_TRUE(Status());
    EXPECT_EQ(TakeEvents(observer), Strings{"hb 1"});
    EXPECT_EQ(HubCalls(), Strings{}) << "the first connection of the session's life makes no login";

    lateObserver = system.CreateActorOf("Late", [] { return new ObserverActor(); });
    ExternCall(MessagePriority::Normal, session, &Heartbeat::RegisterObserver, lateObserver);
    EXPECT_EQ(TakeEvents(lateObserver), Strings{"hb 1"});
}

TEST_F(ServerSessionTest, WithoutHostTheSessionIsConnectedFromItsStartAndTellsNobody)
{
    Start(false);
    EXPECT_TRUE(Status());
    lateObserver = system.CreateActorOf("Late", [] { return new ObserverActor(); });
    ExternCall(MessagePriority::Normal, session, &Heartbeat::RegisterObserver, lateObserver);
    EXPECT_EQ(TakeEvents(observer), Strings{});
    EXPECT_EQ(TakeEvents(lateObserver), Strings{});
    EXPECT_TRUE(clock->Pending().empty()) << "no check ever runs";
    EXPECT_EQ(SessionToken(), "");
    EXPECT_EQ(HubIdToken(), Poco::JWT::Token().toString());
}

TEST_F(ServerSessionTest, SettingsGiveTheCheckAndRenewalIntervals)
{
    struct Case
    {
        std::string name;
        std::map<std::string, Poco::Dynamic::Var> values;
        bool withSource;
        int64_t checkMs;
        int64_t renewalMs;
    };
    const std::vector<Case> cases = {
        {"no source", {}, false, 2000, 600000},
        {"source without the keys", {{"other", 1}}, true, 2000, 600000},
        {"both keys", {{"heartbeat.connCheckInterval", 500}, {"scram.renewTokenInterval", 1}}, true, 500, 1000},
        {"text values", {{"heartbeat.connCheckInterval", "750"}}, true, 750, 600000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ActorSystem local;
        auto localClock = std::make_shared<ManualClock>();
        auto state = std::make_shared<HubState>();
        BasicSettings settings;
        for (const auto& [key, value] : c.values)
            settings.PutSetting(key, value);
        Settings* source = c.withSource ? &settings : nullptr;
        ActorRef hubRef = local.CreateActorOf("Hub", [state] { return new HubDouble(state); });
        ActorRef actor = local.CreateActorOf(
            "ServerSession", [&]
            { return new ServerSessionActor(host, "vm-test", hubRef, hubRef, hubRef, hubRef, source, localClock); });
        ASSERT_TRUE(localClock->WaitFor(Kind::Check));
        EXPECT_EQ(localClock->Find(Kind::Check)->delayMs, c.checkMs);
        Auth::UserCredentials credentials;
        credentials.key.name = "alice";
        ExternCall(MessagePriority::Normal, actor, &ServerSession::PasswordLogin, credentials);
        ASSERT_TRUE(localClock->Find(Kind::Renewal));
        EXPECT_EQ(localClock->Find(Kind::Renewal)->delayMs, c.renewalMs);
        EXPECT_EQ(localClock->Find(Kind::Renewal)->priority, MessagePriority::High);
        local.Destroy(30);
    }
}

// A login that fails, and a "DEFAULT" one, leave the method, the tokens and the renewal of the password
// login before them as they were: the pending renewal still renews the same refresh token.
struct FailedLogin
{
    std::string name;
    std::function<void(HubState&)> script;
    std::function<void(SessionFixture&)> login;
    std::string error;
};

void PrintTo(const FailedLogin& c, std::ostream* os)
{
    *os << c.name;
}

class FailedLoginTest : public SessionFixture, public ::testing::WithParamInterface<FailedLogin>
{
};

TEST_P(FailedLoginTest, LeavesTheEarlierLoginInPlace)
{
    const FailedLogin& c = GetParam();
    Start();
    host->Set(true);
    Check();
    EXPECT_EQ(Password(), "SCRAM");
    const std::string idToken = HubIdToken();
    const std::string sessionToken = SessionToken();
    const auto renewal = clock->Find(Kind::Renewal);
    ASSERT_TRUE(renewal);
    HubCalls();
    TakeEvents(observer);

    c.script(*hub);
    EXPECT_EQ(ThrownMessage([&] { c.login(*this); }), c.error);
    EXPECT_EQ(HubIdToken(), idToken);
    EXPECT_EQ(SessionToken(), sessionToken);
    EXPECT_EQ(TakeEvents(observer), Strings{}) << "no session login completed";
    ASSERT_EQ(clock->Pending(Kind::Renewal).size(), 1u) << "no renewal of its own";
    HubCalls();
    ASSERT_TRUE(clock->Fire(Kind::Renewal, renewal->generation));
    const Strings calls = HubCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "RenewTokens 1") << "the password renewal goes on with the first refresh token";
    EXPECT_EQ(clock->Find(Kind::Renewal)->delayMs, 600000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedLoginTest,
    ::testing::Values(
        FailedLogin{"SsoOverHubTokens", [](HubState&) {}, [](SessionFixture& f) { f.Sso(); }, "Cannot set sso tokens!"},
        FailedLogin{"DefaultPasswordLogin",
                    [](HubState& h)
                    {
                        std::lock_guard<std::mutex> lock(h.mutex);
                        h.loginKind = "DEFAULT";
                    },
                    [](SessionFixture& f) { EXPECT_EQ(f.Password(), "DEFAULT"); }, NOTHING_THROWN},
        FailedLogin{"PasswordSessionLoginFails", [](HubState& h) { h.FailNext("LegacyLogin", Outcome::Fail); },
                    [](SessionFixture& f) { f.Password(); }, "hub failure"},
        FailedLogin{"ProofWithoutTokens", [](HubState& h) { h.FailNext("Proof", Outcome::Empty); },
                    [](SessionFixture& f) { f.Password(); }, "Unauthorized!"},
        FailedLogin{"IdentityRefusesWebServiceLogin", [](HubState& h) { h.FailNext("ServerLogin", Outcome::Fail); },
                    [](SessionFixture& f) { f.WebService(); }, "Unauthorized!"},
        FailedLogin{"WebServiceSessionLoginFails", [](HubState& h) { h.FailNext("Login", Outcome::Fail); },
                    [](SessionFixture& f) { f.WebService(); }, "hub failure"}),
    [](const ::testing::TestParamInfo<FailedLogin>& info) { return info.param.name; });

// A reconnection after a "DEFAULT" login with nothing before it makes no login: the session has no
// refresh token to renew.
TEST_F(ServerSessionTest, DefaultLoginLeavesNoLoginToRepeat)
{
    Start();
    host->Set(true);
    Check();
    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        hub->loginKind = "DEFAULT";
    }
    EXPECT_EQ(Password(), "DEFAULT");
    EXPECT_TRUE(clock->Pending(Kind::Renewal).empty());
    host->Set(false);
    Check();
    clock->Advance(700000);
    host->Set(true);
    HubCalls();
    Check();
    EXPECT_TRUE(Status());
    EXPECT_EQ(HubCalls(), Strings{});
}

// Logins run one at a time: a second login waits for the first, so the newer session token is the one
// that stays, and a renewal tick that waited behind a login finds its generation outdated.
TEST_F(ServerSessionTest, LoginsRunOneAtATimeAndTheNewestTokenStays)
{
    Start();
    host->Set(true);
    Check();
    EXPECT_EQ(Password(), "SCRAM"); // session-1
    const auto renewal = clock->Find(Kind::Renewal);
    ASSERT_TRUE(renewal);
    HubCalls();
    TakeEvents(observer);

    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        hub->holdNext["LegacyLogin"] = 1;
    }
    std::future<std::string> first = std::async(std::launch::async, [this] { return Password(); });
    ASSERT_TRUE(hub->WaitHeld(1));
    Auth::UserCredentials bob;
    bob.key.name = "bob";
    auto second = ExternAsync(MessagePriority::Normal, session, &ServerSession::PasswordLogin, bob);
    std::thread tick([&] { clock->Fire(Kind::Renewal, renewal->generation); });
    // The second login has reached the session (a later call of its priority is served after it) and waits.
    EXPECT_EQ(ExternCall(MessagePriority::Normal, session, &ServerSession::GetSessionToken), "session-1");
    EXPECT_EQ(HubCalls(), (Strings{"Init alice", "Proof", "LegacyLogin " + JwtText("alice", 2) + " "}));

    ExternCall(MessagePriority::Normal, hubActor, &HubControl::ReleaseHeld);
    EXPECT_EQ(first.get(), "SCRAM");
    EXPECT_EQ(second.get(), "SCRAM");
    tick.join();
    EXPECT_EQ(SessionToken(), "session-3");
    EXPECT_EQ(TakeEvents(observer), (Strings{"token session-2", "token session-3"}));
    EXPECT_EQ(HubCalls(), (Strings{"Init bob", "Proof", "LegacyLogin " + JwtText("alice", 3) + " "}))
        << "the outdated renewal tick renews nothing";
}

// An unauthorized volmark token: a user's WebServiceLogin gets the refusal; the renewal timer's login
// ends the engine through the termination hook and leaves the session logged out.
TEST_F(ServerSessionTest, UnauthorizedVolmarkTokenReachesTheUserOrEndsTheEngine)
{
    Start();
    host->Set(true);
    Check();
    LogCapture log("ServerSession");

    hub->FailNext("Login", Outcome::Unauthorized);
    EXPECT_EQ(ThrownMessage([&] { WebService(); }), "refused by hub");
    EXPECT_EQ(Terminations(), Strings{});
    EXPECT_TRUE(clock->Pending(Kind::Renewal).empty());

    WebService();
    EXPECT_EQ(SessionToken(), "session-1");
    const auto renewal = clock->Find(Kind::Renewal);
    ASSERT_TRUE(renewal);
    EXPECT_EQ(renewal->delayMs, 10000);
    TakeEvents(observer);
    {
        std::lock_guard<std::mutex> lock(hub->mutex);
        hub->volmarkToken = "volmark-2";
    }
    hub->FailNext("Login", Outcome::Unauthorized);
    ASSERT_TRUE(clock->Fire(Kind::Renewal));
    EXPECT_EQ(Terminations(), Strings{"refused by hub"});
    EXPECT_EQ(log.Count("Unauthorized automatic login. refused by hub", LogLevel::Fatal), 1u);
    EXPECT_EQ(SessionToken(), "");
    EXPECT_EQ(TakeEvents(observer), Strings{"token "});
    EXPECT_TRUE(clock->Pending(Kind::Renewal).empty());

    // Logged out: a reconnection has no login to repeat.
    HubCalls();
    host->Set(false);
    Check();
    host->Set(true);
    Check();
    EXPECT_EQ(HubCalls(), Strings{"DiscoverServerInfo"});
}

// The stop waits for the heartbeat observers that are still registered and running, but at most 30 s,
// and then warns; an observer that stopped without deregistering never can, and holds nothing.
TEST_F(ServerSessionTest, StopWaitsForRunningObserversAtMostThirtySeconds)
{
    enum class Second
    {
        Deregistered,
        Stopped,
        Running,
    };
    for (const Second second : {Second::Deregistered, Second::Stopped, Second::Running})
    {
        SCOPED_TRACE(static_cast<int>(second));
        ActorSystem local;
        auto localClock = std::make_shared<ManualClock>();
        auto state = std::make_shared<HubState>();
        ActorRef hubRef = local.CreateActorOf("Hub", [state] { return new HubDouble(state); });
        ActorRef actor = local.CreateActorOf(
            "ServerSession", [&]
            { return new ServerSessionActor(host, "vm-test", hubRef, hubRef, hubRef, hubRef, nullptr, localClock); });
        ActorRef first = local.CreateActorOf("First", [] { return new ObserverActor(); });
        ActorRef other = local.CreateActorOf("Second", [] { return new ObserverActor(); });
        ExternCall(MessagePriority::Normal, actor, &Heartbeat::RegisterObserver, first);
        ExternCall(MessagePriority::Normal, actor, &Heartbeat::RegisterObserver, other);
        ExternCall(MessagePriority::Normal, actor, &Heartbeat::DeregisterObserver, first);
        if (second == Second::Deregistered)
            ExternCall(MessagePriority::Normal, actor, &Heartbeat::DeregisterObserver, other);
        if (second == Second::Stopped)
            local.StopActor(other, 30);
        LogCapture log("ServerSession");

        std::future<bool> stopped = std::async(std::launch::async,
                                               [&]
                                               {
                                                   local.StopActor(actor, 60);
                                                   return local.WaitActorToStop(actor, 60);
                                               });
        if (second == Second::Running)
        {
            ASSERT_TRUE(localClock->WaitFor(Kind::StopWait));
            EXPECT_EQ(localClock->Find(Kind::StopWait)->delayMs, 50);
            localClock->Advance(30000);
            ASSERT_TRUE(localClock->Fire(Kind::StopWait));
        }
        EXPECT_TRUE(stopped.get());
        EXPECT_EQ(localClock->Pending(Kind::StopWait).size(), 0u);
        EXPECT_EQ(log.Count("1 heartbeat observer(s) still registered after 30000 ms.", LogLevel::Warning),
                  second == Second::Running ? 1u : 0u);
        local.Destroy(30);
    }
}
