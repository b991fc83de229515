// Framed TLS connections on 127.0.0.1: our client against our listener and against openssl's server, our
// listener against openssl's client, and the byte-level fault front (stalls, short headers, drops,
// oversize and malformed frames, idle peers), teardown during a write and racing disconnects.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Actors/TcpTransport/ConnectionHttpProxy.h"
#include "Actors/TcpTransport/InvalidMessagesStats.h"
#include "Actors/TcpTransport/TcpConnection.h"
#include "Actors/TcpTransport/TcpConnectionFactories.h"
#include "Actors/TcpTransport/TcpListenConnection.h"
#include "Actors/TcpTransport/TcpMessageCompressor.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "Common/Utils/Singleton.h"
#include "ConnectionHarness.h"
#include "FaultFront.h"
#include "OpensslPeer.h"
#include "TestSupport/LogCapture.h"

using namespace ConnectionTest;

namespace
{

// Our listener with TLS: every accepted connection is adopted by a recorder that echoes frames back.
class EchoServer
{
public:
    explicit EchoServer(IoThread& io, std::shared_ptr<TLSContext> tls = ServerContext()) : m_io(io), m_tls(tls)
    {
        m_listener = std::make_shared<TcpListenConnection>(
            &io.io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0), m_factory,
            AcceptedConnectionFactory(&CreateTcpConnection), "Test");
        m_listener->OnAccept = Delegate<void(std::shared_ptr<TcpConnectionBase>)>(
            [this](std::shared_ptr<TcpConnectionBase> connection)
            {
                auto recorder = std::make_shared<Recorder>();
                recorder->Attach(*connection, true, true);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_accepted.emplace_back(connection, recorder);
                }
                connection->SetAccepted(Config(), m_tls);
            });
        m_listener->Listen();
    }
    ~EchoServer()
    {
        std::promise<void> stopped;
        m_listener->AsyncStop([&stopped] { stopped.set_value(); });
        stopped.get_future().wait();
        m_io.Run(
            [this]
            {
                for (auto& [connection, recorder] : m_accepted)
                {
                    connection->SetHandlers(TcpConnectionHandlers());
                    connection->Disconnect();
                }
                m_accepted.clear();
                return 0;
            });
    }
    uint16_t Port() const { return m_listener->GetEndpoint().port(); }
    std::pair<std::shared_ptr<TcpConnectionBase>, std::shared_ptr<Recorder>> Accepted(size_t i)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_accepted.at(i);
    }

private:
    IoThread& m_io;
    std::shared_ptr<TLSContext> m_tls;
    TcpActorMessageFactory m_factory;
    std::shared_ptr<TcpListenConnection> m_listener;
    std::mutex m_mutex;
    std::vector<std::pair<std::shared_ptr<TcpConnectionBase>, std::shared_ptr<Recorder>>> m_accepted;
};

class TcpConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterEnvelopeTypes(); }
    void TearDown() override
    {
        // Connections are let go on the I/O thread, as the host does.
        io.Run(
            [this]
            {
                for (auto& c : connections)
                {
                    c->SetHandlers(TcpConnectionHandlers());
                    c->Disconnect();
                }
                connections.clear();
                return 0;
            });
    }

    std::shared_ptr<TcpConnectionBase> Client(uint16_t port, std::shared_ptr<TLSContext> tls,
                                              std::shared_ptr<Recorder> recorder,
                                              std::shared_ptr<TcpTransportConfig> config = Config(),
                                              const std::string& name = "")
    {
        auto connection = CreateClientTcpConnection(&io.io, Loopback(port, name), std::nullopt, factory, std::move(tls),
                                                    std::move(config));
        recorder->Attach(*connection);
        connections.push_back(connection);
        return connection;
    }

    static bool Connected(const Recorder::Events& e) { return e.connects == 1; }
    static bool Gone(const Recorder::Events& e) { return e.disconnects >= 1; }

    IoThread io;
    TcpActorMessageFactory factory;
    std::vector<std::shared_ptr<TcpConnectionBase>> connections;
};

TEST_F(TcpConnectionTest, FramesTravelBothWaysOverTlsWithCountersAndTexts)
{
    EchoServer server(io);
    auto recorder = std::make_shared<Recorder>();
    auto client =
        Client(server.Port(), ClientContext(), recorder, Config(), "hub.example.test:" + std::to_string(server.Port()));
    EXPECT_EQ(client->ToString(), " ? hub.example.test:" + std::to_string(server.Port()));
    client->BeginConnect(std::nullopt);
    ASSERT_TRUE(recorder->WaitFor(Connected));
    EXPECT_TRUE(client->IsConnected());
    EXPECT_EQ(client->GetOrigin(), TcpConnectionOrigin::Local);

    // One frame at a time, as a host sends: the next after onMessageSent.
    const std::vector<std::string> bodies = {"a", std::string(70000, 'b'),
                                             std::string(TcpMessage::MAX_BODY_LENGTH, 'c')};
    uint64_t wireBytes = 0;
    for (size_t i = 0; i < bodies.size(); ++i)
    {
        auto frame = MakeFrame(bodies[i]);
        wireBytes += frame->HeaderLength() + frame->bodyLength;
        client->BeginSendMessage(std::move(frame));
        ASSERT_TRUE(recorder->WaitFor([i](const Recorder::Events& e) { return e.sent == int(i + 1); }));
    }
    ASSERT_TRUE(recorder->WaitFor([&](const Recorder::Events& e) { return e.received.size() == bodies.size(); }));
    recorder->Read(
        [&](const Recorder::Events& e)
        {
            for (size_t i = 0; i < bodies.size(); ++i)
            {
                EXPECT_EQ(BodyOf(*e.received[i]), bodies[i]);
                EXPECT_EQ(static_cast<TcpActorMessage&>(*e.received[i]).actorName, "/Echo");
                EXPECT_EQ(static_cast<TcpActorMessage&>(*e.received[i]).senderName, "Client");
            }
            // The largest body is read into one buffer of exactly its size.
            EXPECT_EQ(e.received[2]->bodyBuffer->Size(), TcpMessage::MAX_BODY_LENGTH);
            return 0;
        });

    const TcpConnectionInfo info = client->GetInfo();
    EXPECT_EQ(info.state, TcpConnectionState::Connected);
    EXPECT_EQ(info.messagesSent, 3u);
    EXPECT_EQ(info.messagesReceived, 3u);
    EXPECT_EQ(info.bytesSent, wireBytes);
    EXPECT_EQ(info.bytesReceived, wireBytes);
    EXPECT_EQ(client->ToString(), "127.0.0.1:" + std::to_string(info.localEndpoint.port()) +
                                      " -> hub.example.test:" + std::to_string(server.Port()));
    auto [accepted, serverRecorder] = server.Accepted(0);
    EXPECT_EQ(accepted->GetOrigin(), TcpConnectionOrigin::Remote);
    EXPECT_EQ(accepted->ToString(), "127.0.0.1:" + std::to_string(server.Port()) +
                                        " <- 127.0.0.1:" + std::to_string(info.localEndpoint.port()));
    EXPECT_EQ(serverRecorder->Read([](const Recorder::Events& e) { return e.connects; }), 1);

    // The peer leaves: one onDisconnect, and the closed connection can connect again.
    accepted->Disconnect();
    ASSERT_TRUE(recorder->WaitFor(Gone));
    ASSERT_TRUE(recorder->WaitFor([&](const Recorder::Events&)
                                  { return client->GetState() == TcpConnectionState::Initialized; }));
    client->BeginConnect(std::nullopt);
    ASSERT_TRUE(recorder->WaitFor([](const Recorder::Events& e) { return e.connects == 2; }));
    EXPECT_EQ(recorder->Read([](const Recorder::Events& e) { return e.disconnects; }), 1);
}

struct TlsCase
{
    const char* name;
    std::string leaf; // server certificate ("" for none)
    std::vector<std::string> serverOptions;
    std::string expectedName; // the name the client checks
    bool connects;
};

TEST_F(TcpConnectionTest, ClientHandshakeAgainstOpensslServer)
{
    const std::vector<TlsCase> cases = {
        {"TLS 1.2, right CA and name", "hub", {"-tls1_2"}, "hub.example.test", true},
        {"certificate of another CA", "wrongCa", {"-tls1_2"}, "hub.example.test", false},
        {"certificate of another name", "cnOnly", {"-tls1_2"}, "hub.example.test", false},
        {"TLS 1.3 only", "hub", {"-tls1_3"}, "hub.example.test", false},
        {"no certificate", "", {"-tls1_2", "-cipher", "aNULL:@SECLEVEL=0"}, "hub.example.test", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string chain = c.leaf.empty() ? "" : Certificates().File(c.leaf + "-chain.pem");
        const std::string key = c.leaf.empty() ? "" : Certificates().File(c.leaf + ".key");
        OpensslServer server(chain, key, c.serverOptions);
        LogCapture log("Tcp.Connection", LogLevel::Debug);
        auto recorder = std::make_shared<Recorder>();
        auto client = Client(server.Port(), ClientContext(c.expectedName), recorder);
        client->BeginConnect(std::nullopt);
        if (c.connects)
        {
            ASSERT_TRUE(recorder->WaitFor(Connected));
            EXPECT_TRUE(client->IsConnected());
        }
        else
        {
            ASSERT_TRUE(recorder->WaitFor(Gone));
            EXPECT_EQ(recorder->Read([](const Recorder::Events& e) { return e.connects; }), 0);
            EXPECT_TRUE(log.Contains("TLS client handshake failed for  -> 127.0.0.1:")) << log.All();
        }
    }
}

TEST_F(TcpConnectionTest, ListenerServesOpensslClientOnlyTls12WithTheHubCertificate)
{
    EchoServer server(io);
    const std::string ca = Certificates().File("ca.pem");
    const ClientRun good =
        RunOpensslClient(server.Port(), "-tls1_2 -CAfile " + ca + " -verify_return_error -servername hub.example.test");
    EXPECT_EQ(good.status, 0) << good.output;
    EXPECT_NE(good.output.find("Verify return code: 0 (ok)"), std::string::npos) << good.output;
    const ClientRun tls13 = RunOpensslClient(server.Port(), "-tls1_3 -CAfile " + ca);
    EXPECT_NE(tls13.status, 0) << tls13.output;
    // The accepted connection reported onConnect only after its handshake succeeded.
    auto [first, firstRecorder] = server.Accepted(0);
    ASSERT_TRUE(firstRecorder->WaitFor([](const Recorder::Events& e) { return e.connects == 1; }));
    auto [second, secondRecorder] = server.Accepted(1);
    ASSERT_TRUE(secondRecorder->WaitFor(Gone));
    EXPECT_EQ(secondRecorder->Read([](const Recorder::Events& e) { return e.connects; }), 0);
}

TEST_F(TcpConnectionTest, RefusedAndTimedOutConnectsReportOneDisconnect)
{
    LogCapture log("Tcp.Connection", LogLevel::Debug);
    FaultFront front(Certificates().File("hub-chain.pem"), Certificates().File("hub.key"));

    // Refused: nothing listens on a port that was just closed.
    uint16_t closedPort;
    {
        FaultFront gone("", "");
        closedPort = gone.Port();
    }
    auto refused = std::make_shared<Recorder>();
    Client(closedPort, ClientContext(), refused)->BeginConnect(std::nullopt);
    ASSERT_TRUE(refused->WaitFor(Gone));
    EXPECT_TRUE(log.Contains("TCP Connection failed for ")) << log.All();

    // Reset right after the accept: the handshake fails.
    front.SetScript({FaultFront::Action::Refuse});
    auto reset = std::make_shared<Recorder>();
    Client(front.Port(), ClientContext(), reset)->BeginConnect(std::nullopt);
    ASSERT_TRUE(reset->WaitFor(Gone));

    // Stalled handshake (ClientHello unanswered): the connect time-out covers TLS too.
    front.SetScript({FaultFront::Action::Stall});
    auto stalled = std::make_shared<Recorder>();
    auto connection = Client(front.Port(), ClientContext(), stalled, Config(std::chrono::milliseconds(300)));
    connection->BeginConnect(std::nullopt);
    ASSERT_TRUE(stalled->WaitFor(Gone));
    EXPECT_TRUE(log.Contains("Failed to connect to 127.0.0.1:" + std::to_string(front.Port()) + ": timeout"))
        << log.All();
    // A second Disconnect (and the late handshake failure) change nothing.
    connection->Disconnect();
    for (const auto& r : {refused, reset, stalled})
        EXPECT_EQ(r->Read([](const Recorder::Events& e) { return std::make_pair(e.connects, e.disconnects); }),
                  std::make_pair(0, 1));
}

struct FaultCase
{
    const char* name;
    std::vector<std::string> sends;
    size_t dropAfter;
    std::atomic<uint64_t> InvalidMessagesStats::*counter; // null: no rejection counted
    uint64_t bytesReceived;                               // counted by the client before it disconnects
};

TEST_F(TcpConnectionTest, MalformedAndCutFramesAreCountedDroppedAndTheHostCanReconnect)
{
    FaultFront front(Certificates().File("hub-chain.pem"), Certificates().File("hub.key"));
    const std::string good = FaultFront::Frame(11, 8, 3, "", "abc");
    const std::vector<FaultCase> cases = {
        {"short header", {good}, 5, nullptr, 0},
        {"drop mid-frame", {good, good}, 11 + 6, nullptr, 11},
        {"oversize body",
         {FaultFront::Frame(11, 8, 0x2800001, "", "")},
         SIZE_MAX,
         &InvalidMessagesStats::bodyTooLong,
         0},
        {"header length 7", {FaultFront::Frame(11, 7, 1, "", "x")}, SIZE_MAX, &InvalidMessagesStats::headerTooShort, 0},
        {"option running past its area",
         {FaultFront::Frame(11, 16, 1, std::string("\x01\x00\x00\x09xyzw", 8), "x")},
         SIZE_MAX,
         &InvalidMessagesStats::invalidOptHeader,
         8},
        {"option 3 cut short",
         {FaultFront::Frame(11, 12, 1, std::string("\x03\x01\x00\x00", 4), "x")},
         SIZE_MAX,
         &InvalidMessagesStats::invalidHeaderLength,
         8},
    };
    auto& stats = Singleton<InvalidMessagesStats>::Instance();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FaultFront::Script script;
        script.sends = c.sends;
        script.dropAfter = c.dropAfter;
        front.SetScript(script);
        const uint64_t before = c.counter ? (stats.*c.counter).load() : 0;
        auto recorder = std::make_shared<Recorder>();
        auto connection = Client(front.Port(), ClientContext(), recorder);
        connection->BeginConnect(std::nullopt);
        ASSERT_TRUE(recorder->WaitFor(Gone));
        EXPECT_EQ(recorder->Read([](const Recorder::Events& e) { return e.connects; }), 1);
        if (c.counter)
            EXPECT_EQ((stats.*c.counter).load(), before + 1);
        // Disconnect does not reset the counters; the last GetInfo after the close still has them.
        ASSERT_TRUE(recorder->WaitFor([&](const Recorder::Events&)
                                      { return connection->GetState() == TcpConnectionState::Initialized; }));
        EXPECT_EQ(connection->GetInfo().bytesReceived, c.bytesReceived);
        const size_t whole = recorder->Read([](const Recorder::Events& e) { return e.received.size(); });
        EXPECT_EQ(whole, c.bytesReceived == 11 ? 1u : 0u);

        // The same connection object connects again to a sound peer.
        front.SetScript({FaultFront::Action::Serve, {good}});
        connection->BeginConnect(std::nullopt);
        ASSERT_TRUE(recorder->WaitFor([](const Recorder::Events& e) { return e.connects == 2; }));
        ASSERT_TRUE(recorder->WaitFor([whole](const Recorder::Events& e) { return e.received.size() == whole + 1; }));
    }
}

TEST_F(TcpConnectionTest, BadUncompressedLengthIsDeliveredThenRefusedByTheCompressorAndTheConnectionStays)
{
    FaultFront front(Certificates().File("hub-chain.pem"), Certificates().File("hub.key"));
    const std::string option3 = std::string("\x03\x01\x02\x80\x00\x01\x00\x00", 8); // 0x2800001
    front.SetScript({FaultFront::Action::Serve,
                     {FaultFront::Frame(11, 16, 4, option3, "junk"), FaultFront::Frame(11, 8, 2, "", "ok")}});
    auto recorder = std::make_shared<Recorder>();
    auto connection = Client(front.Port(), ClientContext(), recorder);
    connection->BeginConnect(std::nullopt);
    ASSERT_TRUE(recorder->WaitFor([](const Recorder::Events& e) { return e.received.size() == 2; }));
    TcpMessageCompressor compressor(std::make_unique<Lz4Compressor>(1), true);
    recorder->Read(
        [&](Recorder::Events& e)
        {
            EXPECT_EQ(e.received[0]->uncompressedLength, 0x2800001u);
            EXPECT_FALSE(compressor.DecompressMessage(e.received[0].get()));
            EXPECT_EQ(BodyOf(*e.received[1]), "ok");
            return 0;
        });
    EXPECT_TRUE(connection->IsConnected());
}

TEST_F(TcpConnectionTest, AnIdlePeerIsDroppedAfterTheInactivityTimeout)
{
    LogCapture log("Tcp.Connection", LogLevel::Trace);
    FaultFront front(Certificates().File("hub-chain.pem"), Certificates().File("hub.key"));
    front.SetScript({FaultFront::Action::Serve, {}});
    auto recorder = std::make_shared<Recorder>();
    auto connection = Client(front.Port(), ClientContext(), recorder,
                             Config(std::chrono::seconds(20), std::chrono::milliseconds(200)));
    connection->BeginConnect(std::nullopt);
    ASSERT_TRUE(recorder->WaitFor(Connected));
    ASSERT_TRUE(recorder->WaitFor(Gone));
    io.Run([] { return 0; }); // the timer's handler logs after the disconnect it made
    EXPECT_TRUE(log.Contains(" disconnected due to inactivity")) << log.All();
}

// A frame whose write has started may have reached the peer: teardown does not hand it back (a host would
// send it again and the hub would run the request twice). A frame still waiting for the strand is handed
// back.
TEST_F(TcpConnectionTest, TeardownDuringAWriteHandsBackOnlyFramesNotYetWritten)
{
    FaultFront front(Certificates().File("hub-chain.pem"), Certificates().File("hub.key"));
    front.SetScript({FaultFront::Action::Serve, {}}); // reads nothing after the handshake
    auto recorder = std::make_shared<Recorder>();
    auto connection = Client(front.Port(), ClientContext(), recorder);
    connection->BeginConnect(std::nullopt);
    ASSERT_TRUE(recorder->WaitFor(Connected));

    // On the I/O thread the write starts inside BeginSendMessage; 16 MiB cannot all fit the socket buffers.
    io.Run(
        [&]
        {
            connection->BeginSendMessage(MakeFrame(std::string(16 << 20, 'w')));
            connection->Disconnect();
            return 0;
        });
    ASSERT_TRUE(recorder->WaitFor(Gone));
    ASSERT_TRUE(recorder->WaitFor([&](const Recorder::Events&)
                                  { return connection->GetState() == TcpConnectionState::Initialized; }));
    io.Run([] { return 0; }); // the aborted write's completion has run
    recorder->Read(
        [](const Recorder::Events& e)
        {
            EXPECT_TRUE(e.handedBack.empty());
            EXPECT_EQ(e.sent, 0);
            EXPECT_EQ(e.disconnects, 1);
            return 0;
        });

    // Not yet written: the I/O thread is busy when the frame is given, and the teardown comes first.
    auto second = std::make_shared<Recorder>();
    auto other = Client(front.Port(), ClientContext(), second);
    other->BeginConnect(std::nullopt);
    ASSERT_TRUE(second->WaitFor(Connected));
    std::promise<void> release;
    std::promise<void> holding;
    boost::asio::post(io.io,
                      [&]
                      {
                          holding.set_value();
                          release.get_future().wait();
                      });
    holding.get_future().wait();
    other->BeginSendMessage(MakeFrame("queued"));
    other->Disconnect();
    release.set_value();
    ASSERT_TRUE(second->WaitFor(Gone));
    second->Read(
        [](const Recorder::Events& e)
        {
            EXPECT_EQ(e.handedBack.size(), 1u);
            if (!e.handedBack.empty())
                EXPECT_EQ(BodyOf(*e.handedBack[0]), "queued");
            return 0;
        });
}

TEST_F(TcpConnectionTest, SendingOnAConnectionThatIsNotConnectedHandsTheFrameBack)
{
    auto idle = std::make_shared<Recorder>();
    auto initialized = Client(1, ClientContext(), idle);
    initialized->BeginSendMessage(MakeFrame("x"));
    EXPECT_EQ(idle->Read([](const Recorder::Events& e) { return std::make_pair(e.handedBack.size(), e.disconnects); }),
              std::make_pair(size_t(1), 0));

    FaultFront front(Certificates().File("hub-chain.pem"), Certificates().File("hub.key"));
    front.SetScript({FaultFront::Action::Stall});
    auto connecting = std::make_shared<Recorder>();
    auto attempt = Client(front.Port(), ClientContext(), connecting);
    attempt->BeginConnect(std::nullopt);
    ASSERT_TRUE(front.WaitAccepted(1));
    attempt->BeginSendMessage(MakeFrame("y"));
    ASSERT_TRUE(connecting->WaitFor(Gone));
    EXPECT_EQ(connecting->Read([](const Recorder::Events& e) { return e.handedBack.size(); }), 1u);
}

TEST_F(TcpConnectionTest, RacingDisconnectsReportOneDisconnect)
{
    EchoServer server(io);
    for (int round = 0; round < 30; ++round)
    {
        SCOPED_TRACE(round);
        auto recorder = std::make_shared<Recorder>();
        auto connection = Client(server.Port(), ClientContext(), recorder, Config(std::chrono::seconds(20)));
        connection->BeginConnect(std::nullopt);
        ASSERT_TRUE(recorder->WaitFor(Connected));
        std::atomic<bool> go{false};
        std::vector<std::thread> racers;
        for (int t = 0; t < 4; ++t)
            racers.emplace_back(
                [&]
                {
                    while (!go.load())
                    {
                    }
                    connection->Disconnect();
                });
        boost::asio::post(io.io, [&] { connection->Disconnect(); });
        go = true;
        for (auto& r : racers)
            r.join();
        ASSERT_TRUE(recorder->WaitFor(Gone));
        io.Run([] { return 0; });
        EXPECT_EQ(recorder->Read([](const Recorder::Events& e) { return e.disconnects; }), 1);
    }
}

TEST_F(TcpConnectionTest, BuildersMakeTheRightClassUnstartedAndSelfReferencing)
{
    auto client = CreateClientTcpConnection(&io.io, Loopback(1), std::nullopt, factory, nullptr, Config());
    EXPECT_NE(dynamic_cast<TcpConnection*>(client.get()), nullptr);
    EXPECT_EQ(client->GetState(), TcpConnectionState::Initialized);
    EXPECT_EQ(client->GetOrigin(), TcpConnectionOrigin::None);
    EXPECT_EQ(client->ToString(), " ? 127.0.0.1:1");
    auto tunnel = CreateClientTcpConnection(&io.io, Loopback(1), TcpProxyConfig("http://127.0.0.1:3128", ""), factory,
                                            nullptr, Config());
    EXPECT_NE(dynamic_cast<ConnectionHttpProxy<TcpConnection>*>(tunnel.get()), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<TcpConnectionCommon>(tunnel)->shared_from_this(), tunnel);
    std::weak_ptr<TcpConnectionBase> watch = client;
    client.reset();
    EXPECT_TRUE(watch.expired());
}

} // namespace
