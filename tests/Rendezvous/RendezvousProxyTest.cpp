// The rendezvous proxy against the test hub's "RendezvousService" over TLS on 127.0.0.1, reached as the
// daemon reaches it (actor.tcp://<host>:<port>/RendezvousService, no session): lookups and the reading of
// answers, registration and the registration loop, recycling of the service host, and every way a call
// can end.

#include <gtest/gtest.h>

#include <algorithm>

#include "CoordinationClient.h"
#include "Rendezvous/RendezvousHelper.h"
#include "Rendezvous/RendezvousProxyActor.h"
#include "Rendezvous/RendezvousService/RendezvousMessages.pb.h"
#include "Settings/Settings.h"
#include "TestSupport/LogCapture.h"

using namespace TestHub;

namespace
{
// Test access to the proxy's loop state.
class RendezvousProbe
{
public:
    virtual ~RendezvousProbe() = default;
    virtual uint32_t ScheduledRenewals() = 0;
    virtual bool LoopAlive() = 0;
    virtual int64_t RetryMs() = 0;
};

class ProbedRendezvousProxy : public CallableActor<RendezvousProxyActor, RendezvousProbe>
{
public:
    using CallableActor::CallableActor;
    // Responses go to the proxy; queries (the probe's too) to the interfaces.
    void OnReceive(std::unique_ptr<Message> message) override { RendezvousProxyActor::OnReceive(std::move(message)); }
    uint32_t ScheduledRenewals() override { return GetScheduledRenewals(); }
    bool LoopAlive() override { return HasRegistrationLoop(); }
    int64_t RetryMs() override { return GetRetryInterval().count(); }
};

RegistrationInfo MakeRegistration(const std::string& host, uint8_t seed)
{
    RegistrationInfo info;
    for (size_t i = 0; i < info.nodeInfo.nodeUuid.size(); ++i)
        info.nodeInfo.nodeUuid.data[i] = static_cast<uint8_t>(seed + i);
    info.nodeInfo.nodeIndex = NodeId(900u + seed);
    info.nodeInfo.hostName = host;
    info.nodeInfo.dataEndpoints = {host + ":8910", "10.0.0." + std::to_string(seed) + ":8910"};
    info.nodeInfo.restEndpoints = {"https://" + host + "/rest"};
    info.nodeInfo.version = ExecutableVersion::SemVer(3, 9, 70000);
    info.volmarkInfo.ssoProvider = "oidc";
    info.volmarkInfo.ssoParams = {{"ClientSecret", "s3cr3t"}, {"Workflow", "pkce"}};
    return info;
}

std::string Text(const RegistrationInfo& info)
{
    if (info.IsEmpty())
        return "empty";
    std::string text = info.nodeInfo.hostName + " #" + std::to_string(info.nodeInfo.nodeIndex.value) + " v" +
                       std::to_string(info.nodeInfo.version.major) + "." + std::to_string(info.nodeInfo.version.minor) +
                       "." + std::to_string(info.nodeInfo.version.patch);
    for (const std::string& e : info.nodeInfo.dataEndpoints)
        text += " d:" + e;
    for (const std::string& e : info.nodeInfo.restEndpoints)
        text += " r:" + e;
    if (!info.volmarkInfo.ssoProvider.empty())
        text += " sso:" + info.volmarkInfo.ssoProvider;
    for (const auto& [key, value] : info.volmarkInfo.ssoParams)
        text += " " + key + "=" + value;
    return text;
}

NodeMsg Node(size_t uuidLength)
{
    NodeMsg node;
    node.set_nodeuuid(std::string(uuidLength, '\x11'));
    node.set_nodeindex(5);
    node.set_hostname("h");
    node.set_versionmajor(3);
    node.set_versionminor(8);
    node.set_versionpatch(12);
    return node;
}

std::string Answer(std::optional<NodeMsg> node, bool withVolmark)
{
    RendezvousResponseMsg answer;
    if (node)
        *answer.mutable_nodeinfo() = *node;
    if (withVolmark)
    {
        answer.mutable_volmarkinfo()->set_ssoprovider("saml");
        (*answer.mutable_volmarkinfo()->mutable_ssoparams())["AppId"] = "app";
    }
    return answer.SerializeAsString();
}

class RendezvousProxyTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(c.WaitConnected()); }

    std::string Address() const { return "127.0.0.1:" + std::to_string(c.hub.GetPort()); }

    // The proxy as the daemon creates it (600000 ms renewals).
    ActorRef CreateDaemonProxy() { return RendezvousHelper::CreateRendezvous(Address(), c.client); }

    // A probed proxy with its own renewal interval.
    ActorRef CreateProbedProxy(std::chrono::milliseconds renewal, const std::string& name = "RendezvousProxy")
    {
        ActorRef remote = c.client.GetActorFor(RendezvousHelper::ServiceUri(Address()));
        return c.client.CreateActorOf(
            name, [=] { return new ProbedRendezvousProxy(remote, std::chrono::milliseconds(30000), renewal); });
    }

    RegistrationInfo Lookup(const ActorRef& proxy, const std::string& name)
    {
        return ExternCall(MessagePriority::Normal, proxy, &RendezvousBase::GetServerInfo, name);
    }
    void Register(const ActorRef& proxy, const std::string& name, const RegistrationInfo& info)
    {
        ExternCall(MessagePriority::Normal, proxy, &RendezvousBase::Register, name, info);
    }
    void Deregister(const ActorRef& proxy, const std::string& name)
    {
        ExternCall(MessagePriority::Normal, proxy, &RendezvousBase::Deregister, name);
    }
    std::function<std::string()> LookupCall(const ActorRef& proxy, const std::string& name)
    {
        return [this, proxy, name] { return Text(Lookup(proxy, name)); };
    }
    std::vector<RendezvousMsg> Received()
    {
        std::vector<RendezvousMsg> messages;
        for (const CoordinationRequest& request : GetReceivedAt(service))
        {
            messages.emplace_back();
            EXPECT_TRUE(messages.back().ParseFromString(request.payload));
            EXPECT_FALSE(request.hasToken);
        }
        return messages;
    }
    size_t RegistrationsReceived()
    {
        size_t count = 0;
        for (const RendezvousMsg& message : Received())
            count += message.requesttype() == RendezvousMsg_RequestType_REGISTER;
        return count;
    }
    template <class R> R Probe(const ActorRef& proxy, R (RendezvousProbe::*method)())
    {
        return ExternCall(MessagePriority::Normal, proxy, method);
    }

    CoordinationClient c;
    ActorRef service = c.hub.GetCoordination().rendezvous;
};

TEST(RendezvousAddress, UrisAndDefaults)
{
    EXPECT_EQ(RendezvousHelper::ServiceUri("discovery.example"), "actor.tcp://discovery.example:443/RendezvousService");
    EXPECT_EQ(RendezvousHelper::ServiceUri("discovery.example:8443"),
              "actor.tcp://discovery.example:8443/RendezvousService");
    EXPECT_EQ(RendezvousServiceActor::GetDefaultAddress(), "rendezvous.nimbrel.com:443");
    BasicSettings settings;
    EXPECT_EQ(RendezvousServiceActor::GetDefaultAddress(settings), "rendezvous.nimbrel.com:443");
    settings.PutSetting("rendezvous.defaultHost", std::string("discovery.internal"));
    EXPECT_EQ(RendezvousServiceActor::GetDefaultAddress(settings), "discovery.internal:443");
}

TEST_F(RendezvousProxyTest, RegisterLookUpDeregister)
{
    LogCapture logs("Rendezvous", LogLevel::Info);
    ActorRef proxy = CreateDaemonProxy();
    EXPECT_TRUE(logs.Contains("Using rendezvous server on address: " + Address())) << logs.All();
    // The actor name is the daemon's one: a second proxy is refused.
    EXPECT_ANY_THROW(CreateDaemonProxy());

    // A deregistration before any registration withdraws the empty name.
    Deregister(proxy, "never-registered");
    RegistrationInfo info = MakeRegistration("node-a", 1);
    info.nodeInfo.hashedMachineId = "AB-CD";
    Register(proxy, "vol-a", info);
    RegistrationInfo expected = info;
    expected.nodeInfo.hashedMachineId.clear(); // never on the wire
    EXPECT_EQ(Lookup(proxy, "vol-a"), expected);
    EXPECT_EQ(Text(Lookup(proxy, "unknown")), "empty");
    // Deregister withdraws the stored name, whatever the caller names.
    Deregister(proxy, "vol-other");
    EXPECT_EQ(Text(Lookup(proxy, "vol-a")), "empty");

    const std::vector<RendezvousMsg> sent = Received();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0].requesttype(), RendezvousMsg_RequestType_DEREGISTER);
    EXPECT_TRUE(sent[0].deregistermsg().has_name());
    EXPECT_EQ(sent[0].deregistermsg().name(), "");
    const RendezvousRegisterMsg& reg = sent[1].registermsg();
    EXPECT_EQ(reg.name(), "vol-a");
    EXPECT_EQ(reg.nodeinfo().nodeuuid().size(), 16u);
    EXPECT_TRUE(reg.nodeinfo().has_versionpatch());
    EXPECT_EQ(sent[4].deregistermsg().name(), "vol-a");
    for (const RendezvousMsg& message : sent)
    {
        // Exactly the payload of its type.
        const int payloads = message.has_querymsg() + message.has_registermsg() + message.has_deregistermsg();
        EXPECT_EQ(payloads, 1);
    }
}

TEST_F(RendezvousProxyTest, RegistrationWithoutSingleSignOnSendsAnEmptyVolmark)
{
    ActorRef proxy = CreateProbedProxy(std::chrono::hours(1));
    RegistrationInfo info = MakeRegistration("node-b", 2);
    info.volmarkInfo = VolmarkInfo();
    Register(proxy, "vol-b", info);
    const RendezvousRegisterMsg reg = Received().at(0).registermsg();
    EXPECT_TRUE(reg.has_volmarkinfo());
    EXPECT_FALSE(reg.volmarkinfo().has_ssoprovider());
    EXPECT_EQ(reg.volmarkinfo().ssoparams_size(), 0);
    EXPECT_EQ(Lookup(proxy, "vol-b"), info);
}

TEST_F(RendezvousProxyTest, ReadingAnswers)
{
    ActorRef proxy = CreateProbedProxy(std::chrono::hours(1));
    NodeMsg wide = Node(16);
    wide.set_versionmajor(257);
    wide.set_versionminor(300);
    NodeMsg noPatch = Node(16);
    noPatch.clear_versionpatch();
    NodeMsg repeated = Node(16);
    repeated.add_dataendpoints("a:1");
    repeated.add_dataendpoints("b:2");
    repeated.add_restendpoints("r");
    std::vector<ScriptedCase> cases = EnvelopeCases("ok: empty", true);
    const std::vector<ScriptedCase> answers = {
        {"no payload", NoPayload(), "ok: empty"},
        {"no node, volmark present", Payload(Answer(std::nullopt, true)), "ok: empty"},
        {"uuid of 15 bytes", Payload(Answer(Node(15), true)), "ok: empty"},
        {"uuid of 17 bytes", Payload(Answer(Node(17), true)), "ok: empty"},
        {"node", Payload(Answer(Node(16), false)), "ok: h #5 v3.8.12"},
        {"node and volmark", Payload(Answer(Node(16), true)), "ok: h #5 v3.8.12 sso:saml AppId=app"},
        {"version above 255 keeps the low 8 bits", Payload(Answer(wide, false)), "ok: h #5 v1.44.12"},
        {"no patch", Payload(Answer(noPatch, false)), "ok: h #5 v3.8.0"},
        {"endpoints in wire order", Payload(Answer(repeated, false)), "ok: h #5 v3.8.12 d:a:1 d:b:2 r:r"},
        // Code 0 counts as success for the discovery service.
        {"code 0", Code(0), "ok: empty"},
    };
    cases.insert(cases.end(), answers.begin(), answers.end());
    RunScriptedCases(service, cases, LookupCall(proxy, "vol"));
    for (const RendezvousMsg& message : Received())
    {
        EXPECT_EQ(message.requesttype(), RendezvousMsg_RequestType_QUERY);
        EXPECT_EQ(message.querymsg().name(), "vol");
    }
}

TEST_F(RendezvousProxyTest, StallHeartbeatDropAndStop)
{
    ActorRef proxy = CreateProbedProxy(std::chrono::hours(1));
    CheckStall(proxy, service, "RendezvousProxy", LookupCall(proxy, "vol"));
    // No session: the daemon tells the proxy itself that the connection is gone (at teardown).
    CheckHeartbeatDropAndStop(
        c.client, proxy, service,
        [&](bool alive) { ExternCall(MessagePriority::Normal, proxy, &HeartbeatObserver::HeartbeatChanged, alive); },
        LookupCall(proxy, "vol"));
}

TEST_F(RendezvousProxyTest, OneRegistrationLoop)
{
    // Long renewals: the loop's timer is scheduled but never fires during the test.
    ActorRef proxy = CreateProbedProxy(std::chrono::hours(1));
    EXPECT_EQ(Probe(proxy, &RendezvousProbe::RetryMs), 30000);
    Register(proxy, "vol", MakeRegistration("a", 1));
    Register(proxy, "vol", MakeRegistration("b", 2));
    EXPECT_EQ(Probe(proxy, &RendezvousProbe::ScheduledRenewals), 1u);
    // Deregister, then Register before the pending step has run: still one loop.
    Deregister(proxy, "vol");
    Register(proxy, "vol", MakeRegistration("c", 3));
    EXPECT_EQ(Probe(proxy, &RendezvousProbe::ScheduledRenewals), 1u);
    EXPECT_TRUE(Probe(proxy, &RendezvousProbe::LoopAlive));
    // An explicit renewal runs one step and leaves the living loop alone.
    ExternCall(MessagePriority::Normal, proxy, &RendezvousProxyControl::RenewRegistration);
    EXPECT_EQ(Probe(proxy, &RendezvousProbe::ScheduledRenewals), 1u);
    EXPECT_EQ(Text(Lookup(proxy, "vol")), Text(MakeRegistration("c", 3)));

    // With nothing registered a renewal ends the loop and schedules nothing.
    LogCapture logs("RendezvousProxy", LogLevel::Warning);
    Deregister(proxy, "vol");
    ExternCall(MessagePriority::Normal, proxy, &RendezvousProxyControl::RenewRegistration);
    EXPECT_TRUE(logs.Contains("Ending the registration loop")) << logs.All();
    EXPECT_FALSE(Probe(proxy, &RendezvousProbe::LoopAlive));
    EXPECT_EQ(Probe(proxy, &RendezvousProbe::ScheduledRenewals), 1u); // the stale step, which will do nothing
    EXPECT_EQ(RegistrationsReceived(), 4u);
}

TEST_F(RendezvousProxyTest, RenewalsSendTheLatestRegistration)
{
    ActorRef proxy = CreateProbedProxy(std::chrono::milliseconds(20));
    EXPECT_EQ(Probe(proxy, &RendezvousProbe::RetryMs), 20);
    Register(proxy, "vol", MakeRegistration("first", 1));
    Register(proxy, "vol", MakeRegistration("second", 2));
    // A renewal of the first data may come before the second Register; none comes after it.
    const auto hosts = [&]
    {
        std::vector<std::string> names;
        for (const RendezvousMsg& message : Received())
            names.push_back(message.registermsg().nodeinfo().hostname());
        return names;
    };
    ASSERT_TRUE(ServiceTest::WaitUntil(
        [&]
        {
            const std::vector<std::string> names = hosts();
            return std::count(names.begin(), names.end(), "second") >= 4;
        }));
    const std::vector<std::string> sent = hosts();
    const auto second = std::find(sent.begin(), sent.end(), "second");
    EXPECT_EQ(std::count(second, sent.end(), "first"), 0);
    // After a deregistration the loop ends at its next step.
    LogCapture logs("RendezvousProxy", LogLevel::Warning);
    Deregister(proxy, "vol");
    ASSERT_TRUE(ServiceTest::WaitUntil([&] { return logs.Contains("Ending the registration loop"); }));
    EXPECT_FALSE(Probe(proxy, &RendezvousProbe::LoopAlive));
}

TEST_F(RendezvousProxyTest, FailedRenewalsRecycleTheServiceHost)
{
    LogCapture logs("RendezvousProxy", LogLevel::Debug);
    ActorRef proxy = CreateProbedProxy(std::chrono::milliseconds(20));
    // The registration itself fails: logged, rethrown, and the loop keeps trying with the stored data.
    ScriptService(service, Code(2, "full"));
    EXPECT_EQ(Describe(
                  [&]
                  {
                      Register(proxy, "vol", MakeRegistration("n", 1));
                      return std::string();
                  }),
              "Io: full");
    EXPECT_TRUE(logs.Contains("Failed to register: full")) << logs.All();
    // Two renewals fail in a row: the host is recycled once, and the count starts again.
    ScriptService(service, Code(2, "one"));
    ScriptService(service, Code(2, "two"));
    ASSERT_TRUE(ServiceTest::WaitUntil([&] { return logs.Contains("Failed registration counter limit exceeded"); }));
    EXPECT_EQ(logs.Count("Failed to renew registration: "), 2u) << logs.All();
    // The recycled reference connects again and renewals succeed, with no further recycle.
    logs.Clear();
    ASSERT_TRUE(ServiceTest::WaitUntil([&] { return logs.Contains("Volmark vol registration renewed."); }));
    EXPECT_EQ(logs.Count("Failed registration counter limit exceeded"), 0u) << logs.All();
    EXPECT_EQ(Text(Lookup(proxy, "vol")), Text(MakeRegistration("n", 1)));
}

TEST_F(RendezvousProxyTest, RecycleServiceMovesToTheSetAddress)
{
    ActorRef proxy = CreateProbedProxy(std::chrono::hours(1));
    Register(proxy, "vol", MakeRegistration("n", 1));
    // Without an address the reference is recycled onto its own URI.
    ExternCall(MessagePriority::Normal, proxy, &RendezvousProxyControl::RecycleService);
    ASSERT_TRUE(ServiceTest::WaitUntil(
        [&] { return Describe(LookupCall(proxy, "vol")) == "ok: " + Text(MakeRegistration("n", 1)); }));
    const std::string moved = "localhost:" + std::to_string(c.hub.GetPort());
    ExternCall(MessagePriority::Normal, proxy, &RendezvousProxyControl::SetAddress,
               RendezvousHelper::ServiceUri(moved));
    // The address takes effect only with the next recycle.
    EXPECT_EQ(c.transport->FindHost(moved), nullptr);
    ExternCall(MessagePriority::Normal, proxy, &RendezvousProxyControl::RecycleService);
    ASSERT_TRUE(ServiceTest::WaitUntil(
        [&] { return Describe(LookupCall(proxy, "vol")) == "ok: " + Text(MakeRegistration("n", 1)); }));
    EXPECT_NE(c.transport->FindHost(moved), nullptr);
    EXPECT_EQ(c.transport->FindHost(Address()), nullptr);
}
} // namespace
