// The actor transport and its references over recording connection doubles: what a received frame turns
// into (delivery through the mailbox, the sender reference only for a registered host, names with a
// scheme or spaces), what a reference sends, the recycle message, and the transport's own operations
// (start and stop, local endpoints, name lookups, actor-name trimming).

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <Poco/URI.h>
#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Actors/Serializers/ProtoBufSerializer.h"
#include "Actors/Serializers/RequestMessage.h"
#include "Actors/TcpTransport/RecycleHostAddressMessage.h"
#include "Actors/TcpTransport/TcpActorRef.h"
#include "Actors/TcpTransport/TcpActorTransport.h"
#include "Actors/TcpTransport/TcpHost.h"
#include "Common/Buffers/MutableBuffer.h"
#include "TcpHostDoubles.h"
#include "TestSupport/LogCapture.h"

namespace
{

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// Records the requests it receives, with their sender's name and the thread that ran it.
struct Inbox
{
    std::mutex mutex;
    std::vector<std::string> senders;
    std::thread::id thread;
    std::promise<void> arrived;
};

class RecordingActor : public Actor
{
public:
    explicit RecordingActor(std::shared_ptr<Inbox> inbox) : m_inbox(std::move(inbox)) {}
    void OnReceive(std::unique_ptr<Message> message) override
    {
        auto* request = dynamic_cast<RequestMessage*>(message.get());
        if (!request)
            return;
        std::lock_guard<std::mutex> lock(m_inbox->mutex);
        auto sender = request->GetSender();
        m_inbox->senders.push_back(sender ? sender->GetName() : "");
        m_inbox->thread = std::this_thread::get_id();
        m_inbox->arrived.set_value();
    }

private:
    std::shared_ptr<Inbox> m_inbox;
};

class TcpActorTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RequestMessage::EnsureRegistered();
        transport = std::make_shared<TcpActorTransport>(
            &system, std::make_unique<MessageConverter>(std::make_shared<ProtoBufSerializer>()),
            std::make_unique<RecordingTlsFactory>(), std::make_unique<TcpActorMessageFactory>(), "", 8910, "actor.tcp",
            std::make_shared<TcpTransportConfig>(),
            [script = proxyScript](const std::string& name, const std::string&)
            { return std::make_unique<ScriptedProxyResolver>(name, script); },
            AcceptedConnectionFactory(), recorder.Factory(), "Tcp");
        system.RegisterTransport(transport);
        system.CreateActorOf("vol/EchoService", [inbox = inbox] { return new RecordingActor(inbox); });
    }
    void TearDown() override { system.Destroy(30); }

    // A received request frame for `actor`, from `sender`.
    std::unique_ptr<TcpMessage> RequestFrame(const std::string& actor, const std::string& sender)
    {
        RequestMessage request;
        request.Proto().set_requestid(7);
        request.Proto().set_versionmajor(3);
        request.Proto().set_versionminor(0);
        auto frame =
            MessageConverter(std::make_shared<ProtoBufSerializer>()).ConvertToTcpMessage(&request, sender, actor);
        return frame;
    }
    void Receive(const RemoteTcpEndpoint& from, std::unique_ptr<TcpMessage> frame)
    {
        transport->OnMessageReceivedHandler(from, frame);
    }
    // Waits for the one request the actor is to receive.
    std::string AwaitSender()
    {
        EXPECT_EQ(inbox->arrived.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        std::lock_guard<std::mutex> lock(inbox->mutex);
        return inbox->senders.empty() ? "<none>" : inbox->senders.back();
    }

    ActorSystem system;
    ConnectionRecorder recorder;
    std::shared_ptr<ScriptedProxyResolver::Script> proxyScript = std::make_shared<ScriptedProxyResolver::Script>();
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::shared_ptr<TcpActorTransport> transport;
    const RemoteTcpEndpoint peer{"10.0.0.1:8910", tcp::endpoint(make_address("10.0.0.1"), 8910)};
};

TEST_F(TcpActorTransportTest, AReceivedRequestGoesToTheMailboxWithASenderOnlyForARegisteredHost)
{
    Receive(peer, RequestFrame("/vol/EchoService", "/vol/Proxy"));
    EXPECT_EQ(AwaitSender(), "") << "no host is registered under the peer's endpoint";
    EXPECT_NE(inbox->thread, std::this_thread::get_id()) << "the actor runs on its dispatcher, not the caller";
    EXPECT_TRUE(transport->ListRemoteHosts().empty()) << "a sender name creates no host";
    EXPECT_TRUE(recorder.made.empty()) << "and opens no connection";

    inbox->arrived = std::promise<void>();
    transport->RegisterHost("10.0.0.1:8910", {"10.0.0.1"}, "");
    Receive(peer, RequestFrame("/vol/EchoService", "/vol/Proxy"));
    EXPECT_EQ(AwaitSender(), "actor.tcp://10.0.0.1:8910/vol/Proxy");
    EXPECT_EQ(transport->ListRemoteHosts().size(), 1u);
}

TEST_F(TcpActorTransportTest, ActorNamesWithASchemeOrSpaces)
{
    LogCapture log("Tcp.Transport");
    Receive(peer, RequestFrame("actor.tcp://10.9.9.9:8910/vol/EchoService", ""));
    EXPECT_EQ(log.Count("No actor with name actor.tcp://10.9.9.9:8910/vol/EchoService found", LogLevel::Debug), 1u);
    EXPECT_TRUE(transport->ListRemoteHosts().empty()) << "a name with a scheme contacts no host";
    EXPECT_TRUE(recorder.made.empty());

    Receive(peer, RequestFrame("/vol/Missing Service", ""));
    EXPECT_EQ(log.Count("Received actor name that contains a whitespace: /vol/Missing Service", LogLevel::Warning), 1u);
    EXPECT_EQ(log.Count("No actor with name /vol/MissingService found", LogLevel::Debug), 1u);

    Receive(peer, RequestFrame(" /vol/Echo Service", ""));
    EXPECT_EQ(AwaitSender(), "") << "the trimmed name finds the actor";

    std::unique_ptr<TcpMessage> none;
    transport->OnMessageReceivedHandler(peer, none);
    EXPECT_EQ(log.Count("Expected TCP Message!", LogLevel::Error), 1u);
}

TEST_F(TcpActorTransportTest, AReferenceSendsOnlyToAHostWithEndpointsAndRecyclesItsAddress)
{
    auto reference = system.GetActorFor("actor.tcp://hub.example/vol/EchoService");
    auto* tcpReference = dynamic_cast<TcpActorRef*>(reference.get());
    ASSERT_NE(tcpReference, nullptr);
    EXPECT_EQ(reference->GetName(), "actor.tcp://hub.example/vol/EchoService");
    EXPECT_EQ(static_cast<int>(reference->GetState()), 6);

    auto request = std::make_unique<RequestMessage>();
    request->Proto().set_requestid(1);
    request->Proto().set_versionmajor(3);
    request->Proto().set_versionminor(0);
    reference->Tell(std::move(request));
    EXPECT_TRUE(recorder.made.empty()) << "the name entry of a DNS host needs a proxy: nothing to connect";

    // Recycled to an address the transport knows: the old host goes, the frame waits for the new one.
    auto old = tcpReference->GetHost();
    transport->RegisterHost("10.0.0.1:8910", {"10.0.0.1"}, "");
    reference->Tell(std::make_unique<RecycleHostAddressMessage>("actor.tcp://10.0.0.1:8910/vol/EchoService"));
    EXPECT_EQ(reference->GetName(), "actor.tcp://10.0.0.1:8910/vol/EchoService");
    EXPECT_NE(tcpReference->GetHost(), old);
    EXPECT_FALSE(transport->FindHost("hub.example")) << "the old host is deregistered";
    EXPECT_FALSE(old->HasConnections());

    auto second = std::make_unique<RequestMessage>();
    second->Proto().set_requestid(2);
    second->Proto().set_versionmajor(3);
    second->Proto().set_versionminor(0);
    reference->Tell(std::move(second));
    auto connection = recorder.Last("10.0.0.1:8910");
    ASSERT_TRUE(connection);
    connection->Connect();
    EXPECT_EQ(connection->sent, (std::vector<std::string>{"/vol/EchoService"})) << "the path, slash included";
}

TEST_F(TcpActorTransportTest, StartStopAndTheTransportsOwnOperations)
{
    transport->Start();
    EXPECT_TRUE(transport->GetLocalEndpoints().empty()) << "a transport without listen endpoint";
    EXPECT_EQ(transport->NumThreads(), 1);
    EXPECT_EQ(transport->Scheme(), "actor.tcp");
    transport->RegisterHost("hub", {"10.0.0.1"}, "");
    transport->Stop();
    transport->Stop();
    EXPECT_TRUE(transport->ListRemoteHosts().empty());
    EXPECT_FALSE(transport->ResolveHost(Poco::URI("actor.tcp://hub/x")));
    EXPECT_THROW(transport->RegisterHost("hub", {"10.0.0.1"}, ""), InvalidStateException);
    transport->Start();
    EXPECT_TRUE(transport->ListRemoteHosts().empty()) << "a restart begins with a new manager";

    EXPECT_THROW(transport->AsyncResolveDns("a:b:c", 8910, {}), std::invalid_argument);
    EXPECT_THROW(transport->AsyncResolveDns("host:port", 8910, {}), std::invalid_argument);
    std::promise<std::pair<bool, size_t>> answer;
    transport->AsyncResolveDns("no-such-host.invalid", 8910,
                               [&](const boost::system::error_code& error, const TcpResolver::Endpoints& endpoints) {
                                   answer.set_value({static_cast<bool>(error), endpoints.size()});
                               });
    auto future = answer.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(future.get(), std::make_pair(true, size_t{0}));

    struct Case
    {
        std::string name;
        std::string trimmed;
    };
    for (const Case& c : std::vector<Case>{{" a", "a"}, {"a b", "ab"}, {"ab ", "ab"}, {"ab", "ab"}, {"a\tb", "a\tb"}})
        EXPECT_EQ(TcpTransport::TrimSpacesFromActorName(c.name), c.trimmed) << c.name;
}

} // namespace
