// The libcurl core against a scripted server and an HTTPS stand-in with a certificate made at test time.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <sstream>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>

#include "ObjectStore/Common/HttpClientRequest.h"
#include "ObjectStore/Curl/CurlClient.h"
#include "Platform/CaCertificates.h"
#include "ScriptedHttpServer.h"
#include "TestSupport/TempDir.h"

namespace
{
CurlRequest Get(const std::string& url)
{
    CurlRequest request;
    request.url = url;
    return request;
}
} // namespace

TEST(CurlClientTest, BodiesLandInTheCallersBufferAndNeverPastIt)
{
    ScriptedHttpServer server(
        [](ScriptedHttpServer::Exchange& exchange)
        {
            if (exchange.target == "/missing")
                return exchange.Respond(404, {{"X-Amz-Request-Id", "r1"}}, "<Error><Code>NoSuchKey</Code></Error>");
            exchange.Respond(200, {{"ETag", "\"e\""}}, "0123456789");
        });
    CurlClient client(CurlClientConfig{});

    struct Case
    {
        size_t capacity;
        std::string expected;
        bool overflow;
    };
    for (const Case& c : {Case{16, "0123456789", false}, Case{10, "0123456789", false}, Case{4, "0123", true}})
    {
        std::string memory(c.capacity + 4, '#');
        CurlRequest request = Get(server.Url() + "/object");
        request.sinkData = memory.data();
        request.sinkCapacity = c.capacity;
        const CurlResponse response = client.Send(std::move(request));
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(response.sinkOverflow, c.overflow) << c.capacity;
        EXPECT_EQ(memory.substr(0, response.sinkBytes), c.expected);
        EXPECT_EQ(memory.substr(c.capacity), "####") << "written past the buffer";
        EXPECT_EQ(*response.Header("etag"), "\"e\"");
    }

    std::string memory(64, '#');
    CurlRequest request = Get(server.Url() + "/missing");
    request.sinkData = memory.data();
    request.sinkCapacity = memory.size();
    const CurlResponse missing = client.Send(std::move(request));
    EXPECT_TRUE(missing.TransportOk());
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(missing.sinkBytes, 0u);
    EXPECT_EQ(missing.body, "<Error><Code>NoSuchKey</Code></Error>");
    EXPECT_EQ(*missing.Header("x-amz-request-id"), "r1");
    EXPECT_EQ(memory, std::string(64, '#'));
}

TEST(CurlClientTest, UploadsSendTheCallersBytesWithoutExpect)
{
    std::mutex mutex;
    std::vector<ScriptedHttpServer::Exchange> seen;
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& exchange)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back(exchange);
            }
            exchange.Respond(exchange.method == "DELETE" ? 204 : 200);
        });
    CurlClient client(CurlClientConfig{});
    const std::string payload(300000, 'p');
    CurlRequest put = Get(server.Url() + "/o");
    put.method = "PUT";
    put.bodyData = payload.data();
    put.bodyLength = payload.size();
    EXPECT_EQ(client.Send(std::move(put)).statusCode, 200);
    CurlRequest empty = Get(server.Url() + "/e");
    empty.method = "PUT";
    EXPECT_EQ(client.Send(std::move(empty)).statusCode, 200);
    CurlRequest head = Get(server.Url() + "/h");
    head.method = "HEAD";
    EXPECT_EQ(client.Send(std::move(head)).statusCode, 200);
    CurlRequest remove = Get(server.Url() + "/d");
    remove.method = "DELETE";
    EXPECT_EQ(client.Send(std::move(remove)).statusCode, 204);

    HttpClientRequest streamed(server.Url() + "/s");
    const std::string text = "streamed body";
    streamed.SetContent(MemRange(text.data(), text.size()));
    EXPECT_EQ(client.Send(CurlClient::FromPrepared(streamed.Prepare(HttpMethod::Post))).statusCode, 200);

    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].body, payload);
    EXPECT_EQ(seen[0].Header("expect"), "");
    EXPECT_EQ(seen[0].Header("content-type"), "");
    EXPECT_EQ(seen[1].Header("content-length"), "0");
    EXPECT_EQ(seen[2].method, "HEAD");
    EXPECT_EQ(seen[3].method, "DELETE");
    EXPECT_EQ(seen[4].method, "POST");
    EXPECT_EQ(seen[4].body, text);
    EXPECT_EQ(seen[4].Header("content-type"), "");
}

TEST(CurlClientTest, AtMostMaxConnectionsTransfersRunAtOnce)
{
    constexpr int TOTAL = 6;
    std::mutex mutex;
    std::condition_variable changed;
    int active = 0, served = 0, most = 0;
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& exchange)
        {
            std::unique_lock<std::mutex> lock(mutex);
            most = std::max(most, ++active);
            changed.notify_all();
            // Each pair is held until both of its members are in, so a third would be seen.
            changed.wait(lock, [&] { return active >= 2 || served + active == TOTAL; });
            --active;
            ++served;
            changed.notify_all();
            lock.unlock();
            exchange.Respond(200, {}, "x");
        });
    CurlClientConfig config;
    config.maxConnections = 2;
    CurlClient client(config);
    std::vector<std::future<CurlResponse>> answers;
    for (int i = 0; i < TOTAL; ++i)
    {
        auto promise = std::make_shared<std::promise<CurlResponse>>();
        answers.push_back(promise->get_future());
        client.SendAsync(Get(server.Url() + "/" + std::to_string(i)),
                         [promise](CurlResponse&& response) { promise->set_value(std::move(response)); });
    }
    for (auto& answer : answers)
        EXPECT_EQ(answer.get().statusCode, 200);
    EXPECT_EQ(most, 2);
}

TEST(CurlClientTest, TheContinuePredicateStopsAStalledBody)
{
    std::promise<void> partSent;
    ScriptedHttpServer server(
        [&](ScriptedHttpServer::Exchange& exchange)
        {
            exchange.SendRaw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
            partSent.set_value();
            exchange.WaitForClientClose();
        });
    CurlClient client(CurlClientConfig{});
    std::atomic<bool> reset{false};
    std::string memory(100, '\0');
    CurlRequest request = Get(server.Url() + "/stall");
    request.sinkData = memory.data();
    request.sinkCapacity = memory.size();
    request.shouldContinue = [&] { return !reset.load(); };
    auto answer = std::make_shared<std::promise<CurlResponse>>();
    auto future = answer->get_future();
    client.SendAsync(std::move(request), [answer](CurlResponse&& response) { answer->set_value(std::move(response)); });
    partSent.get_future().wait();
    reset = true;
    const CurlResponse response = future.get();
    EXPECT_TRUE(response.cancelled);
    EXPECT_FALSE(response.TransportOk());
}

TEST(CurlClientTest, NoProgressForTheRequestTimeOutFailsTheTransfer)
{
    ScriptedHttpServer server(
        [](ScriptedHttpServer::Exchange& exchange)
        {
            exchange.SendRaw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n01234");
            exchange.WaitForClientClose();
        });
    CurlClientConfig config;
    config.requestTimeoutMs = 1000;
    CurlClient client(config);
    const CurlResponse response = client.Send(Get(server.Url() + "/slow"));
    EXPECT_FALSE(response.TransportOk());
    EXPECT_FALSE(response.cancelled);
    EXPECT_EQ(response.curlCode, 28) << response.errorText; // CURLE_OPERATION_TIMEDOUT
}

TEST(CurlClientTest, TheProxyIsTheConfiguredOneNeverTheEnvironments)
{
    std::string proxied;
    ScriptedHttpServer proxy(
        [&](ScriptedHttpServer::Exchange& exchange)
        {
            proxied = exchange.target;
            exchange.Respond(200, {}, "via proxy");
        });
    ScriptedHttpServer origin([](ScriptedHttpServer::Exchange& exchange) { exchange.Respond(200, {}, "direct"); });
    // A proxy in the environment that would swallow every request.
    ::setenv("http_proxy", proxy.Url().c_str(), 1);
    ::setenv("HTTP_PROXY", proxy.Url().c_str(), 1);
    ::setenv("ALL_PROXY", proxy.Url().c_str(), 1);
    {
        CurlClient direct(CurlClientConfig{});
        const CurlResponse response = direct.Send(Get(origin.Url() + "/x"));
        EXPECT_EQ(response.body, "direct");
    }
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");

    CurlClientConfig config;
    config.proxy = CurlProxy{"127.0.0.1", proxy.Port(), "", {}};
    CurlClient viaProxy(config);
    const CurlResponse response = viaProxy.Send(Get("http://192.0.2.1:81/object?x=1"));
    EXPECT_EQ(response.body, "via proxy");
    EXPECT_EQ(proxied, "http://192.0.2.1:81/object?x=1");
}

TEST(CurlClientTest, DestroyingTheClientAnswersWhatIsOpen)
{
    ScriptedHttpServer server(
        [](ScriptedHttpServer::Exchange& exchange)
        {
            exchange.SendRaw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0");
            exchange.WaitForClientClose();
        });
    std::vector<std::future<CurlResponse>> answers;
    {
        CurlClientConfig config;
        config.maxConnections = 1;
        CurlClient client(config);
        for (int i = 0; i < 3; ++i)
        {
            auto promise = std::make_shared<std::promise<CurlResponse>>();
            answers.push_back(promise->get_future());
            client.SendAsync(Get(server.Url() + "/"),
                             [promise](CurlResponse&& response) { promise->set_value(std::move(response)); });
        }
    }
    for (auto& answer : answers)
        EXPECT_TRUE(answer.get().cancelled);
}

namespace
{
class HelloHandler : public Poco::Net::HTTPRequestHandler
{
public:
    void handleRequest(Poco::Net::HTTPServerRequest&, Poco::Net::HTTPServerResponse& response) override
    {
        response.setContentLength(5);
        response.send() << "hello";
    }
};
class HelloFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new HelloHandler;
    }
};
} // namespace

TEST(CurlClientTest, TlsPeersAreVerifiedAgainstTheSystemAndTheExtraBundle)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const std::string script =
        "cd '" + d +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj /CN=velor-test-ca >/dev/null 2>&1 && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 "
        ">/dev/null 2>&1 && printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
        "-days 2 -extfile ext.cnf >/dev/null 2>&1";
    ASSERT_EQ(std::system(script.c_str()), 0);

    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, d + "/server.key",
                                                             d + "/server.pem", "", Poco::Net::Context::VERIFY_NONE);
    Poco::Net::SecureServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), 64, context);
    const uint16_t port = socket.address().port();
    Poco::Net::HTTPServer server(new HelloFactory, socket, new Poco::Net::HTTPServerParams);
    server.start();
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";

    const std::string previous = CaCertificates::GetExtraBundle();
    CaCertificates::SetExtraBundle("");
    {
        CurlClient client(CurlClientConfig{});
        const CurlResponse refused = client.Send(Get(url));
        EXPECT_EQ(refused.curlCode, 60) << refused.errorText; // CURLE_PEER_FAILED_VERIFICATION
    }
    CaCertificates::SetExtraBundle(d + "/ca.pem");
    {
        CurlClient client(CurlClientConfig{});
        const CurlResponse accepted = client.Send(Get(url));
        EXPECT_TRUE(accepted.TransportOk()) << accepted.errorText;
        EXPECT_EQ(accepted.body, "hello");
    }
    CaCertificates::SetExtraBundle(previous);
    server.stop();
}
