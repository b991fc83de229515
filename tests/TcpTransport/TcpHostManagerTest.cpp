// The host manager over recording connection doubles: registry keys, endpoint parsing, DNS mode, lookups
// that never create, starting hosts with the manager, restart, the drop of accepted peers after their last
// connection, and the refusal to listen without a server TLS context.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <Poco/URI.h>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "Actors/TcpTransport/TcpHostManager.h"
#include "Common/Exception/CommonExceptions.h"
#include "TcpHostDoubles.h"

namespace
{

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

class TcpHostManagerTest : public ::testing::Test
{
protected:
    TcpHostParams Params()
    {
        return TcpHostParams{&io,
                             factory,
                             &tls,
                             "",
                             nullptr,
                             8910,
                             std::make_shared<TcpTransportConfig>(),
                             [this](const std::string& name, const std::string&)
                             { return std::make_unique<ScriptedProxyResolver>(name, proxyScript); },
                             {},
                             recorder.Factory(),
                             "Test",
                             std::chrono::milliseconds(1),
                             3,
                             [this](const std::string&, uint16_t) { return dnsAnswer; }};
    }
    std::shared_ptr<TcpHostManager> MakeManager()
    {
        auto manager = std::make_shared<TcpHostManager>(Params());
        manager->OnHostConnected =
            Delegate<void(TcpHost*)>([this](TcpHost* host) { events.push_back("up " + host->GetHostName()); });
        manager->OnHostDisconnected =
            Delegate<void(TcpHost*)>([this](TcpHost* host) { events.push_back("down " + host->GetHostName()); });
        return manager;
    }
    std::vector<std::string> HostNames(const TcpHostManager& manager)
    {
        std::vector<std::string> names;
        const auto hosts = manager.ListHosts();
        for (const auto& info : *hosts)
            names.push_back(info.hostname);
        std::sort(names.begin(), names.end());
        return names;
    }

    boost::asio::io_context io;
    TcpActorMessageFactory factory;
    RecordingTlsFactory tls;
    ConnectionRecorder recorder;
    std::shared_ptr<ScriptedProxyResolver::Script> proxyScript = std::make_shared<ScriptedProxyResolver::Script>();
    std::vector<tcp::endpoint> dnsAnswer;
    std::vector<std::string> events;
};

TEST_F(TcpHostManagerTest, NamesAreKeptInLowerCaseAndDeregisteredByTheirKey)
{
    auto manager = MakeManager();
    auto first = manager->RegisterHost("HubA", {"10.0.0.1"}, "hub.example");
    auto second = manager->RegisterHost("huba", {"10.0.0.1"}, "hub.example");
    EXPECT_EQ(first, second);
    EXPECT_EQ(HostNames(*manager), (std::vector<std::string>{"huba"}));
    EXPECT_EQ(manager->FindHost("HUBA"), first);

    manager->DeregisterHost("HubA");
    EXPECT_EQ(HostNames(*manager), (std::vector<std::string>{"huba"})) << "the key is not lower-cased again";
    manager->DeregisterHost("huba");
    EXPECT_TRUE(HostNames(*manager).empty());
    EXPECT_FALSE(first->HasConnections()) << "a deregistered host loses its endpoints";
}

TEST_F(TcpHostManagerTest, AddressesGetTheDefaultPortAndAnEmptyListMeansDns)
{
    struct Case
    {
        std::string address;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"10.0.0.1", "10.0.0.1:8910"},
        {"10.0.0.1:7000", "10.0.0.1:7000"},
        {"[fe80::1]", "[fe80::1]:8910"},
        {"[::1]:7001", "[::1]:7001"},
    };
    auto manager = MakeManager();
    manager->Start();
    for (const auto& c : cases)
    {
        manager->RegisterHost("host", {c.address}, "hub.example");
        EXPECT_TRUE(recorder.Last(c.target)) << c.address;
    }
    EXPECT_THROW(manager->RegisterHost("bad", {"10.0.0"}, ""), std::invalid_argument);
    EXPECT_FALSE(manager->FindHost("bad")) << "nothing is registered for an unparsable address";

    dnsAnswer = {tcp::endpoint(make_address("10.9.9.9"), 8910)};
    auto host = manager->RegisterHost("named", {}, "");
    EXPECT_TRUE(host->GetResolveByDns());
    EXPECT_TRUE(recorder.Last("10.9.9.9:8910"));
    manager->RegisterHost("named", {"10.0.0.5"}, "");
    EXPECT_FALSE(host->GetResolveByDns());
    manager->Stop();
}

TEST_F(TcpHostManagerTest, ResolveHostCreatesADnsHostOnlyForANewAuthority)
{
    auto manager = MakeManager();
    auto registered = manager->RegisterHost("hub:8910", {"10.0.0.1"}, "hub");
    EXPECT_EQ(manager->ResolveHost(Poco::URI("actor.tcp://HUB:8910/Svc")), registered);
    EXPECT_FALSE(registered->GetResolveByDns()) << "a known host is returned unchanged";

    auto created = manager->ResolveHost(Poco::URI("actor.tcp://other.example/Svc"));
    EXPECT_TRUE(created->GetResolveByDns());
    EXPECT_EQ(created->GetHostName(), "other.example");
    EXPECT_TRUE(created->HasConnections()) << "the name entry";
    EXPECT_FALSE(manager->FindHost("third.example")) << "a lookup never creates";
    EXPECT_EQ(HostNames(*manager), (std::vector<std::string>{"hub:8910", "other.example"}));
}

TEST_F(TcpHostManagerTest, HostsStartWithTheManagerAndAgainAfterARestart)
{
    auto manager = MakeManager();
    manager->RegisterHost("a", {"10.0.0.1"}, "");
    EXPECT_TRUE(recorder.made.empty()) << "a host made while stopped waits for Start";
    manager->Start();
    manager->Start();
    ASSERT_EQ(recorder.made.size(), 1u) << "a second Start does nothing";
    manager->RegisterHost("b", {"10.0.0.2"}, "");
    ASSERT_EQ(recorder.made.size(), 2u) << "a host made while started starts at once";

    recorder.Last("10.0.0.1:8910")->Connect();
    EXPECT_EQ(events, (std::vector<std::string>{"up a"}));
    manager->Stop();
    manager->Stop();
    EXPECT_EQ(recorder.Last("10.0.0.1:8910")->disconnects, 1);
    EXPECT_EQ(HostNames(*manager), (std::vector<std::string>{"a", "b"})) << "stopped hosts stay registered";

    events.clear();
    manager->Start();
    EXPECT_EQ(recorder.made.size(), 4u) << "both hosts try again";
    recorder.made.back()->Connect();
    EXPECT_EQ(events.size(), 1u) << "the hosts' events reach the manager again";
    manager->Stop();
}

TEST_F(TcpHostManagerTest, AHostOfAcceptedConnectionsIsDroppedAfterItsLastOne)
{
    auto manager = MakeManager();
    manager->RegisterHost("registered", {"10.0.0.1"}, "");
    manager->Start();
    const RemoteTcpEndpoint peer("127.0.0.1:50001", tcp::endpoint(make_address("127.0.0.1"), 50001));
    auto accepted = std::make_shared<RecordingConnection>(peer, std::nullopt, TcpConnectionOrigin::Remote,
                                                          TcpConnectionState::Connected);
    manager->HandleAccept(accepted);
    ASSERT_TRUE(accepted->acceptedTls) << "the accepted connection gets the server context";
    EXPECT_EQ(events, (std::vector<std::string>{"up 127.0.0.1:50001"}));
    EXPECT_EQ(manager->FindHost("127.0.0.1:50001")->GetActivePath().remoteEndpoint.name, "127.0.0.1:50001");

    accepted->Drop();
    EXPECT_FALSE(manager->FindHost("127.0.0.1:50001"));
    EXPECT_TRUE(manager->FindHost("registered")) << "a host with endpoints stays";
    manager->Stop();

    auto late = std::make_shared<RecordingConnection>(peer, std::nullopt, TcpConnectionOrigin::Remote,
                                                      TcpConnectionState::Connected);
    manager->HandleAccept(late);
    EXPECT_FALSE(manager->FindHost("127.0.0.1:50001")) << "a stopped manager adopts nothing";
}

TEST_F(TcpHostManagerTest, ListeningNeedsAServerContextAndTheListenEndpointAStartedManager)
{
    auto plain = MakeManager();
    EXPECT_THROW(
        {
            try
            {
                plain->GetListenEndpoint();
            }
            catch (const InvalidStateException& e)
            {
                EXPECT_NE(std::string(e.what()).find("The host manager does not accept incoming connections."),
                          std::string::npos);
                throw;
            }
        },
        InvalidStateException);

    RecordingTlsFactory noServer(false);
    TcpHostParams params = Params();
    params.secureContextFactory = &noServer;
    const tcp::endpoint loopback(make_address("127.0.0.1"), 0);
    auto manager = std::make_shared<TcpHostManager>(params, loopback);
    try
    {
        manager->GetListenEndpoint();
        ADD_FAILURE() << "no endpoint before Start";
    }
    catch (const InvalidStateException& e)
    {
        EXPECT_NE(std::string(e.what()).find("Host manager must be started before getting the listen endpoint."),
                  std::string::npos);
    }
    try
    {
        manager->Start();
        ADD_FAILURE() << "a listener without a server context would accept plain text";
    }
    catch (const InvalidStateException& e)
    {
        EXPECT_NE(std::string(e.what()).find("A listener needs a server TLS context."), std::string::npos);
    }
    EXPECT_EQ(manager->GetState(), TcpHostManager::Stopped);
}

} // namespace
