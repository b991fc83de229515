// ProxyBase against the test hub over TLS 1.2 on 127.0.0.1: the client's own TcpActorTransport (LZ4 on)
// reaches the hub's listening transport; a recording session actor provides heartbeat and token.

#include <gtest/gtest.h>

#include <future>

#include "Actors/ActorSystem.h"
#include "HubTransport.h"
#include "Platform/Termination.h"
#include "ServiceDoubles.h"
#include "TestHub.h"
#include "TestSupport/LogCapture.h"

using namespace ServiceTest;
using TestHub::TestScript;

namespace
{
constexpr int64_t LONG_MS = 60000;
const std::string TIMED_OUT = "Timeout: EchoProxy: Call to the Nimbrel Volmarks service timed out.";

TestHub::HubOptions Listening()
{
    TestHub::HubOptions options;
    options.listen = true;
    return options;
}

class HubEndToEndTest : public ::testing::Test
{
protected:
    HubEndToEndTest()
    {
        transport = TestHub::MakeClientTransport(&client, hub.GetCaPem(), hub.GetVolmarkId());
        client.RegisterTransport(transport);
        transport->RegisterHost(hub.GetVolmarkId(), {"127.0.0.1:" + std::to_string(hub.GetPort())}, hub.GetVolmarkId());
        session = client.CreateActorOf("Session", [this] { return new RecordingSession(log, ""); });
        ActorRef service = client.GetActorFor(TestHub::HubServiceUri(hub.GetVolmarkId(), "Test"));
        ActorRef provider = session;
        proxy = client.CreateActorOf("EchoProxy",
                                     [service, provider] { return new EchoProxy(service, provider, provider); });
    }
    void SetUp() override { ASSERT_TRUE(TestHub::WaitConnected(*transport, hub.GetVolmarkId())); }
    void TearDown() override
    {
        client.Destroy(30);
        hub.Stop();
        ResetTerminationRequest();
    }

    std::string Call(const std::string& payload, int64_t timeoutMs = LONG_MS)
    {
        return Outcome([&] { return ExternCall(MessagePriority::Normal, proxy, &EchoApi::Echo, payload, timeoutMs); });
    }
    std::future<std::string> Start(const std::string& payload, int64_t timeoutMs = LONG_MS)
    {
        auto call = std::make_shared<std::future<std::string>>(
            ExternAsync(MessagePriority::Normal, proxy, &EchoApi::Echo, payload, timeoutMs));
        return std::async(std::launch::deferred, [call] { return Outcome([&] { return call->get(); }); });
    }

    TestHub::Hub hub{Listening()};
    ActorSystem client;
    std::shared_ptr<TcpActorTransport> transport;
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
} // namespace

TEST_F(HubEndToEndTest, ScriptedAnswersOverTls)
{
    struct Case
    {
        std::string name;
        TestScript script;
        std::string expected;
        int64_t timeoutMs = LONG_MS;
    };
    TestScript older;
    older.version = ExecutableVersion::SemVer(3, 6, 1);
    TestScript newer;
    newer.version = ExecutableVersion::SemVer(4, 0, 0);
    TestScript named;
    named.senderName = "actor.tcp://10.255.255.1:8910/Stranger";
    TestScript withheld;
    withheld.withhold = true;
    TestScript truncated;
    truncated.truncate = true;
    const std::vector<Case> cases = {
        {"success", TestScript(), "ok: ping"},
        {"code 1", Code(1), "InternalError: Proxy error"},
        {"code 2", Code(2), "Io: x"},
        {"code 3", Code(3), "InvalidKey: Invalid key."},
        {"code 4", Code(4), "InvalidArgument: x"},
        {"code 5", Code(5), "InvalidStateWithError: x (response 5)"},
        {"code 6", Code(6), "Unauthorized: x"},
        {"code 7", Code(7), "Epoch: x"},
        {"code 0", Code(0), "Unknown: x"},
        {"code 8", Code(8, "bye"), "TerminateClient: bye"},
        {"older server", older, "ClientVersion: Incompatible client version."},
        {"newer server", newer, "ok: ping"},
        {"reply names a stranger as sender", named, "ok: ping"},
        {"withheld", withheld, TIMED_OUT, 50},
        // A body that does not parse is dropped: the call times out instead of returning an empty payload.
        {"truncated payload under code 1000", truncated, TIMED_OUT, 200},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        hub.Script(c.script);
        EXPECT_EQ(Call("ping", c.timeoutMs), c.expected);
    }
    EXPECT_EQ(GetTerminationReason(), "bye");
    // The stranger's name made no host: only the hub's is known to the client.
    EXPECT_EQ(transport->ListRemoteHosts().size(), 1u);
    // Unknown or missing codes never become a success: such an envelope is incomplete, the hub's serializer
    // refuses it and a receiver would drop it.
    for (std::optional<int> code : {std::optional<int>(42), std::optional<int>()})
    {
        hub.Script(Code(code));
        EXPECT_EQ(Call("ping", 200), TIMED_OUT);
    }
    EXPECT_EQ(Call("after", LONG_MS), "ok: after");
}

TEST_F(HubEndToEndTest, LargeAndCompressiblePayloadsRoundTrip)
{
    const std::string compressible(200000, 'v');
    std::string random(70000, '\0');
    uint32_t state = 12345;
    for (char& c : random)
        c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    EXPECT_EQ(Call(compressible), "ok: " + compressible);
    EXPECT_EQ(Call(random), "ok: " + random);
    EXPECT_GT(transport->GetCompressionInfo().compressedBytesOut, 0u);
}

TEST_F(HubEndToEndTest, LateReplyIsDropped)
{
    LogCapture logs("EchoProxy", LogLevel::Info);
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
    EXPECT_TRUE(WaitUntil([&] { return logs.Contains(" with an invalid id "); })) << logs.All();
    EXPECT_EQ(Call("next"), "ok: next");
}

TEST_F(HubEndToEndTest, HeartbeatLossAndStopEndPendingCalls)
{
    TestScript withheld;
    withheld.withhold = true;
    for (int i = 0; i < 3; ++i)
        hub.Script(withheld);
    auto lostA = Start("a");
    auto lostB = Start("b");
    ASSERT_TRUE(WaitUntil([&] { return hub.GetWithheldCount() == 2; }));
    ExternCall(MessagePriority::Normal, session, &SessionControl::SetConnected, false);
    const std::string lost = "Transport: Failed to establish connection to the Nimbrel Volmarks service.";
    EXPECT_EQ(lostA.get(), lost);
    EXPECT_EQ(lostB.get(), lost);
    ExternCall(MessagePriority::Normal, session, &SessionControl::SetConnected, true);
    ASSERT_TRUE(WaitUntil([&] { return ExternCall(MessagePriority::Normal, proxy, &EchoApi::Connected); }));
    auto stopped = Start("c");
    ASSERT_TRUE(WaitUntil([&] { return hub.GetWithheldCount() == 3; }));
    client.StopActor(proxy, 30);
    EXPECT_EQ(stopped.get().rfind("ActorStopped: ", 0), 0u);
}
