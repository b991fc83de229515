// The atomic counter proxy against the test hub's "AtomicCounter" over TLS on 127.0.0.1: the operations on
// the wire, the refused local operations, every way a call can end, and the node identity drawing its
// index through it.

#include <gtest/gtest.h>

#include "CoordinationClient.h"
#include "Node/AtomicCounterProxy.h"
#include "Node/Node.h"
#include "TestSupport/HexBytes.h"
#include "TestSupport/TempDir.h"

using namespace TestHub;

namespace
{
class AtomicCounterProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(c.WaitConnected());
        ActorRef remote = c.HubService("AtomicCounter");
        ActorRef session = c.session;
        proxy = c.client.CreateActorOf("RemoteAtomicCounter",
                                       [=] { return new AtomicCounterProxy(remote, session, session); });
    }
    int64_t Increment(const std::string& name, int64_t delta)
    {
        return ExternCall(MessagePriority::Normal, proxy, &AtomicCounterBase::Increment, name, delta);
    }
    int64_t Exchange(const std::string& name, int64_t value)
    {
        return ExternCall(MessagePriority::Normal, proxy, &AtomicCounterBase::Exchange, name, value);
    }
    std::function<std::string()> ExchangeCall(const std::string& name, int64_t value)
    {
        return [this, name, value] { return std::to_string(Exchange(name, value)); };
    }

    CoordinationClient c;
    ActorRef service = c.hub.GetCoordination().atomicCounter;
    ActorRef proxy;
};

TEST_F(AtomicCounterProxyTest, OperationsReachTheHubUnchanged)
{
    EXPECT_EQ(Increment("NodeIndex", 1), 1);
    EXPECT_EQ(Increment("NodeIndex", 1), 2);
    // The hub answers the value before an exchange and after an increment; the proxy passes both on.
    EXPECT_EQ(Exchange("NodeIndex", 10), 2);
    EXPECT_EQ(Increment("NodeIndex", -3), 7);
    EXPECT_EQ(Increment("", 0), 0);
    EXPECT_EQ(Exchange("wide", INT64_MIN), 0);
    EXPECT_EQ(Exchange("wide", 0), INT64_MIN);

    const std::vector<CoordinationRequest> received = GetReceivedAt(service);
    ASSERT_EQ(received.size(), 7u);
    EXPECT_EQ(ToHex(received[0].payload), ToHex(HexBytes("08 02 12 09") + "NodeIndex" + HexBytes("18 01")));
    for (const CoordinationRequest& request : received)
        EXPECT_EQ(request.token, CLIENT_SESSION_TOKEN);
    CounterRequestMsg empty;
    ASSERT_TRUE(empty.ParseFromString(received[4].payload));
    EXPECT_TRUE(empty.has_countername());
    EXPECT_EQ(empty.countername(), "");
    EXPECT_EQ(empty.value(), 0);
}

TEST_F(AtomicCounterProxyTest, LocalOperationsAreRefusedWithoutSending)
{
    for (bool connected : {true, false})
    {
        SCOPED_TRACE(connected ? "connected" : "disconnected");
        c.SetConnected(connected);
        EXPECT_EQ(Describe(
                      [&]
                      {
                          return std::to_string(ExternCall(MessagePriority::Normal, proxy,
                                                           &AtomicCounterBase::ClampToMin, "x", int64_t(1)));
                      }),
                  "NotImplemented: ClampToMin is not implemented for AtomicCounterProxy");
        EXPECT_EQ(Describe(
                      [&]
                      {
                          ExternCall(MessagePriority::Normal, proxy, &AtomicCounterBase::SetNodeIdReservedCount,
                                     int64_t(4));
                          return std::string();
                      }),
                  "NotImplemented: SetNodeIdReservedCount is not supported for AtomicCounterProxy");
    }
    EXPECT_TRUE(GetReceivedAt(service).empty());
}

TEST_F(AtomicCounterProxyTest, ScriptedAnswers)
{
    Exchange("x", 5);
    std::vector<ScriptedCase> cases = EnvelopeCases("ok: 5");
    // A success without the counter's value must not read as 0: the node identity would take index 0.
    cases.push_back({"success without payload", NoPayload(), "InvalidState: Invalid server response!"});
    cases.push_back({"success", CoordinationScript(), "ok: 5"});
    RunScriptedCases(service, cases, ExchangeCall("x", 5));
}

TEST(AtomicCounterReader, PayloadWithoutValueIsRefused)
{
    // A partial parse delivers a payload without its value; it is refused like a missing payload.
    ServiceBaseProto::ResponseMsg response;
    EXPECT_THROW(ReadCounterValue(response), InvalidStateException);
    response.MutableExtension(CounterResponseMsg::counterResponse);
    EXPECT_THROW(ReadCounterValue(response), InvalidStateException);
    response.MutableExtension(CounterResponseMsg::counterResponse)->set_value(-9);
    EXPECT_EQ(ReadCounterValue(response), -9);
}

TEST_F(AtomicCounterProxyTest, StallHeartbeatDropAndStop)
{
    CheckStall(proxy, service, "RemoteAtomicCounter", ExchangeCall("x", 1));
    CheckHeartbeatDropAndStop(
        c.client, proxy, service, [this](bool alive) { c.SetConnected(alive); }, ExchangeCall("x", 1));
}

TEST_F(AtomicCounterProxyTest, NodeTakesItsIndexFromTheHubCounter)
{
    Exchange("NodeIndex", 41);
    TempDir folder("velor-node-counter");
    NodeParams params;
    params.rootFolder = folder.Path().string();
    params.atomicCounter = proxy;
    params.machineId = "machine";
    {
        Node node(params);
        EXPECT_EQ(node.GetNodeInfo().nodeIndex.value, 42u);
    }
    // A hub that answers without the value gives the node no index, and the node asks again next time.
    ScriptService(service, NoPayload());
    params.startPolicy = NodeResourcePolicy::CreateNew;
    Node fresh(params);
    EXPECT_THROW(fresh.GetNodeInfo(), InvalidStateException);
    EXPECT_EQ(fresh.GetNodeInfo().nodeIndex.value, 43u);
}
} // namespace
