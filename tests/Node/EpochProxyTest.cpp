// The epoch proxy against the test hub's "EpochService" over TLS on 127.0.0.1: the epoch manager's
// handshake through it, the result codes and the error handler, missing values, and every way a call
// can end.

#include <gtest/gtest.h>

#include <mutex>

#include "CoordinationClient.h"
#include "Node/Epoch.pb.h"
#include "Node/EpochManager.h"
#include "Node/EpochProxy.h"
#include "TestSupport/HexBytes.h"
#include "TestSupport/TempDir.h"

using namespace TestHub;

namespace
{
// The texts the proxy's error handler was called with; `throwing` makes it raise its own error.
struct HandlerLog
{
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<std::string> calls;
    bool throwing = false;
};

class EpochProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(c.WaitConnected());
        ActorRef remote = c.HubService("EpochService");
        ActorRef session = c.session;
        std::shared_ptr<HandlerLog> log = handlerLog;
        proxy = c.client.CreateActorOf("RemoteEpochService",
                                       [=]
                                       {
                                           return new EpochProxy(remote, session, session,
                                                                 [log](const std::string& text)
                                                                 {
                                                                     std::lock_guard<std::mutex> lock(log->mutex);
                                                                     log->calls.push_back(text);
                                                                     if (log->throwing)
                                                                         VELOR_THROW(IoException("recorded"));
                                                                 });
                                       });
    }
    uint64_t Connect(uint32_t node, uint64_t epoch)
    {
        return ExternCall(MessagePriority::Normal, proxy, &EpochBase::ConnectEpoch, NodeId(node), epoch);
    }
    uint64_t Report(uint32_t node, uint64_t epoch, uint64_t connection)
    {
        return ExternCall(MessagePriority::Normal, proxy, &EpochBase::ReportEpoch, NodeId(node), epoch, connection);
    }
    std::function<std::string()> ConnectCall()
    {
        return [this] { return Connect(7, 5) > 0 ? std::string("connected") : std::string("connection 0"); };
    }
    EpochRequestMsg Request(size_t index)
    {
        const std::vector<CoordinationRequest> received = GetReceivedAt(service);
        EpochRequestMsg request;
        EXPECT_LT(index, received.size());
        if (index < received.size())
            EXPECT_TRUE(request.ParseFromString(received[index].payload));
        return request;
    }

    CoordinationClient c;
    ActorRef service = c.hub.GetCoordination().epoch;
    std::shared_ptr<HandlerLog> handlerLog = std::make_shared<HandlerLog>();
    ActorRef proxy;
};

CoordinationScript Result(int code)
{
    CoordinationScript script;
    script.resultCode = code;
    return script;
}

std::string Response(std::optional<uint64_t> epoch, std::optional<uint64_t> connection)
{
    EpochResponseMsg response;
    response.set_resultcode(EpochResponseMsg_ResultCode_OK);
    if (epoch)
        response.set_epoch(*epoch);
    if (connection)
        response.set_connectionid(*connection);
    return response.SerializeAsString();
}

TEST_F(EpochProxyTest, HandshakesOfTheEpochManagerRunThroughTheHub)
{
    TempDir folder("velor-epoch-proxy");
    std::vector<std::string> failures;
    EpochManager manager(EpochManagerParams{folder.Path().string(), NodeId(7), proxy,
                                            [&](const std::string& text) { failures.push_back(text); }});
    manager.Handshake();
    manager.Handshake();
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(manager.LoadEpoch(), std::make_pair(uint64_t(2), true));

    // Golden bytes of the first pair; ConnectEpoch never sets the connection, ReportEpoch sets all four.
    EXPECT_EQ(ToHex(GetReceivedAt(service)[0].payload), "08 01 10 07 18 00");
    const EpochRequestMsg report = Request(1);
    EXPECT_EQ(report.operationtype(), EpochRequestMsg_OperationType_REPORT_EPOCH);
    EXPECT_EQ(report.epoch(), 1u);
    EXPECT_TRUE(report.has_connectionid());
    EXPECT_EQ(report.connectionid(), manager.GetCurrentConnection() - 1);
    EXPECT_FALSE(Request(2).has_connectionid());
    EXPECT_EQ(Request(3).epoch(), 2u);
    for (const CoordinationRequest& request : GetReceivedAt(service))
        EXPECT_EQ(request.token, CLIENT_SESSION_TOKEN);
}

TEST_F(EpochProxyTest, ResultCodesAndMissingValues)
{
    struct Case
    {
        std::string name;
        CoordinationScript script;
        bool report; // ReportEpoch (else ConnectEpoch)
        std::string expected;
        int handlerCalls;
    };
    const std::vector<Case> cases = {
        {"out of connection", Result(1), false, "ReportEpoch: NodeId: 7 Error code: 1", 1},
        {"out of date", Result(2), true, "ReportEpoch: NodeId: 7 Error code: 2", 1},
        {"no payload", NoPayload(), false, "InternalError: Internal error.", 0},
        {"connect answer with an epoch but no connection", Payload(Response(5, std::nullopt)), false,
         "InternalError: Internal error.", 0},
        {"report answer with a connection but no epoch", Payload(Response(std::nullopt, 9)), true,
         "InternalError: Internal error.", 0},
        {"report answer epoch 0", Payload(Response(0, std::nullopt)), true, "ok: 0", 0},
        {"connect answer connection 0", Payload(Response(std::nullopt, 0)), false, "ok: 0", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptService(service, c.script);
        const size_t before = handlerLog->Calls().size();
        EXPECT_EQ(Describe([&] { return std::to_string(c.report ? Report(7, 6, 9) : Connect(7, 5)); }), c.expected);
        const std::vector<std::string> calls = handlerLog->Calls();
        ASSERT_EQ(calls.size(), before + c.handlerCalls);
        if (c.handlerCalls)
            EXPECT_EQ(calls.back(), "Epoch failure.");
    }

    // The code and node id travel with the error.
    ScriptService(service, Result(2));
    try
    {
        Connect(7, 5);
        ADD_FAILURE() << "no error";
    }
    catch (const ReportEpochExtendedException& e)
    {
        EXPECT_EQ(e.GetErrorCode(), 2u);
        EXPECT_EQ(e.GetNodeId(), 7u);
    }

    // A handler that throws replaces the proxy's error; the proxy goes on serving.
    handlerLog->throwing = true;
    ScriptService(service, Result(1));
    EXPECT_EQ(Describe([&] { return std::to_string(Connect(7, 5)); }), "Io: recorded");
    EXPECT_EQ(Describe(ConnectCall()), "ok: connected");

    // An empty handler fails the call with std::bad_function_call.
    ExternCall(MessagePriority::Normal, proxy, &EpochProxyControl::SetErrorHandler, EpochErrorHandler());
    ScriptService(service, Result(2));
    EXPECT_EQ(Describe(ConnectCall()), "bad_function_call");
    EXPECT_EQ(Describe(ConnectCall()), "ok: connected");
}

TEST_F(EpochProxyTest, EnvelopeAnswers)
{
    std::vector<ScriptedCase> cases = EnvelopeCases("ok: connected");
    cases.push_back({"success", CoordinationScript(), "ok: connected"});
    RunScriptedCases(service, cases, ConnectCall());
}

TEST_F(EpochProxyTest, StallHeartbeatDropAndStop)
{
    CheckStall(proxy, service, "RemoteEpochService", ConnectCall());
    CheckHeartbeatDropAndStop(
        c.client, proxy, service, [this](bool alive) { c.SetConnected(alive); }, ConnectCall());
}
} // namespace
