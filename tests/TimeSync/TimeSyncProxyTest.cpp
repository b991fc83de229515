// The time sync proxy against the test hub's "TimeSyncService" over TLS on 127.0.0.1: what a request
// carries, the hub time and round trip it answers, and every way a call can end.

#include <gtest/gtest.h>

#include "Common/Time/TimeUnits.h"
#include "CoordinationClient.h"
#include "Service/TimeSyncService/TimeSync.pb.h"
#include "Service/TimeSyncService/TimeSyncProxy.h"
#include "TestSupport/HexBytes.h"

using namespace TestHub;

namespace
{
class TimeSyncProxyTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(c.WaitConnected()); }

    ActorRef MakeProxy(NodeId node)
    {
        ActorRef remote = c.HubService("TimeSyncService");
        ActorRef session = c.session;
        return c.client.CreateActorOf("TimeSyncProxy",
                                      [=] { return DefaultTimeSyncProxyBuilder(remote, session, session, node); });
    }
    HubTimeInfo GetHubTime(const ActorRef& proxy)
    {
        return ExternCall(MessagePriority::Normal, proxy, &TimeSyncBase::GetHubTime);
    }
    std::function<std::string()> HubTimeCall(const ActorRef& proxy)
    {
        return [this, proxy] { return std::to_string(GetHubTime(proxy).hubTime); };
    }

    CoordinationClient c;
    ActorRef service = c.hub.GetCoordination().timeSync;
};

TEST_F(TimeSyncProxyTest, RequestCarriesNodeAndClientClockAndTheHubTimeComesBackUnchecked)
{
    // The invalid id is sent as it is stored; a hub time long before the client's own is passed on.
    const NodeId invalid(NodeId::GetInvalidId(KeyStackV3));
    ActorRef proxy = MakeProxy(invalid);
    SetFixedHubTime(service, 12345);
    const int64_t before = Time::Micros::SystemNow();
    const HubTimeInfo fixed = GetHubTime(proxy);
    const int64_t after = Time::Micros::SystemNow();
    EXPECT_EQ(fixed.hubTime, 12345);
    EXPECT_GE(fixed.roundTrip, 0);
    EXPECT_LE(fixed.roundTrip, after - before);

    const std::vector<CoordinationRequest> received = GetReceivedAt(service);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].hasToken);
    EXPECT_EQ(received[0].token, CLIENT_SESSION_TOKEN);
    TimeSyncRequestMsg request;
    ASSERT_TRUE(request.ParseFromString(received[0].payload));
    EXPECT_EQ(request.nodeid(), 0xFFFFFFFFu);
    EXPECT_GE(request.clienttime(), before);
    EXPECT_LE(request.clienttime(), after);

    // The hub's own clock: the same machine's, so between the two readings around the call.
    SetFixedHubTime(service, std::nullopt);
    const int64_t start = Time::Micros::SystemNow();
    const HubTimeInfo live = GetHubTime(proxy);
    EXPECT_GE(live.hubTime, start);
    EXPECT_LE(live.hubTime, Time::Micros::SystemNow());
}

TEST_F(TimeSyncProxyTest, ScriptedAnswers)
{
    ActorRef proxy = MakeProxy(NodeId(3));
    SetFixedHubTime(service, 777);
    std::vector<ScriptedCase> cases = EnvelopeCases("ok: 777");
    // A success without its payload is no hub time of 0. (A payload that lacks the time cannot travel: the
    // envelope would be incomplete; the reader's own test covers it.)
    cases.push_back({"success without payload", NoPayload(), "InvalidState: Invalid server response!"});
    TimeSyncResponseMsg zero;
    zero.set_hubtime(0);
    cases.push_back({"hub time 0", Payload(zero.SerializeAsString()), "ok: 0"});
    cases.push_back({"success", CoordinationScript(), "ok: 777"});
    RunScriptedCases(service, cases, HubTimeCall(proxy));
}

TEST_F(TimeSyncProxyTest, StallHeartbeatDropAndStop)
{
    ActorRef proxy = MakeProxy(NodeId(3));
    CheckStall(proxy, service, "TimeSyncProxy", HubTimeCall(proxy));
    CheckHeartbeatDropAndStop(
        c.client, proxy, service, [this](bool alive) { c.SetConnected(alive); }, HubTimeCall(proxy));
}

TEST(TimeSyncMessages, GoldenAndEnvelopeExtension)
{
    RegisterTimeSyncWireMessages();
    TimeSyncRequestMsg request;
    request.set_clienttime(5);
    request.set_nodeid(7);
    EXPECT_EQ(ToHex(request.SerializeAsString()), "08 07 10 05");

    // Extension 207 (tag FA 0C) parses back as the payload, not as an unknown field.
    ServiceBaseProto::ResponseMsg response;
    response.set_requestid(1);
    response.mutable_error()->set_code(ServiceBaseProto::ResponseError_ErrorCode_SUCCESS);
    response.set_versionmajor(3);
    response.set_versionminor(7);
    response.MutableExtension(TimeSyncResponseMsg::timeSyncResponse)->set_hubtime(-2);
    const std::string bytes = response.SerializeAsString();
    EXPECT_NE(bytes.find(HexBytes("FA 0C")), std::string::npos);
    ServiceBaseProto::ResponseMsg parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes));
    EXPECT_EQ(ReadHubTime(parsed), -2);
    EXPECT_TRUE(parsed.unknown_fields().empty());
    // A payload without its time, as a partial parse delivers it, is refused like a missing one.
    ServiceBaseProto::ResponseMsg partial = response;
    partial.MutableExtension(TimeSyncResponseMsg::timeSyncResponse)->clear_hubtime();
    EXPECT_THROW(ReadHubTime(partial), InvalidStateException);
    partial.ClearExtension(TimeSyncResponseMsg::timeSyncResponse);
    EXPECT_THROW(ReadHubTime(partial), InvalidStateException);
}
} // namespace
