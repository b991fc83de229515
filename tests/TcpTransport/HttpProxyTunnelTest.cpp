// The HTTP CONNECT tunnel: the request bytes, tinyproxy with Basic authentication in front of our TLS
// listener, and a scripted proxy's replies (200 with a body, 407 with a body, chunked, a negative length,
// an endless header block, a proxy that closes before replying).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "Actors/TcpTransport/ConnectionHttpProxy.h"
#include "Actors/TcpTransport/TcpConnectionFactories.h"
#include "Actors/TcpTransport/TcpListenConnection.h"
#include "ConnectionHarness.h"
#include "FaultFront.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/PeerRequirement.h"
#include "TestSupport/TempDir.h"

extern char** environ;

using namespace ConnectionTest;

namespace
{

// tinyproxy on 127.0.0.1 with Basic authentication, stopped by its PID.
class Tinyproxy
{
public:
    static bool Available() { return std::system("command -v tinyproxy >/dev/null 2>&1") == 0; }

    Tinyproxy(const std::string& dir, const std::string& user, const std::string& password)
    {
        for (int attempt = 0; attempt < 5 && m_pid < 0; ++attempt)
            Start(dir, user, password);
        if (m_pid < 0)
            throw std::runtime_error("tinyproxy did not start");
    }
    ~Tinyproxy() { Stop(); }
    uint16_t Port() const { return m_port; }

private:
    static uint16_t FreePort()
    {
        FaultFront probe("", "");
        return probe.Port();
    }
    static bool Accepts(uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(fd);
        return ok;
    }
    void Start(const std::string& dir, const std::string& user, const std::string& password)
    {
        m_port = FreePort();
        const std::string config = dir + "/tinyproxy.conf";
        std::ofstream(config) << "Port " << m_port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n"
                              << "Allow 127.0.0.1\nBasicAuth " << user << " " << password << "\nLogLevel Info\n"
                              << "LogFile \"" << dir << "/tinyproxy.log\"\n";
        std::vector<std::string> args = {"tinyproxy", "-d", "-c", config};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "tinyproxy", &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Ready once it accepts; it exits at once when its port was taken meanwhile.
        while (m_pid > 0 && !Accepts(m_port))
        {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_pid = -1;
            else
                usleep(10000);
        }
    }
    void Stop()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    pid_t m_pid = -1;
    uint16_t m_port = 0;
};

class HttpProxyTunnelTest : public ::testing::Test
{
protected:
    void SetUp() override { RegisterEnvelopeTypes(); }
    void TearDown() override
    {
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

    std::shared_ptr<TcpConnectionBase> Tunnel(uint16_t proxyPort, const std::string& userInfo,
                                              const RemoteTcpEndpoint& target, std::shared_ptr<Recorder> recorder,
                                              std::chrono::milliseconds connectTimeout = std::chrono::seconds(20))
    {
        TcpProxyConfig proxy("http://" + userInfo + "127.0.0.1:" + std::to_string(proxyPort), "proxy.test");
        auto connection = CreateClientTcpConnection(&io.io, target, std::move(proxy), factory, ClientContext(),
                                                    Config(connectTimeout));
        recorder->Attach(*connection);
        connections.push_back(connection);
        return connection;
    }

    IoThread io;
    TcpActorMessageFactory factory;
    std::vector<std::shared_ptr<TcpConnectionBase>> connections;
};

TEST_F(HttpProxyTunnelTest, RequestBytesAreTheConnectLineHostKeepAliveAndBasicCredentials)
{
    struct Case
    {
        std::string userInfo;
        std::string authorization;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"user:secret@", "Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"},
        {"user@", "Proxy-Authorization: Basic dXNlcjo=\r\n"},
        {"a-rather-long-user-name-for-the-proxy:and-an-even-longer-password-of-many-characters@",
         "Proxy-Authorization: Basic "
         "YS1yYXRoZXItbG9uZy11c2VyLW5hbWUtZm9yLXRoZS1wcm94eTphbmQtYW4tZXZlbi1sb25nZXItcGFzc3dvcmQtb2YtbWFueS1jaGFyYWN0"
         "ZXJz\r\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.userInfo);
        ConnectionHttpProxy<TcpConnection> tunnel(&io.io, Loopback(8910, "hub.example.test:8910"),
                                                  TcpProxyConfig("http://" + c.userInfo + "127.0.0.1:3128", ""),
                                                  factory, nullptr, Config(), nullptr);
        tunnel.BuildProxyRequest(std::nullopt);
        EXPECT_EQ(tunnel.RequestText(), "CONNECT hub.example.test:8910 HTTP/1.1\r\nHost: hub.example.test:8910\r\n"
                                        "Proxy-Connection: Keep-Alive\r\n" +
                                            c.authorization + "\r\n");
        tunnel.BuildProxyRequest(std::string("tok"));
        EXPECT_EQ(tunnel.RequestText(), "CONNECT hub.example.test:8910 HTTP/1.1\r\nHost: hub.example.test:8910\r\n"
                                        "Proxy-Connection: Keep-Alive\r\nProxy-Authorization: Negotiate tok\r\n\r\n");
    }
}

TEST_F(HttpProxyTunnelTest, TinyproxyWithBasicAuthCarriesTheTlsSessionEndToEnd)
{
    if (!Tinyproxy::Available())
        VELOR_PEER_MISSING("tinyproxy is not installed (scripts/install-deps installs it)");
    TempDir dir;
    Tinyproxy proxy(dir.Path().string(), "velor", "s3cret");

    // Our TLS listener, echoing frames, as the hub.
    auto serverRecorder = std::make_shared<Recorder>();
    std::shared_ptr<TcpConnectionBase> accepted;
    auto tls = ServerContext();
    auto listener = std::make_shared<TcpListenConnection>(
        &io.io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0), factory,
        AcceptedConnectionFactory(&CreateTcpConnection), "Test");
    listener->OnAccept = Delegate<void(std::shared_ptr<TcpConnectionBase>)>(
        [&](std::shared_ptr<TcpConnectionBase> connection)
        {
            accepted = connection;
            serverRecorder->Attach(*connection, true, true);
            connection->SetAccepted(Config(), tls);
        });
    listener->Listen();
    const uint16_t port = listener->GetEndpoint().port();

    LogCapture log("Tcp.Connection", LogLevel::Trace);
    auto recorder = std::make_shared<Recorder>();
    auto tunnel = Tunnel(proxy.Port(), "velor:s3cret@", Loopback(port), recorder);
    tunnel->BeginConnect(std::nullopt);
    ASSERT_TRUE(recorder->WaitFor([](const Recorder::Events& e) { return e.connects == 1 || e.disconnects; }))
        << log.All();
    ASSERT_EQ(recorder->Read([](const Recorder::Events& e) { return e.connects; }), 1) << log.All();
    EXPECT_TRUE(log.Contains("Proxy tunnel established"));
    tunnel->BeginSendMessage(MakeFrame("through the tunnel"));
    ASSERT_TRUE(recorder->WaitFor([](const Recorder::Events& e) { return e.received.size() == 1; }));
    EXPECT_EQ(recorder->Read([](const Recorder::Events& e) { return BodyOf(*e.received[0]); }), "through the tunnel");
    // The hub sees the client's own address through the proxy, not a tunnel of its own making.
    EXPECT_EQ(serverRecorder->Read([](const Recorder::Events& e) { return e.connects; }), 1);

    // Wrong credentials: tinyproxy refuses (it answers 401), the attempt ends once.
    auto refused = std::make_shared<Recorder>();
    Tunnel(proxy.Port(), "velor:wrong@", Loopback(port), refused)->BeginConnect(std::nullopt);
    ASSERT_TRUE(refused->WaitFor([](const Recorder::Events& e) { return e.disconnects == 1; }));
    EXPECT_EQ(refused->Read([](const Recorder::Events& e) { return e.connects; }), 0);
    EXPECT_TRUE(log.Contains("Proxy CONNECT failed: HTTP Exception: HTTP error from proxy: 401 Unauthorized"))
        << log.All();

    io.Run(
        [&]
        {
            if (accepted)
            {
                accepted->SetHandlers(TcpConnectionHandlers());
                accepted->Disconnect();
            }
            return 0;
        });
    std::promise<void> stopped;
    listener->AsyncStop([&stopped] { stopped.set_value(); });
    stopped.get_future().wait();
}

struct ReplyCase
{
    const char* name;
    std::string reply;
    bool tunnels;
    std::string logged;
};

TEST_F(HttpProxyTunnelTest, ScriptedProxyRepliesAreJudgedAndDrained)
{
    const std::string established = "HTTP/1.1 200 Connection established\r\n";
    std::string endless = "HTTP/1.1 200 OK\r\n";
    while (endless.size() < 100 * 1024)
        endless += "X-Filler: " + std::string(60, 'f') + "\r\n";
    const std::vector<ReplyCase> cases = {
        {"200 without a body", established + "\r\n", true, "Proxy tunnel established"},
        {"200 with a body", established + "Content-Length: 5\r\n\r\nhello", true, "Proxy tunnel established"},
        {"HTTP/1.0 200", "HTTP/1.0 200 OK\r\n\r\n", true, "Proxy tunnel established"},
        {"negative Content-Length", established + "Content-Length: -7\r\n\r\n", true, "Proxy tunnel established"},
        {"407 with a body",
         "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 20\r\n\r\n" + std::string(20, 'z'), false,
         "Proxy CONNECT failed: HTTP Exception: HTTP error from proxy: 407 Proxy Authentication Required"},
        {"chunked", established + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", false,
         "Proxy CONNECT failed: HTTP Exception: Cannot drain proxy response body: chunked transfer encoding"},
        {"endless header block", endless, false, "Error reading proxy response headers: "},
        {"closed before replying", "", false, "Error reading proxy response headers: "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FaultFront front(Certificates().File("hub-chain.pem"), Certificates().File("hub.key"));
        FaultFront::Script script;
        if (c.reply.empty())
        {
            script.readRequest = true;
            script.plain = true;
            script.closeAfter = true;
        }
        else
        {
            script.proxyReply = c.reply;
            script.echo = c.tunnels;
            script.plain = !c.tunnels;
        }
        front.SetScript(script);
        LogCapture log("Tcp.Connection", LogLevel::Trace);
        auto recorder = std::make_shared<Recorder>();
        auto tunnel =
            Tunnel(front.Port(), "", Loopback(front.Port(), "127.0.0.1:" + std::to_string(front.Port())), recorder);
        tunnel->BeginConnect(std::nullopt);
        ASSERT_TRUE(recorder->WaitFor([](const Recorder::Events& e) { return e.connects == 1 || e.disconnects; }));
        EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        if (c.tunnels)
        {
            ASSERT_EQ(recorder->Read([](const Recorder::Events& e) { return e.connects; }), 1) << log.All();
            tunnel->BeginSendMessage(MakeFrame("after " + std::string(c.name)));
            ASSERT_TRUE(recorder->WaitFor([](const Recorder::Events& e) { return e.received.size() == 1; }));
        }
        else
        {
            EXPECT_EQ(
                recorder->Read([](const Recorder::Events& e) { return std::make_pair(e.connects, e.disconnects); }),
                std::make_pair(0, 1));
            EXPECT_LE(front.Requests().size(), 1u); // no second, authenticated request
        }
        io.Run(
            [&]
            {
                tunnel->SetHandlers(TcpConnectionHandlers());
                tunnel->Disconnect();
                return 0;
            });
    }
}

TEST_F(HttpProxyTunnelTest, ConnectTimeoutEndsAStalledProxyExchangeOnce)
{
    FaultFront front("", "");
    front.SetScript({FaultFront::Action::Serve, {}, SIZE_MAX, false, false, "", true}); // reads, never replies
    LogCapture log("Tcp.Connection", LogLevel::Debug);
    auto recorder = std::make_shared<Recorder>();
    auto tunnel = Tunnel(front.Port(), "", Loopback(9, "127.0.0.1:9"), recorder, std::chrono::milliseconds(300));
    tunnel->BeginConnect(std::nullopt);
    ASSERT_TRUE(recorder->WaitFor([](const Recorder::Events& e) { return e.disconnects >= 1; }));
    io.Run([] { return 0; });
    EXPECT_EQ(recorder->Read([](const Recorder::Events& e) { return e.disconnects; }), 1);
    EXPECT_TRUE(log.Contains("Failed to connect to 127.0.0.1:9: timeout")) << log.All();
}

} // namespace
