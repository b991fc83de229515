// The transport's status view "net" over a real TcpActorTransport whose connections are recording
// doubles: golden JSON for hosts, active paths, compression and rejected frames, and the paths it refuses.

#include <memory>
#include <sstream>
#include <string>

#include <Poco/Net/NameValueCollection.h>
#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Actors/Serializers/ProtoBufSerializer.h"
#include "Actors/TcpTransport/InvalidMessagesStats.h"
#include "Actors/TcpTransport/Rest/TcpTransportRest.h"
#include "Actors/TcpTransport/TcpActorTransport.h"
#include "Actors/TcpTransport/TcpHost.h"
#include "Actors/TcpTransport/TcpMessageCompressor.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Utils/Singleton.h"
#include "TcpTransport/TcpHostDoubles.h"

namespace
{

class TcpTransportRestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        transport = std::make_shared<TcpActorTransport>(
            &system, std::make_unique<MessageConverter>(std::make_shared<ProtoBufSerializer>()),
            std::make_unique<RecordingTlsFactory>(), std::make_unique<TcpActorMessageFactory>(), "", 8910, "actor.tcp",
            std::make_shared<TcpTransportConfig>(),
            [script = proxyScript](const std::string& name, const std::string&)
            { return std::make_unique<ScriptedProxyResolver>(name, script); },
            AcceptedConnectionFactory(), recorder.Factory(), "Tcp");
    }
    void TearDown() override { transport->Stop(); }

    std::string Get(const std::string& path)
    {
        std::ostringstream out;
        Poco::Net::NameValueCollection headers;
        rest->OnGet(path, headers, {}, nullptr, &out);
        return out.str();
    }

    ActorSystem system;
    ConnectionRecorder recorder;
    std::shared_ptr<ScriptedProxyResolver::Script> proxyScript = std::make_shared<ScriptedProxyResolver::Script>();
    std::shared_ptr<TcpActorTransport> transport;
    std::unique_ptr<TcpTransportRest> rest = std::make_unique<TcpTransportRest>(nullptr);
};

const char EMPTY_CONNECTION[] = R"({
            "bytesRecieved": 0,
            "bytesSent": 0,
            "localEndpoint": "0.0.0.0:0",
            "messagesReceived": 0,
            "messagesSent": 0,
            "origin": "none",
            "remoteEndpoint": "",
            "state": "initialized"
        })";

TEST_F(TcpTransportRestTest, HostsAndActivePaths)
{
    rest = std::make_unique<TcpTransportRest>(transport.get());
    EXPECT_EQ(Get("conns"), "[\n\n]") << "stopped: no host manager, no hosts";
    transport->Start();
    EXPECT_EQ(Get("active"), "{\n    \"connections\": [\n\n    ]\n}");

    transport->RegisterHost("hub", {"10.0.0.1"}, "hub.example");
    auto connection = recorder.Last("10.0.0.1:8910");
    ASSERT_TRUE(connection);
    const std::string connecting = R"([
    {
        "activePath": )" + std::string(EMPTY_CONNECTION) +
                                   R"(,
        "connections": [
            {
                "bytesRecieved": 0,
                "bytesSent": 0,
                "localEndpoint": "0.0.0.0:0",
                "messagesReceived": 0,
                "messagesSent": 0,
                "origin": "local",
                "remoteEndpoint": "10.0.0.1:8910",
                "state": "connection"
            }
        ],
        "hostname": "hub"
    }
])";
    EXPECT_EQ(Get("conns"), connecting);
    EXPECT_EQ(Get("connections"), connecting);

    connection->Connect();
    EXPECT_EQ(Get("active"), "{\n    \"connections\": [\n\n    ]\n}") << "connected, but no frame carried yet";
    auto host = transport->FindHost("hub");
    auto frame = std::make_unique<CountedFrame>(std::make_shared<int>(0), "/Svc");
    host->BeginSendMessage(std::move(frame));
    EXPECT_EQ(Get("active"), R"({
    "connections": [
        {
            "bytesRecieved": 0,
            "bytesSent": 0,
            "localEndpoint": "0.0.0.0:0",
            "messagesReceived": 0,
            "messagesSent": 1,
            "origin": "local",
            "remoteEndpoint": "10.0.0.1:8910",
            "state": "connected"
        }
    ]
})");
}

TEST_F(TcpTransportRestTest, CompressionErrorsAndRefusedPaths)
{
    rest = std::make_unique<TcpTransportRest>(transport.get());
    EXPECT_EQ(Get("compression"), R"({
    "compressedBytesIn": 0,
    "compressedBytesOut": 0,
    "concurrency": 1,
    "enabled": false,
    "totalBytesIn": 0,
    "totalBytesOut": 0,
    "uncompressedBytesIn": 0,
    "uncompressedBytesOut": 0
})") << "without a compressor: the configuration's flag and zeros";
    auto compressor = std::make_shared<TcpMessageCompressor>(std::make_unique<Lz4Compressor>(1), true);
    compressor->compressedBytesOut += 7;
    compressor->uncompressedBytesOut += 70;
    compressor->totalBytesOut += 71;
    transport->SetCompressor(compressor);
    EXPECT_EQ(Get("compression"), R"({
    "compressedBytesIn": 0,
    "compressedBytesOut": 7,
    "concurrency": 1,
    "enabled": true,
    "totalBytesIn": 0,
    "totalBytesOut": 71,
    "uncompressedBytesIn": 0,
    "uncompressedBytesOut": 70
})");

    const InvalidMessagesStats& stats = Singleton<InvalidMessagesStats>::Instance();
    const std::string errors = "{\n    \"bodyTooLong\": " + std::to_string(stats.bodyTooLong.load()) +
                               ",\n    \"headerTooShort\": " + std::to_string(stats.headerTooShort.load()) +
                               ",\n    \"invalidHeaderLength\": " + std::to_string(stats.invalidHeaderLength.load()) +
                               ",\n    \"invalidMessageType\": " + std::to_string(stats.invalidMessageType.load()) +
                               ",\n    \"invalidOptHeader\": " + std::to_string(stats.invalidOptHeader.load()) +
                               ",\n    \"noBody\": " + std::to_string(stats.noBody.load()) + "\n}";
    EXPECT_EQ(Get("errors"), errors);

    for (const std::string path : {"conns/", "Conns", "ERRORS", "", "net"})
        EXPECT_THROW(Get(path), NotImplementedException) << path;
    std::ostringstream out;
    Poco::Net::NameValueCollection headers;
    EXPECT_THROW(rest->OnPost("conns", headers, {}, nullptr, &out), NotImplementedException);
}

} // namespace
