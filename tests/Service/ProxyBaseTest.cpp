// ProxyBase against the test hub's TestService (a real ServiceBase) in the hub's own actor system, with a
// recording session actor on the client side.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "Actors/ActorStoppedException.h"
#include "Actors/ActorSystem.h"
#include "Platform/Termination.h"
#include "ServiceDoubles.h"
#include "TestHub.h"
#include "TestSupport/LogCapture.h"

using namespace ServiceTest;
using TestHub::TestScript;

namespace
{
constexpr int64_t LONG_MS = 60000;

class ProxyBaseTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        client.Destroy(30);
        hub.Stop();
        ResetTerminationRequest();
    }

    // A proxy of the hub's TestService with the recording session as heartbeat and token provider.
    ActorRef StartProxy(bool withSession = true, uint32_t requestLimit = Throttler::UNLIMITED_REQUESTS)
    {
        if (withSession)
            session = client.CreateActorOf("Session", [this] { return new RecordingSession(log, ""); });
        ActorRef service = hub.GetTestService();
        ActorRef provider = session;
        proxy = client.CreateActorOf("EchoProxy", [service, provider, requestLimit]
                                     { return new EchoProxy(service, provider, provider, requestLimit); });
        return proxy;
    }

    std::string Call(const std::string& payload, int64_t timeoutMs = LONG_MS,
                     MessagePriority priority = MessagePriority::Normal)
    {
        return Outcome([&] { return ExternCall(priority, proxy, &EchoApi::Echo, payload, timeoutMs); });
    }

    std::future<std::string> Start(const std::string& payload, int64_t timeoutMs = LONG_MS)
    {
        auto call = std::make_shared<std::future<std::string>>(
            ExternAsync(MessagePriority::Normal, proxy, &EchoApi::Echo, payload, timeoutMs));
        return std::async(std::launch::deferred, [call] { return Outcome([&] { return call->get(); }); });
    }

    // Waits until the hub holds `n` withheld requests.
    void AwaitWithheld(int n)
    {
        ASSERT_TRUE(WaitUntil([&] { return hub.GetWithheldCount() >= n; }));
        ASSERT_EQ(hub.GetWithheldCount(), n);
    }

    TestHub::Hub hub;
    ActorSystem client;
    std::shared_ptr<SessionLog> log = std::make_shared<SessionLog>();
    ActorRef session;
    ActorRef proxy;
};

TestScript Code(std::optional<int> code, std::string text = "x")
{
    TestScript script;
    script.code = code;
    script.errorText = std::move(text);
    return script;
}

TestScript Version(uint8_t major, uint8_t minor)
{
    TestScript script;
    script.version = ExecutableVersion::SemVer(major, minor, 1);
    return script;
}
} // namespace

TEST_F(ProxyBaseTest, ScriptedAnswersBecomeResultsOrTheirExceptions)
{
    struct Case
    {
        std::string name;
        TestScript script;
        std::string expected;
    };
    TestScript named;
    named.senderName = "actor.tcp://10.255.255.1:8910/Stranger";
    TestScript withheld;
    withheld.withhold = true;
    const std::vector<Case> cases = {
        {"success echoes", TestScript(), "ok: ping"},
        {"code 0", Code(0), "Unknown: x"},
        {"code 1 drops the text", Code(1), "InternalError: Proxy error"},
        {"code 2", Code(2), "Io: x"},
        {"code 3 fixed text", Code(3), "InvalidKey: Invalid key."},
        {"code 4", Code(4), "InvalidArgument: x"},
        {"code 5 keeps the response", Code(5), "InvalidStateWithError: x (response 5)"},
        {"code 6", Code(6), "Unauthorized: x"},
        {"code 7", Code(7), "Epoch: x"},
        {"code 8", Code(8, "bye"), "TerminateClient: bye"},
        {"unknown code 42", Code(42), "Unknown: x"},
        {"no code at all", Code(std::nullopt), "Unknown: x"},
        {"older server minor", Version(3, 6), "ClientVersion: Incompatible client version."},
        {"older server major", Version(2, 9), "ClientVersion: Incompatible client version."},
        {"same major.minor, any patch", Version(3, 7), "ok: ping"},
        {"newer server", Version(4, 0), "ok: ping"},
        {"reply with a sender name", named, "ok: ping"},
        {"withheld", withheld, "Timeout: EchoProxy: Call to the Nimbrel Volmarks service timed out."},
    };
    StartProxy();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        hub.Script(c.script);
        EXPECT_EQ(Call("ping", c.script.withhold ? 50 : LONG_MS), c.expected);
    }
    // Code 8 asked the host to end the process with the hub's text; nothing was signalled.
    EXPECT_TRUE(IsTerminationRequested());
    EXPECT_EQ(GetTerminationReason(), "bye");
}

TEST_F(ProxyBaseTest, RequestsCarryIdsVersionTokenPriorityAndTimeout)
{
    StartProxy();
    ASSERT_EQ(Call("a", 30000), "ok: a");
    ASSERT_EQ(Call("b", 1234, MessagePriority::High), "ok: b");
    hub.SetToken("t-1", Principal("alice"));
    ExternCall(MessagePriority::Normal, session, &SessionControl::SetToken, std::string("t-1"));
    // The token travels as a message of its own; calls set up after it arrived carry it.
    ASSERT_TRUE(WaitUntil([&] { return ExternCall(MessagePriority::Normal, proxy, &EchoApi::Token) == "t-1"; }));
    ASSERT_EQ(Call("c"), "ok: c");
    ASSERT_EQ(hub.GetReceived().back().token, "t-1");

    const auto received = hub.GetReceived();
    ASSERT_GE(received.size(), 3u);
    EXPECT_EQ(received[0].requestId & 0xffffffffu, 0u) << "the first id has 0 in its low 32 bits";
    for (size_t i = 1; i < received.size(); ++i)
        EXPECT_EQ(received[i].requestId, received[0].requestId + i);
    // A proxy with a token provider writes field 6 before it knows a token.
    EXPECT_TRUE(received[0].hasToken);
    EXPECT_EQ(received[0].token, "");
    EXPECT_FALSE(received[0].hasPriority) << "priority 0 is not written";
    EXPECT_TRUE(received[1].hasPriority);
    EXPECT_EQ(received[1].priority, 5);
    EXPECT_EQ(received[0].timeoutMs, 30000u);
    EXPECT_EQ(received[1].timeoutMs, 1234u);
    EXPECT_EQ(received.back().principal, "alice") << "the service resolved the new token";
    EXPECT_EQ(log->Events().at(0), "RegisterObserver");
    EXPECT_EQ(log->Events().at(1), "RegisterForSessionTokenChange");
    EXPECT_EQ(log->Events().at(2), "GetSessionToken");
}

TEST_F(ProxyBaseTest, WithoutTokenProviderNoTokenIsWritten)
{
    StartProxy(false);
    ASSERT_EQ(Call("a"), "ok: a");
    EXPECT_FALSE(hub.GetReceived().at(0).hasToken);
}

TEST_F(ProxyBaseTest, LateReplyIsDroppedAndTheProxyGoesOn)
{
    LogCapture logs("EchoProxy", LogLevel::Info);
    StartProxy();
    TestScript withheld;
    withheld.withhold = true;
    hub.Script(withheld);
    // The call times out only once the hub holds its request, so that the reply comes after the time-out.
    auto late = Start("late", LONG_MS);
    ASSERT_TRUE(WaitUntil([&] { return hub.GetWithheldCount() == 1; }));
    ExternCall(MessagePriority::Normal, proxy, &EchoApi::LimitTimeouts, int64_t(0));
    EXPECT_EQ(late.get(), "Timeout: EchoProxy: Call to the Nimbrel Volmarks service timed out.");
    // The limit holds for later calls too: lift it again.
    ExternCall(MessagePriority::Normal, proxy, &EchoApi::LimitTimeouts, int64_t(3600000));
    EXPECT_EQ(hub.ReleaseWithheld(), 1);
    // The late reply reaches the proxy after its call ended; the next call is answered normally.
    WaitUntil([&] { return logs.Contains(" with an invalid id "); });
    EXPECT_TRUE(logs.Contains("Response received by " + hub.GetTestService()->GetName() + " with an invalid id "))
        << logs.All();
    EXPECT_EQ(Call("next"), "ok: next");
}

TEST_F(ProxyBaseTest, TimeoutLimitShortensPendingCalls)
{
    StartProxy();
    TestScript withheld;
    withheld.withhold = true;
    hub.Script(withheld);
    auto pending = Start("slow", LONG_MS);
    AwaitWithheld(1);
    ExternCall(MessagePriority::Normal, proxy, &EchoApi::LimitTimeouts, int64_t(0));
    EXPECT_EQ(pending.get(), "Timeout: EchoProxy: Call to the Nimbrel Volmarks service timed out.");
}

TEST_F(ProxyBaseTest, ACallTimedOutInTheThrottlerIsNeverSent)
{
    StartProxy(true, 1);
    TestScript withheld;
    withheld.withhold = true;
    hub.Script(withheld);
    auto first = Start("first", LONG_MS);
    AwaitWithheld(1);
    // The second call waits behind the first in the throttler and times out there.
    EXPECT_EQ(Call("second", 20), "Timeout: EchoProxy: Call to the Nimbrel Volmarks service timed out.");
    EXPECT_EQ(hub.ReleaseWithheld(), 1);
    EXPECT_EQ(first.get(), "ok: first");
    EXPECT_EQ(Call("third"), "ok: third");
    const auto received = hub.GetReceived();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].payload, "first");
    EXPECT_EQ(received[1].payload, "third");
}

TEST_F(ProxyBaseTest, HeartbeatLossFailsPendingCallsAndRefusesNewOnes)
{
    StartProxy();
    TestScript withheld;
    withheld.withhold = true;
    for (int i = 0; i < 3; ++i)
        hub.Script(withheld);
    std::vector<std::future<std::string>> pending;
    for (int i = 0; i < 3; ++i)
        pending.push_back(Start("p" + std::to_string(i)));
    AwaitWithheld(3);
    ExternCall(MessagePriority::Normal, session, &SessionControl::SetConnected, false);
    const std::string lost = "Transport: Failed to establish connection to the Nimbrel Volmarks service.";
    for (auto& call : pending)
        EXPECT_EQ(call.get(), lost);
    // While lost, a call fails at once and sends nothing.
    EXPECT_EQ(Call("refused"), lost);
    EXPECT_EQ(hub.GetReceived().size(), 3u);
    ExternCall(MessagePriority::Normal, session, &SessionControl::SetConnected, true);
    ASSERT_TRUE(WaitUntil([&] { return ExternCall(MessagePriority::Normal, proxy, &EchoApi::Connected); }));
    EXPECT_EQ(Call("again"), "ok: again");
}

TEST_F(ProxyBaseTest, StopFailsPendingCallsAfterDeregistering)
{
    StartProxy();
    TestScript withheld;
    withheld.withhold = true;
    hub.Script(withheld);
    hub.Script(withheld);
    auto a = Start("a");
    auto b = Start("b");
    AwaitWithheld(2);
    client.StopActor(proxy, 30);
    EXPECT_EQ(a.get().rfind("ActorStopped: ", 0), 0u);
    EXPECT_EQ(b.get().rfind("ActorStopped: ", 0), 0u);
    const auto events = log->Events();
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[events.size() - 2], "DeregisterForSessionTokenChange");
    EXPECT_EQ(events[events.size() - 1], "DeregisterObserver");
}

TEST_F(ProxyBaseTest, FailedDeregistrationsAreLoggedAndTheStopCompletes)
{
    LogCapture logs("EchoProxy", LogLevel::Warning);
    StartProxy();
    ASSERT_EQ(Call("a"), "ok: a");
    ExternCall(MessagePriority::Normal, session, &SessionControl::FailDeregistrations);
    client.StopActor(proxy, 30);
    EXPECT_TRUE(logs.Contains("Failed to deregister the session token observer: ")) << logs.All();
    EXPECT_TRUE(logs.Contains("Failed to deregister the hearbeat observer: ")) << logs.All();
}
