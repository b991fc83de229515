// ServiceBase through the test hub's TestServices: requests built by hand (versions, tokens, time-outs)
// from a recording client actor, and the responses the services sent back.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

#include "Actors/ActorSystem.h"
#include "ServiceDoubles.h"
#include "TestHub.h"

using namespace ServiceTest;
using TestHub::TestScript;

namespace
{
struct Request
{
    Request(ExecutableVersion::SemVer version_ = ExecutableVersion::current.GetSemVer(),
            std::optional<std::string> token_ = std::nullopt, uint64_t timeoutMs_ = 0)
        : version(version_), token(std::move(token_)), timeoutMs(timeoutMs_)
    {
    }
    ExecutableVersion::SemVer version;
    std::optional<std::string> token;
    uint64_t timeoutMs;
};

class ServiceBaseTest : public ::testing::Test
{
protected:
    ServiceBaseTest()
    {
        ks2 = hub.AddTestService("Ks2", KeyStackV2, true);
        ks1 = hub.AddTestService("Ks1", KeyStackV1, true);
        plain = hub.AddTestService("Plain", KeyStackV1, false);
        clientRef = client.CreateActorOf("Client", [this] { return new RecordingClient(inbox); });
    }
    void TearDown() override
    {
        client.Destroy(30);
        hub.Stop();
    }

    void Send(const ActorRef& service, const Request& r)
    {
        auto request = std::make_shared<RequestMessage>();
        ServiceBaseProto::RequestMsg& proto = request->Proto();
        proto.set_requestid(++nextId);
        proto.set_versionmajor(r.version.major);
        proto.set_versionminor(r.version.minor);
        proto.set_versionpatch(r.version.patch);
        if (r.token)
            proto.set_sessiontoken(*r.token);
        if (r.timeoutMs)
            proto.set_timeoutms(r.timeoutMs);
        proto.MutableExtension(HubTest::TestRequestMsg::testRequest)->set_payload("p");
        ExternCall(MessagePriority::Normal, clientRef, &ClientControl::Send, service, request);
    }

    // Sends one request and returns "<code> <text>" of its response (and checks the id it answers).
    std::string Exchange(const ActorRef& service, const Request& r)
    {
        Send(service, r);
        ResponseMessage* response = inbox->WaitFor(++expected);
        if (!response)
            return "no response";
        EXPECT_EQ(response->Proto().requestid(), nextId);
        EXPECT_FALSE(response->GetSender()) << "replies carry no sender";
        last = response;
        return std::to_string(response->Proto().error().code()) + " " + response->Proto().error().message();
    }

    TestHub::Hub hub;
    ActorSystem client;
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    ActorRef ks2, ks1, plain, clientRef;
    uint64_t nextId = 100;
    size_t expected = 0;
    ResponseMessage* last = nullptr;
};

TestScript Throwing(TestScript::Throw kind, std::string text)
{
    TestScript script;
    script.throwing = kind;
    script.errorText = std::move(text);
    return script;
}

ExecutableVersion::SemVer V(uint8_t major, uint8_t minor, uint32_t patch)
{
    return ExecutableVersion::SemVer(major, minor, patch);
}
} // namespace

TEST_F(ServiceBaseTest, VersionsTokensAndHandlerFailuresSelectTheCode)
{
    hub.SetToken("known", Principal("alice"));
    struct Case
    {
        std::string name;
        ActorRef service;
        Request request;
        std::optional<TestScript> script;
        std::string expected;
    };
    using T = TestScript::Throw;
    const std::string incompatible = "5 The client is incompatible with this Volmark";
    const std::vector<Case> cases = {
        {"ks2 refuses 2.0.3613", ks2, {V(2, 0, 3613)}, {}, incompatible},
        {"ks2 serves 2.0.3614", ks2, {V(2, 0, 3614)}, {}, "1000 "},
        {"ks3 refuses 3.0.5893", hub.GetTestService(), {V(3, 0, 5893)}, {}, incompatible},
        {"ks3 serves 3.0.5894", hub.GetTestService(), {V(3, 0, 5894)}, {}, "1000 "},
        {"ks1 serves any version", ks1, {V(0, 1, 0)}, {}, "1000 "},
        {"empty token without session service", plain, {V(3, 7, 1), std::string()}, {}, "1000 "},
        {"token without session service",
         plain,
         {V(3, 7, 1), std::string("t")},
         {},
         "6 Invalid session: unexpected token"},
        {"known token", hub.GetTestService(), {V(3, 7, 1), std::string("known")}, {}, "1000 "},
        {"unknown token",
         hub.GetTestService(),
         {V(3, 7, 1), std::string("other")},
         {},
         "6 Invalid session: unknown token"},
        {"handler IoException", ks1, {}, Throwing(T::Io, "disk"), "2 disk"},
        {"handler InvalidStateException", ks1, {}, Throwing(T::State, "st"), "5 st"},
        {"handler InvalidArgumentException", ks1, {}, Throwing(T::Argument, "arg"), "4 arg"},
        {"handler UnauthorizedException", ks1, {}, Throwing(T::Unauthorized, "who"), "6 who"},
        {"terminate, client 2.3.4587", ks1, {V(2, 3, 4587)}, Throwing(T::Terminate, "end"), ""},
        {"terminate, client 2.3.4588", ks1, {V(2, 3, 4588)}, Throwing(T::Terminate, "end"), ""},
        {"handler other exception", ks1, {}, Throwing(T::Other, "odd"), "1 odd"},
        {"handler throws a string", ks1, {}, Throwing(T::String, "str"), "1 str"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.script)
            hub.Script(*c.script, c.service);
        const std::string outcome = Exchange(c.service, c.request);
        if (c.name.rfind("terminate", 0) == 0)
        {
            // The full text of the exception is sent; the code depends on whether the client knows code 8.
            const std::string code = c.request.version >= V(2, 3, 4588) ? "8 " : "5 ";
            EXPECT_EQ(outcome.rfind(code, 0), 0u) << outcome;
            EXPECT_NE(outcome.find("end"), std::string::npos) << outcome;
        }
        else
        {
            EXPECT_EQ(outcome, c.expected);
        }
    }
    EXPECT_EQ(hub.GetReceived().back().principal, "alice");
}

TEST_F(ServiceBaseTest, OldClientsOfKeyStack1GetTheirOwnVersionMimicked)
{
    const ExecutableVersion::SemVer& own = ExecutableVersion::current.GetSemVer();
    struct Case
    {
        ExecutableVersion::SemVer client;
        uint32_t major, minor;
    };
    for (const Case& c : {Case{V(1, 26, 9), 1, 26}, Case{V(1, 27, 0), own.major, own.minor}})
    {
        SCOPED_TRACE(to_string(c.client));
        hub.Script(Throwing(TestScript::Throw::Io, "disk"), ks1);
        ASSERT_EQ(Exchange(ks1, {c.client}), "2 disk");
        EXPECT_EQ(last->Proto().versionmajor(), c.major);
        EXPECT_EQ(last->Proto().versionminor(), c.minor);
        EXPECT_EQ(last->Proto().versionpatch(), own.patch);
        EXPECT_FALSE(last->Proto().has_priority());
    }
    // A key stack 3 service never mimics.
    ASSERT_EQ(Exchange(hub.GetTestService(), {V(3, 0, 5893)}).substr(0, 2), "5 ");
    EXPECT_EQ(last->Proto().versionmajor(), own.major);
}

TEST_F(ServiceBaseTest, EnforcedAuthenticationRefusesRequestsWithoutToken)
{
    hub.SetAuthSettings({true, std::nullopt});
    EXPECT_EQ(Exchange(ks1, {V(2, 3, 0), std::string()}), "6 Invalid session: missing token");
    EXPECT_EQ(Exchange(ks1, {V(2, 2, 9), std::string()}),
              "5 Please upgrade your client to the latest version. Download it from https://www.nimbrel.com/download");
    // Waived by the second flag.
    TestHub::Hub waived;
    waived.SetAuthSettings({true, true});
    EXPECT_EQ(Exchange(waived.GetTestService(), {V(3, 7, 1)}), "1000 ");
    EXPECT_TRUE(waived.GetReceived().back().authSupported);
    waived.Stop();
}

TEST_F(ServiceBaseTest, AFailingSessionLookupIsAnsweredWithCode1)
{
    hub.SetLookupFailure("session store down");
    EXPECT_EQ(Exchange(hub.GetTestService(), {V(3, 7, 1), std::string("known")}), "1 session store down");
}

TEST_F(ServiceBaseTest, TimeoutOfTheContextDefaultsTo60Seconds)
{
    ASSERT_EQ(Exchange(ks1, {}), "1000 ");
    ASSERT_EQ(Exchange(ks1, {V(3, 7, 1), std::nullopt, 1234}), "1000 ");
    const auto received = hub.GetReceived(ks1);
    EXPECT_EQ(received.at(0).contextTimeoutMs, 60000);
    EXPECT_EQ(received.at(1).contextTimeoutMs, 1234);
}

TEST_F(ServiceBaseTest, ExtraVersionChecksRefuseAndDeregister)
{
    const Handle handle = ExternCall(
        MessagePriority::Normal, ks1, &ExtraVersionCheckControl::RegisterExtraVersionCheck,
        std::function<void(ExecutableVersion::SemVer)>(
            [](ExecutableVersion::SemVer version)
            {
                if (version.major < 3)
                    VELOR_THROW(ClientVersionException(ExecutableVersion::current.GetSemVer(), version, "too old"));
            }));
    EXPECT_EQ(Exchange(ks1, {V(2, 9, 0)}), "5 too old");
    EXPECT_EQ(Exchange(ks1, {V(3, 0, 0)}), "1000 ");
    ExternCall(MessagePriority::Normal, ks1, &ExtraVersionCheckControl::DeregisterExtraVersionCheck, handle);
    EXPECT_EQ(Exchange(ks1, {V(2, 9, 0)}), "1000 ");
    try
    {
        ExternCall(MessagePriority::Normal, ks1, &ExtraVersionCheckControl::DeregisterExtraVersionCheck, handle);
        ADD_FAILURE() << "a freed handle was accepted";
    }
    catch (const InvalidArgumentException& e)
    {
        EXPECT_NE(std::string(e.what()).find("Non existing handle: 0"), std::string::npos) << e.what();
    }
}

TEST_F(ServiceBaseTest, StopWaitsForTheActiveRequestAndRefusesTheOneStillInItsSessionCheck)
{
    hub.SetToken("known", Principal("alice"));
    hub.HoldLookups(true);
    ActorRef service = hub.GetTestService();
    // B is suspended in its session check (its lookup is held first) ...
    Send(service, {V(3, 7, 1), std::string("known")});
    const uint64_t idB = nextId;
    ASSERT_TRUE(WaitUntil([&] { return hub.GetHeldLookups() == 1; }));
    // ... A is active in the handler, which awaits a lookup of its own.
    TestScript inHandler;
    inHandler.lookupToken = "known";
    hub.Script(inHandler);
    Send(service, {V(3, 7, 1), std::string()});
    const uint64_t idA = nextId;
    ASSERT_TRUE(WaitUntil([&] { return hub.GetHeldLookups() == 2; }));

    auto stop = std::async(std::launch::async, [&] { hub.GetSystem().StopActor(service, 30); });
    ASSERT_TRUE(WaitUntil([&] { return service->GetState() == ActorState::STOPPING; }));
    // Released in order: B meets a stopping service, then A ends and lets the stop complete.
    hub.HoldLookups(false);
    ResponseMessage* first = inbox->WaitFor(1);
    ResponseMessage* second = inbox->WaitFor(2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Proto().requestid(), idB);
    EXPECT_EQ(first->Proto().error().code(), 5);
    EXPECT_EQ(first->Proto().error().message(), "The service is stopping");
    EXPECT_EQ(second->Proto().requestid(), idA);
    EXPECT_EQ(second->Proto().error().code(), 1000);
    stop.get();
    EXPECT_TRUE(hub.GetSystem().WaitActorToStop(service, 30));
}
