// The session actor against a plain model of its tables: random link changes, connection checks, logins
// of the three kinds, hub failures, renewal ticks (current and outdated), clock jumps and a heartbeat
// stop. After every step the model's expectations are compared with what the doubles saw: the hub calls in
// order, the observers' notices, the connection status, the session token, the next check's delay and the
// current renewal timer. The seed is printed; VELOR_SEED repeats a run.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "SessionFixture.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

using namespace SessionTest;
using Kind = ManualClock::Kind;
using Strings = std::vector<std::string>;

namespace
{
enum class Method
{
    None,
    Password,
    Sso,
    WebService,
};

// What the session should hold and do, written from its tables.
struct Model
{
    // The session.
    bool heartbeat = false;
    bool firstPending = true;
    bool stopped = false;
    Method method = Method::None;
    bool hubHeld = false;
    int hubSerial = 0; // serial of the hub tokens held
    bool ssoHeld = false;
    std::string sessionToken;
    int sessionSerial = 0;
    uint64_t lastLoginMicros = 0;
    uint64_t renewInterval = 600;
    uint64_t nextCheckDelay = 2000;
    unsigned long long generation = 0;
    std::optional<unsigned long long> renewalGeneration; // of the renewal timer scheduled last
    int64_t renewalDelay = 0;
    std::string usedVolmarkToken;
    uint16_t lastLocalPort = 0;

    // The peers.
    int hubTokenSerial = 0;
    std::string volmarkToken = "volmark-1";
    std::string loginKind = "SCRAM";
    std::set<std::string> armed; // operations that fail once
    bool linkUp = false;
    uint16_t port = 50000;
    bool connectOnTry = false;
    bool throwNext = false;

    // What the doubles should see during the step.
    Strings calls;
    Strings events;

    uint64_t nowMicros = 0;

    bool Call(const std::string& op, const std::string& record)
    {
        calls.push_back(record);
        return armed.erase(op) == 0;
    }
    bool SessionLogin(const std::string& op, const std::string& record)
    {
        if (!Call(op, record))
            return false;
        sessionToken = "session-" + std::to_string(++sessionSerial);
        events.push_back("token " + sessionToken);
        lastLoginMicros = nowMicros;
        return true;
    }
    void ScheduleRenewal()
    {
        ++generation;
        renewalGeneration = generation;
        renewalDelay = static_cast<int64_t>(renewInterval * 1000);
    }
    static std::string Legacy(const std::string& id, const std::string& access)
    {
        return "LegacyLogin " + id + " " + access;
    }

    // --- logins ---

    bool RenewPasswordLogin()
    {
        if (!Call("RenewTokens", "RenewTokens " + std::to_string(hubSerial)))
            return false;
        hubSerial = ++hubTokenSerial;
        return SessionLogin("LegacyLogin", Legacy(JwtText("alice", hubSerial), ""));
    }
    // The automatic volmark token login; false when it failed.
    bool VolmarkTokensLogin()
    {
        bool ok = Call("GetActiveVolmarkToken", "GetActiveVolmarkToken");
        if (ok && (volmarkToken != usedVolmarkToken || sessionToken.empty()))
        {
            ok = SessionLogin("Login", "Login " + volmarkToken);
            if (ok)
                usedVolmarkToken = volmarkToken;
        }
        renewInterval = 10;
        ScheduleRenewal();
        return ok;
    }
    std::string SsoLogin()
    {
        if (hubHeld)
            return "Cannot set sso tokens!";
        if (!SessionLogin("LegacyLogin", Legacy("sso-id", "sso-access")))
            return "hub failure";
        ssoHeld = true;
        method = Method::Sso;
        return NOTHING_THROWN;
    }
    std::string PasswordLogin()
    {
        if (!Call("Init", "Init alice"))
            return "hub failure";
        if (loginKind == "DEFAULT")
            return NOTHING_THROWN;
        if (!Call("Proof", "Proof"))
            return "hub failure";
        const int serial = ++hubTokenSerial;
        if (ssoHeld)
            return "Cannot set hub tokens!";
        if (!SessionLogin("LegacyLogin", Legacy(JwtText("alice", serial), "")))
            return "hub failure";
        hubHeld = true;
        hubSerial = serial;
        method = Method::Password;
        ScheduleRenewal();
        return NOTHING_THROWN;
    }
    std::string WebServiceLogin()
    {
        if (!Call("ServerLogin", "ServerLogin"))
            return "Unauthorized!";
        if (!Call("GetActiveVolmarkToken", "GetActiveVolmarkToken"))
            return "hub failure";
        if (volmarkToken != usedVolmarkToken || sessionToken.empty())
        {
            if (!SessionLogin("Login", "Login " + volmarkToken))
                return "hub failure";
            usedVolmarkToken = volmarkToken;
        }
        renewInterval = 10;
        ScheduleRenewal();
        method = Method::WebService;
        return NOTHING_THROWN;
    }
    void FireCurrentRenewal()
    {
        renewalGeneration.reset();
        if (method == Method::WebService)
        {
            VolmarkTokensLogin();
        }
        else if (method == Method::Password)
        {
            renewInterval = RenewPasswordLogin() ? 600 : 30;
            ScheduleRenewal();
        }
    }

    // --- heartbeat ---

    bool ShouldLogin() const
    {
        return method == Method::WebService || lastLoginMicros + renewInterval * 1000000 < nowMicros;
    }
    bool ReconnectLogin()
    {
        if (!ShouldLogin())
            return true;
        switch (method)
        {
        case Method::None:
            return true;
        case Method::Password:
            return RenewPasswordLogin();
        case Method::Sso:
            return SessionLogin("LegacyLogin", Legacy("sso-id", "sso-access"));
        case Method::WebService:
            return VolmarkTokensLogin();
        }
        return true;
    }
    void SetHeartbeat(bool alive)
    {
        if (alive == heartbeat || stopped)
            return;
        if (alive)
        {
            if (!firstPending && !ReconnectLogin())
            {
                nextCheckDelay = 60000;
                return;
            }
            nextCheckDelay = 2000;
        }
        else if (method == Method::WebService)
        {
            ++generation;
        }
        heartbeat = alive;
        firstPending = false;
        events.push_back(alive ? "hb 1" : "hb 0");
    }
    void Check()
    {
        if (throwNext)
        {
            throwNext = false;
            SetHeartbeat(false);
            return;
        }
        const uint16_t previous = lastLocalPort;
        const bool connected = linkUp;
        lastLocalPort = connected ? port : 0;
        if (connected)
        {
            if (heartbeat && previous != port)
                SetHeartbeat(false);
        }
        else
        {
            if (connectOnTry)
                linkUp = true;
            else
                calls.push_back("DiscoverServerInfo");
        }
        SetHeartbeat(connected);
    }
};

class ServerSessionModelTest : public SessionFixture
{
};
} // namespace

TEST_F(ServerSessionModelTest, RandomEventsFollowTheTables)
{
    const uint64_t seed = TestSeed();
    std::mt19937_64 random(seed);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    auto pick = [&](const Strings& options) { return options[random() % options.size()]; };

    Start();
    Model model;
    bool lateRegistered = false;
    ASSERT_TRUE(clock->WaitFor(Kind::Check));
    ASSERT_EQ(clock->Find(Kind::Check)->delayMs, 2000);

    for (int step = 0; step < 400; ++step)
    {
        model.calls.clear();
        model.events.clear();
        std::string what;
        const int roll = static_cast<int>(random() % 100);
        if (roll < 12)
        {
            model.linkUp = chance(60);
            model.port = chance(70) ? 50000 : 50001;
            host->Set(model.linkUp, model.port,
                      chance(50) ? TcpConnectionState::Disconnected : TcpConnectionState::Initialized);
            what = std::string("link ") + (model.linkUp ? "up:" + std::to_string(model.port) : "down");
        }
        else if (roll < 15)
        {
            model.connectOnTry = !model.connectOnTry;
            host->ConnectOnTry(model.connectOnTry);
            what = "connect on try " + std::to_string(model.connectOnTry);
        }
        else if (roll < 17)
        {
            model.throwNext = true;
            host->ThrowNext();
            what = "reading throws";
        }
        else if (roll < 45)
        {
            model.nowMicros = std::max(clock->Find(Kind::Check)->dueMs, clock->Now()) * 1000;
            model.Check();
            what = "check";
            ASSERT_TRUE(clock->Fire(Kind::Check));
            ASSERT_TRUE(clock->Find(Kind::Check));
            EXPECT_EQ(static_cast<uint64_t>(clock->Find(Kind::Check)->delayMs), model.nextCheckDelay) << what;
        }
        else if (roll < 50)
        {
            clock->Advance(700000);
            what = "clock +700 s";
        }
        else if (roll < 58)
        {
            const std::string op =
                pick({"LegacyLogin", "Login", "RenewTokens", "GetActiveVolmarkToken", "Init", "Proof", "ServerLogin"});
            model.armed.insert(op);
            hub->FailNext(op, Outcome::Fail);
            what = "arm " + op;
        }
        else if (roll < 64)
        {
            model.nowMicros = clock->MonotonicMicros();
            const std::string expected = model.SsoLogin();
            what = "sso login";
            EXPECT_EQ(ThrownMessage([&] { Sso(); }), expected) << what;
        }
        else if (roll < 72)
        {
            model.loginKind = chance(20) ? "DEFAULT" : "SCRAM";
            {
                std::lock_guard<std::mutex> lock(hub->mutex);
                hub->loginKind = model.loginKind;
            }
            model.nowMicros = clock->MonotonicMicros();
            const std::string expected = model.PasswordLogin();
            what = "password login " + model.loginKind;
            EXPECT_EQ(ThrownMessage([&] { Password(); }), expected) << what;
        }
        else if (roll < 79)
        {
            model.nowMicros = clock->MonotonicMicros();
            const std::string expected = model.WebServiceLogin();
            what = "web-service login";
            EXPECT_EQ(ThrownMessage([&] { WebService(); }), expected) << what;
        }
        else if (roll < 88)
        {
            what = "current renewal";
            if (model.renewalGeneration && *model.renewalGeneration == model.generation)
            {
                const auto due = clock->Pending(Kind::Renewal);
                const auto current =
                    std::find_if(due.begin(), due.end(),
                                 [&](const ManualClock::Timer& t) { return t.generation == model.generation; });
                ASSERT_NE(current, due.end());
                model.nowMicros = std::max<uint64_t>(current->dueMs * 1000, clock->MonotonicMicros());
                const unsigned long long generation = model.generation;
                model.FireCurrentRenewal();
                ASSERT_TRUE(clock->Fire(Kind::Renewal, generation));
            }
        }
        else if (roll < 93)
        {
            what = "outdated renewal";
            for (const ManualClock::Timer& timer : clock->Pending(Kind::Renewal))
            {
                if (timer.generation != model.generation)
                {
                    // An outdated tick does nothing at all (the time it moves to changes nothing either,
                    // as logins compare against the time of each step).
                    ASSERT_TRUE(clock->Fire(Kind::Renewal, timer.generation));
                    break;
                }
            }
        }
        else if (roll < 96)
        {
            std::lock_guard<std::mutex> lock(hub->mutex);
            hub->volmarkToken = model.volmarkToken = "volmark-" + std::to_string(step);
            what = "volmark token changes";
        }
        else if (roll < 98 && !lateRegistered)
        {
            lateRegistered = true;
            lateObserver = system.CreateActorOf("Late", [] { return new ObserverActor(); });
            ExternCall(MessagePriority::Normal, session, &Heartbeat::RegisterObserver, lateObserver);
            const Strings expected = model.firstPending ? Strings{} : Strings{model.heartbeat ? "hb 1" : "hb 0"};
            EXPECT_EQ(TakeEvents(lateObserver), expected) << "late registration";
            what = "late observer";
        }
        else if (step > 300 && !model.stopped)
        {
            model.SetHeartbeat(false);
            model.stopped = true;
            ExternCall(MessagePriority::Normal, session, &Heartbeat::StopHeartbeat);
            what = "stop heartbeat";
        }

        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        ASSERT_EQ(HubCalls(), model.calls);
        // Heartbeat notices are not awaited and travel at another priority than the awaited token
        // notices: each kind keeps its own order, not their interleaving.
        const auto heartbeatOnly = [](const Strings& events, bool heartbeat)
        {
            Strings out;
            for (const std::string& event : events)
                if ((event.rfind("hb", 0) == 0) == heartbeat)
                    out.push_back(event);
            return out;
        };
        const Strings events = TakeEvents(observer);
        ASSERT_EQ(heartbeatOnly(events, true), heartbeatOnly(model.events, true));
        ASSERT_EQ(heartbeatOnly(events, false), heartbeatOnly(model.events, false));
        if (lateObserver)
            ASSERT_EQ(TakeEvents(lateObserver), heartbeatOnly(model.events, true));
        ASSERT_EQ(Status(), model.heartbeat);
        ASSERT_EQ(SessionToken(), model.sessionToken);
        std::optional<ManualClock::Timer> current;
        for (const ManualClock::Timer& timer : clock->Pending(Kind::Renewal))
            if (timer.generation == model.generation)
                current = timer;
        const bool renewalCurrent = model.renewalGeneration && *model.renewalGeneration == model.generation;
        ASSERT_EQ(current.has_value(), renewalCurrent);
        if (current)
        {
            ASSERT_EQ(current->delayMs, model.renewalDelay);
            ASSERT_EQ(current->priority, MessagePriority::High);
        }
    }
    EXPECT_EQ(Terminations(), Strings{});
}
