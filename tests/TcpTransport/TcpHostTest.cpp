// The remote host over recording connection doubles: path selection and standby reads, the send queue
// with hand-back and lost writes, the one immediate retry by address, the reconnect cycle and its last
// tick, re-resolution in DNS mode, and a frame that does not decompress. Ticks are lowered to 1 ms and
// run one at a time on the test thread (io_context::run_one), so no case depends on timing.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "Actors/TcpTransport/TcpHost.h"
#include "Actors/TcpTransport/TcpMessageCompressor.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "TcpHostDoubles.h"
#include "TestSupport/LogCapture.h"

namespace
{

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

RemoteTcpEndpoint Endpoint(const std::string& address, uint16_t port, const std::string& name = "")
{
    return RemoteTcpEndpoint(name, tcp::endpoint(make_address(address), port));
}

class TcpHostTest : public ::testing::Test
{
protected:
    TcpHostParams Params(int ticks = 3)
    {
        TcpHostParams params{&io,
                             factory,
                             &tls,
                             "",
                             compressor,
                             8910,
                             std::make_shared<TcpTransportConfig>(),
                             [this](const std::string& name, const std::string&)
                             { return std::make_unique<ScriptedProxyResolver>(name, proxyScript); },
                             {},
                             recorder.Factory(),
                             "Test",
                             std::chrono::milliseconds(1),
                             ticks,
                             [this](const std::string& host, uint16_t port)
                             {
                                 resolvedNames.push_back(host + ":" + std::to_string(port));
                                 return dnsAnswer;
                             }};
        return params;
    }

    // A host's connections hold it until its Stop deregisters their handlers, as its owner does; so every
    // case ends by stopping the hosts it made.
    void TearDown() override
    {
        for (const auto& host : m_hosts)
            host->Stop();
    }

    std::shared_ptr<TcpHost> MakeHost(const std::string& name = "hub", int ticks = 3)
    {
        auto host = std::make_shared<TcpHost>(Params(ticks), name);
        m_hosts.push_back(host);
        host->connectedDelegate = Delegate<void(TcpHost*)>([this](TcpHost*) { ++connected; });
        host->disconnectedDelegate = Delegate<void(TcpHost*)>([this](TcpHost*) { ++disconnected; });
        host->messageReceivedDelegate = Delegate<void(const RemoteTcpEndpoint&, std::unique_ptr<TcpMessage>&)>(
            [this](const RemoteTcpEndpoint& from, std::unique_ptr<TcpMessage>& message)
            { received.push_back(from.name + " " + dynamic_cast<TcpActorMessage&>(*message).actorName); });
        return host;
    }

    std::unique_ptr<TcpMessage> Frame(const std::string& actor, int8_t priority = 0)
    {
        return std::make_unique<CountedFrame>(deaths, actor, priority);
    }

    boost::asio::io_context io;
    TcpActorMessageFactory factory;
    RecordingTlsFactory tls;
    ConnectionRecorder recorder;
    std::shared_ptr<ScriptedProxyResolver::Script> proxyScript = std::make_shared<ScriptedProxyResolver::Script>();
    std::shared_ptr<TcpMessageCompressor> compressor;
    std::vector<tcp::endpoint> dnsAnswer;
    std::vector<std::string> resolvedNames;
    std::shared_ptr<int> deaths = std::make_shared<int>(0);
    int connected = 0;
    int disconnected = 0;
    std::vector<std::string> received;

private:
    std::vector<std::shared_ptr<TcpHost>> m_hosts;
};

TEST_F(TcpHostTest, FirstConnectedEntryIsTheActivePathAndStandbyPathsAreReadToo)
{
    auto host = MakeHost();
    host->RegisterEndpoints({Endpoint("10.0.0.1", 8910, "hub.example"), Endpoint("10.0.0.2", 8910, "hub.example")});
    EXPECT_TRUE(recorder.made.empty()) << "a stopped host makes no attempt";
    host->Start();
    ASSERT_EQ(recorder.made.size(), 2u);
    auto a = recorder.Last("10.0.0.1:8910");
    auto b = recorder.Last("10.0.0.2:8910");
    ASSERT_TRUE(a && b) << "a direct connection is named by its address";
    EXPECT_EQ(a->connects, 1);
    std::sort(tls.clientNames.begin(), tls.clientNames.end());
    EXPECT_EQ(tls.clientNames, (std::vector<std::string>{"10.0.0.1:8910", "10.0.0.2:8910"}));

    b->Connect();
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(host->GetActivePath().remoteEndpoint.name, "10.0.0.2:8910");
    a->Connect();
    EXPECT_EQ(connected, 1) << "a second connection is a standby path";
    EXPECT_EQ(host->GetActivePath().remoteEndpoint.name, "10.0.0.2:8910");
    EXPECT_EQ(a->reads, 1);
    EXPECT_EQ(b->reads, 1);

    // Frames read on the standby path reach the delegate as well.
    a->Receive(Frame("/FromA"));
    EXPECT_EQ(received, (std::vector<std::string>{"10.0.0.1:8910 /FromA"}));

    b->Drop();
    EXPECT_EQ(host->GetActivePath().remoteEndpoint.name, "10.0.0.1:8910") << "the standby path takes over";
    EXPECT_FALSE(b->HasHandlers());
    host->BeginSendMessage(Frame("/Svc"));
    EXPECT_EQ(a->sent, (std::vector<std::string>{"/Svc"}));
    EXPECT_EQ(host->GetInfo().connections.size(), 1u);
    host->Stop();
    EXPECT_EQ(disconnected, 1);
}

TEST_F(TcpHostTest, QueuedFramesLeaveByPriorityOneAtATimeAndAHandedBackFrameLeavesFirst)
{
    auto host = MakeHost();
    host->RegisterEndpoints({Endpoint("10.0.0.1", 8910)});
    host->Start();
    auto first = recorder.Last("10.0.0.1:8910");
    host->BeginSendMessage(Frame("/low", -5));
    host->BeginSendMessage(Frame("/normal", 0));
    host->BeginSendMessage(Frame("/high", 10));

    first->writeStarts = false; // the first frame waits in the slot unwritten
    first->Connect();
    ASSERT_EQ(first->sent, (std::vector<std::string>{"/high"})) << "one frame in flight, the high one first";

    // A teardown before the write started hands the frame back; it leaves first on the next path. The
    // loss of the path starts a cycle, which tries the entry again at once.
    first->Drop();
    EXPECT_EQ(*deaths, 0);
    auto second = recorder.Last("10.0.0.1:8910");
    ASSERT_NE(second, first);
    second->Connect();
    for (int i = 0; i < 2; ++i)
        second->CompleteWrite();
    second->CompleteWrite();
    EXPECT_EQ(second->sent, (std::vector<std::string>{"/high", "/normal", "/low"}));
    EXPECT_EQ(*deaths, 3);
}

TEST_F(TcpHostTest, AFrameWhoseWriteStartedIsNotSentAgainOnTheNextPath)
{
    auto host = MakeHost();
    host->RegisterEndpoints({Endpoint("10.0.0.1", 8910), Endpoint("10.0.0.2", 8910)});
    host->Start();
    auto a = recorder.Last("10.0.0.1:8910");
    auto b = recorder.Last("10.0.0.2:8910");
    a->Connect();
    b->Connect();
    host->BeginSendMessage(Frame("/first"));
    host->BeginSendMessage(Frame("/second"));
    ASSERT_EQ(a->sent, (std::vector<std::string>{"/first"}));

    // The path is lost mid-write: the frame may have reached the peer, so it must not go out again.
    a->Drop();
    EXPECT_EQ(b->sent, (std::vector<std::string>{"/second"}));
    b->CompleteWrite();
    EXPECT_EQ(b->sent, (std::vector<std::string>{"/second"}));
}

TEST_F(TcpHostTest, AConnectionByRegisteredNameThroughAProxyIsRetriedOnceByAddress)
{
    proxyScript->proxies["10.0.0.1:8910"] = {"http://192.0.2.7:3128"};
    auto host = MakeHost();
    host->RegisterEndpoints({Endpoint("10.0.0.1", 8910, "hub.example:8910")});
    host->Start();
    auto byName = recorder.Last("hub.example:8910");
    ASSERT_TRUE(byName) << "through a proxy the registered name is the target";
    ASSERT_TRUE(byName->proxy && byName->proxy->GetProxyHost() == "192.0.2.7");

    byName->Drop();
    auto byAddress = recorder.Last("10.0.0.1:8910");
    ASSERT_TRUE(byAddress) << "one retry at once, by address";
    EXPECT_TRUE(byAddress->proxy.has_value());
    EXPECT_EQ(byAddress->connects, 1);

    const size_t made = recorder.made.size();
    byAddress->Drop();
    EXPECT_EQ(recorder.made.size(), made) << "the retry is not retried at once";
    io.restart();
    io.run_one(); // the next tick tries the entry again
    EXPECT_EQ(recorder.made.size(), made + 1);
}

TEST_F(TcpHostTest, TheLastTickWithoutPathDropsTheQueueOnceAndTheNextSendStartsANewCycle)
{
    auto host = MakeHost("hub", 3);
    host->RegisterEndpoints({Endpoint("10.0.0.1", 8910)});
    host->Start();
    host->BeginSendMessage(Frame("/a"));
    host->BeginSendMessage(Frame("/b"));
    // Every attempt fails at once: each tick tries again.
    recorder.Last("10.0.0.1:8910")->Drop();
    io.restart();
    while (io.run_one())
        if (auto last = recorder.made.back(); last->GetState() == TcpConnectionState::Connecting)
            last->Drop();
    EXPECT_EQ(recorder.made.size(), 3u) << "the start and ticks 1 and 2 try; the 3rd gives up";
    EXPECT_EQ(*deaths, 2);
    EXPECT_EQ(disconnected, 1);
    EXPECT_TRUE(host->HasConnections()) << "the endpoints stay";

    host->BeginSendMessage(Frame("/c"));
    EXPECT_EQ(recorder.made.size(), 4u);
    recorder.made.back()->Connect();
    EXPECT_EQ(recorder.made.back()->sent, (std::vector<std::string>{"/c"}));
    EXPECT_EQ(connected, 1);
}

TEST_F(TcpHostTest, ReResolvingKeepsTheConnectionsOfAddressesFoundAgainAndDisconnectsTheOthers)
{
    auto at = [](const char* address) { return tcp::endpoint(make_address(address), 8910); };
    dnsAnswer = {at("10.0.0.1"), at("10.0.0.2"), at("10.0.0.3")};
    auto host = MakeHost("hub.example");
    host->SetResolveByDns(true);
    host->Start();
    EXPECT_EQ(resolvedNames.back(), "hub.example:8910");
    EXPECT_FALSE(recorder.Last("hub.example:8910")) << "the name entry needs a proxy";
    auto one = recorder.Last("10.0.0.1:8910");
    auto two = recorder.Last("10.0.0.2:8910");
    auto three = recorder.Last("10.0.0.3:8910");
    ASSERT_TRUE(one && two && three);
    one->Connect();

    // Losing the only path starts a new cycle, which resolves the name again.
    dnsAnswer = {at("10.0.0.2"), at("10.0.0.4")};
    const size_t resolutions = resolvedNames.size();
    one->Drop();
    EXPECT_EQ(resolvedNames.size(), resolutions + 1);
    EXPECT_EQ(three->disconnects, 1) << "a dropped address's connection is disconnected";
    EXPECT_FALSE(three->handlersAtDisconnect) << "after its handlers were deregistered";
    EXPECT_EQ(two->disconnects, 0) << "an address found again keeps its connection";
    EXPECT_EQ(recorder.To("10.0.0.2:8910").size(), 1u) << "and is not tried a second time";
    EXPECT_EQ(recorder.To("10.0.0.1:8910").size(), 1u) << "an address no longer found is not tried";
    ASSERT_TRUE(recorder.Last("10.0.0.4:8910")) << "a new address is tried";

    two->Connect();
    EXPECT_EQ(host->GetActivePath().remoteEndpoint.name, "10.0.0.2:8910");
    EXPECT_EQ(connected, 2);
}

TEST_F(TcpHostTest, AFrameThatDoesNotDecompressIsDroppedAndLogged)
{
    compressor = std::make_shared<TcpMessageCompressor>(std::make_unique<Lz4Compressor>(1), true);
    auto host = MakeHost();
    host->RegisterEndpoints({Endpoint("10.0.0.1", 8910)});
    host->Start();
    auto a = recorder.Last("10.0.0.1:8910");
    a->Connect();
    LogCapture log("Test.Host");
    auto frame = Frame("/Svc");
    frame->uncompressedLength = 100; // the four body bytes are no LZ4 block of 100 bytes
    a->Receive(std::move(frame));
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(log.Count("Unable to convert the incoming message from 10.0.0.1:8910", LogLevel::Error), 1u);
    EXPECT_EQ(host->GetInfo().connections.size(), 1u) << "the connection stays";
    a->Receive(Frame("/Svc"));
    EXPECT_EQ(received.size(), 1u);
}

TEST(TcpHostText, TheTextFormOfAnEndpoint)
{
    struct Case
    {
        tcp::endpoint address;
        std::string hostName;
        std::string text;
    };
    const std::vector<Case> cases = {
        {tcp::endpoint(make_address("10.1.2.3"), 443), "hub", "10.1.2.3:443"},
        {tcp::endpoint(make_address("::1"), 9000), "hub", "[::1]:9000"},
        {tcp::endpoint(), "hub.example", "hub.example:8910"},
        {tcp::endpoint(), "hub.example:7000", "hub.example:7000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TcpHost::ConstructRemoteEndpoint(c.address, c.hostName, 8910), c.text) << c.text;
}

} // namespace
