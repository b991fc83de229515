// The HTTPS client session through an HTTP proxy that asks for Negotiate: a scripted CONNECT proxy on
// 127.0.0.1 answers each CONNECT from a script, then relays the tunnel to the scripted HTTPS server, and a
// recording provider hands out the tokens.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include "Common/Proxy/ProxyNegotiate.h"
#include "Common/Proxy/TcpProxyConfig.h"
#include "ScriptedHttpsServer.h"
#include "Session/HttpSession.h"
#include "Session/PocoHttpsClientSession.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
const std::string& PkiDir()
{
    static TempDir dir("velor-proxytunnel-pki");
    static const std::string path = MakeServerPki(dir.Path().string());
    return path;
}

// A plain-TCP proxy for one client connection: each CONNECT it reads gets the next scripted answer (a
// whole response head and body); after an answer starting "HTTP/1.1 200" it relays bytes both ways to
// `target` until either side closes. It records the heads of the CONNECTs it read.
class ConnectFake
{
public:
    ConnectFake(std::vector<std::string> answers, uint16_t target)
        : m_listen(Poco::Net::SocketAddress("127.0.0.1", 0)), m_answers(std::move(answers)), m_target(target)
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~ConnectFake()
    {
        m_stop = true;
        m_thread.join();
    }
    uint16_t Port() const { return m_listen.address().port(); }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    // Waits until `fd` is readable, checking the stop flag between short waits; false when stopped.
    bool WaitReadable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        while (!m_stop)
            if (::poll(&p, 1, 50) > 0)
                return true;
        return false;
    }

    void Run()
    {
        try
        {
            if (!WaitReadable(m_listen.impl()->sockfd()))
                return;
            Poco::Net::StreamSocket client = m_listen.acceptConnection();
            for (const std::string& answer : m_answers)
            {
                std::string head;
                char c = 0;
                while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)
                {
                    if (!WaitReadable(client.impl()->sockfd()) || client.receiveBytes(&c, 1) != 1)
                        return;
                    head.push_back(c);
                }
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_requests.push_back(head);
                }
                client.sendBytes(answer.data(), static_cast<int>(answer.size()));
                if (answer.rfind("HTTP/1.1 200", 0) == 0)
                {
                    Relay(client);
                    return;
                }
            }
        }
        catch (const Poco::Exception&)
        {
            // The client went away: the script ends.
        }
    }

    void Relay(Poco::Net::StreamSocket& client)
    {
        Poco::Net::StreamSocket server(Poco::Net::SocketAddress("127.0.0.1", m_target));
        pollfd fds[2] = {{client.impl()->sockfd(), POLLIN, 0}, {server.impl()->sockfd(), POLLIN, 0}};
        Poco::Net::StreamSocket* sockets[2] = {&client, &server};
        char buffer[16384];
        while (!m_stop)
        {
            if (::poll(fds, 2, 50) <= 0)
                continue;
            for (int i = 0; i < 2; ++i)
            {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int n = sockets[i]->receiveBytes(buffer, sizeof buffer);
                if (n <= 0)
                    return;
                sockets[1 - i]->sendBytes(buffer, n);
            }
        }
    }

    Poco::Net::ServerSocket m_listen;
    std::vector<std::string> m_answers;
    uint16_t m_target;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

struct ProviderRecord
{
    std::vector<std::string> principals;
};

class RecordingProvider : public Proxy::NegotiateAuthProviderBase
{
public:
    RecordingProvider(std::shared_ptr<ProviderRecord> record, std::string token)
        : m_record(std::move(record)), m_token(std::move(token))
    {
    }
    std::string GetToken(const std::string& servicePrincipal, const std::string&) override
    {
        m_record->principals.push_back(servicePrincipal);
        return m_token;
    }

private:
    std::shared_ptr<ProviderRecord> m_record;
    std::string m_token;
};

const std::string OPEN = "HTTP/1.1 200 Connection established\r\n\r\n";
const std::string NEGOTIATE_407 = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n"
                                  "Content-Length: 6\r\n\r\ndenied";

TEST(HttpProxyTunnel, ConnectThroughNegotiateProxy)
{
    ASSERT_FALSE(PkiDir().empty());
    Seen seen;
    ScriptedHttpsServer server(PkiDir(), seen);
    const std::string target = "127.0.0.1:" + std::to_string(server.Port());

    struct Case
    {
        const char* name;
        std::vector<std::string> answers;
        std::string token;
        std::string fqdn;
        std::string userInfo;  // proxy credentials in the proxy URI
        std::string error;     // a part of the failure's text; empty for success
        size_t connects;       // CONNECTs the proxy read
        std::string principal; // what the provider was asked for; empty when not asked
    };
    const std::vector<Case> cases = {
        {"negotiate", {NEGOTIATE_407, OPEN}, "dG9rZW4=", "", "", "", 2, "HTTP/127.0.0.1"},
        {"negotiate among other schemes, name kept before resolution",
         {"HTTP/1.1 407 No\r\nproxy-authenticate: Basic realm=\"x\"\r\nPROXY-AUTHENTICATE: x-NEGOTIATE\r\n"
          "Transfer-Encoding: chunked\r\n\r\n4\r\nnope\r\n0\r\n\r\n",
          OPEN},
         "dG9rZW4=",
         "proxy.test",
         "",
         "",
         2,
         "HTTP/proxy.test"},
        {"basic credentials on the first connect",
         {NEGOTIATE_407, OPEN},
         "dG9rZW4=",
         "",
         "velor:s3cret@",
         "",
         2,
         "HTTP/127.0.0.1"},
        {"open at once", {OPEN}, "dG9rZW4=", "", "", "", 1, ""},
        {"basic only",
         {"HTTP/1.1 407 No\r\nProxy-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n"},
         "dG9rZW4=",
         "",
         "",
         "Proxy 407 response offers no supported auth scheme (Negotiate)",
         1,
         ""},
        {"no challenge",
         {"HTTP/1.1 407 No\r\nContent-Length: 0\r\n\r\n"},
         "dG9rZW4=",
         "",
         "",
         "Proxy 407 response has no Proxy-Authenticate header",
         1,
         ""},
        {"no token",
         {NEGOTIATE_407},
         "",
         "",
         "",
         "Negotiate token generation failed for SPN HTTP/127.0.0.1",
         1,
         "HTTP/127.0.0.1"},
        {"token refused, no third attempt",
         {NEGOTIATE_407, NEGOTIATE_407, OPEN},
         "dG9rZW4=",
         "",
         "",
         "Cannot establish proxy connection",
         2,
         "HTTP/127.0.0.1"},
        {"other status",
         {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"},
         "dG9rZW4=",
         "",
         "",
         "Cannot establish proxy connection",
         1,
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConnectFake proxy(c.answers, server.Port());
        auto record = std::make_shared<ProviderRecord>();
        PocoHttpsClientSession session("127.0.0.1", server.Port(), server.ClientContext(),
                                       std::make_unique<RecordingProvider>(record, c.token));
        session.setTimeout(Poco::Timespan(20, 0));
        ApplyProxyConfig(TcpProxyConfig("http://" + c.userInfo + "127.0.0.1:" + std::to_string(proxy.Port()), c.fqdn),
                         &session);
        const int before = seen.requests;
        std::string body;
        std::string error = NOTHING_THROWN;
        try
        {
            Poco::Net::HTTPRequest request("GET", "/api/json", Poco::Net::HTTPMessage::HTTP_1_1);
            session.sendRequest(request);
            Poco::Net::HTTPResponse response;
            Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
        }
        catch (const Poco::Exception& e)
        {
            error = e.displayText();
        }
        if (c.error.empty())
        {
            EXPECT_EQ(error, NOTHING_THROWN);
            EXPECT_EQ(body, R"({"a":1,"b":[true]})");
            EXPECT_EQ(seen.requests, before + 1) << "the request went through the tunnel";
        }
        else
        {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(seen.requests, before) << "nothing reached the server";
        }
        session.reset();

        const std::vector<std::string> requests = proxy.Requests();
        ASSERT_EQ(requests.size(), c.connects);
        for (size_t i = 0; i < requests.size(); ++i)
        {
            SCOPED_TRACE(requests[i]);
            EXPECT_EQ(requests[i].rfind("CONNECT " + target + " HTTP/1.1\r\n", 0), 0u);
            EXPECT_NE(requests[i].find("\r\nHost: " + target + "\r\n"), std::string::npos);
            EXPECT_NE(requests[i].find("\r\nProxy-Connection: Keep-Alive\r\n"), std::string::npos);
            const bool negotiated = i == 1;
            EXPECT_EQ(requests[i].find("\r\nProxy-Authorization: Negotiate " + c.token + "\r\n") != std::string::npos,
                      negotiated);
            const bool basic = !negotiated && !c.userInfo.empty();
            EXPECT_EQ(requests[i].find("\r\nProxy-Authorization: Basic ") != std::string::npos, basic);
        }
        EXPECT_EQ(record->principals,
                  c.principal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.principal});
    }
}
} // namespace
