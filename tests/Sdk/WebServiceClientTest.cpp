#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Util/LayeredConfiguration.h>

#include "ObjectStore/ScriptedHttpServer.h"
#include "Platform/CaCertificates.h"
#include "Sdk/Api/LastError.h"
#include "Sdk/Daemon.h"
#include "Sdk/WebServiceClient.h"
#include "TestSupport/TempDir.h"
#include "velor.h"

using VelorNativeSdk::Daemon;
using VelorNativeSdk::WebServiceClient;

TEST(WebServiceClientTest, ServiceAccountTokenParts)
{
    struct Case
    {
        const char* token;
        const char* bearer; // null: refused with `error`
        const char* secret;
        const char* error;
    };
    const Case cases[] = {
        {"", nullptr, nullptr, "Invalid service account token format (missing first colon)"},
        {"abc", nullptr, nullptr, "Invalid service account token format (missing first colon)"},
        {"a:b", nullptr, nullptr, "Invalid service account token format (missing second colon)"},
        {"a:", nullptr, nullptr, "Invalid service account token format (missing second colon)"},
        {"a::k", "a:", "k", nullptr},
        {"a:b:", "a:b", "", nullptr},
        {"a:b:c:d", "a:b", "c:d", nullptr},
        {":b:c", ":b", "c", nullptr},
    };
    for (const auto& c : cases)
    {
        if (c.bearer)
        {
            auto parsed = WebServiceClient::ParseServiceAccountToken(ToSecureString(c.token));
            EXPECT_EQ(ToPlainString(parsed.accessToken), c.bearer) << c.token;
            EXPECT_EQ(ToPlainString(parsed.serviceIdentitySecretKey), c.secret) << c.token;
        }
        else
        {
            try
            {
                WebServiceClient::ParseServiceAccountToken(ToSecureString(c.token));
                ADD_FAILURE() << c.token;
            }
            catch (const std::invalid_argument& e)
            {
                EXPECT_STREQ(e.what(), c.error);
            }
        }
    }
    EXPECT_THROW(WebServiceClient(""), std::invalid_argument);
}

namespace
{
// Answers every request with a fixed status and body and records the request path.
class FixedHandler : public Poco::Net::HTTPRequestHandler
{
public:
    FixedHandler(int status, std::string body, std::string* path)
        : m_status(status), m_body(std::move(body)), m_path(path)
    {
    }
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        *m_path = request.getURI();
        response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(m_status));
        response.setContentLength(static_cast<std::streamsize>(m_body.size()));
        response.send() << m_body;
    }

private:
    int m_status;
    std::string m_body;
    std::string* m_path;
};

class FixedFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    int status = 200;
    std::string body;
    std::string path;
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new FixedHandler(status, body, &path);
    }
};

class WebServiceClientServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        factory = new FixedFactory;
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        port = socket.address().port();
        server = std::make_unique<Poco::Net::HTTPServer>(factory, socket, new Poco::Net::HTTPServerParams);
        server->start();
    }
    void TearDown() override { server->stop(); }

    std::string Base(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

    FixedFactory* factory = nullptr; // owned by the server
    std::unique_ptr<Poco::Net::HTTPServer> server;
    uint16_t port = 0;
};
} // namespace

TEST_F(WebServiceClientServerTest, RequestPathsAndStatusTexts)
{
    const SecureString bearer = ToSecureString("t:k");
    factory->body = "{}";
    for (const char* base : {"/api/v2", "/api/v2/", "/api/v2?x=1"})
    {
        WebServiceClient(Base(base)).HttpGet("service-accounts/me", &bearer);
        EXPECT_EQ(factory->path, "/api/v2/service-accounts/me") << base;
    }
    WebServiceClient(Base("")).HttpGet("service-accounts/me", &bearer);
    EXPECT_EQ(factory->path, "/service-accounts/me");

    struct Case
    {
        int status;
        const char* body;
        const char* text;
    };
    const Case cases[] = {
        {404, "", "ResourceNotFoundError: GET x failed (HTTP 404)"},
        {404, "gone", "ResourceNotFoundError: GET x failed (HTTP 404): gone"},
        {401, "", "AuthenticationError: GET x failed (HTTP 401)"},
        {403, "", "PermissionDeniedError: GET x failed (HTTP 403)"},
        {400, "", "HTTPError: GET x failed (HTTP 400)"},
        {302, "", "HTTPError: GET x failed (HTTP 302)"},
        {502, "", "ServerError: GET x failed (HTTP 502)"},
    };
    WebServiceClient client(Base("/api"));
    for (const auto& c : cases)
    {
        factory->status = c.status;
        factory->body = c.body;
        try
        {
            client.HttpGet("x", &bearer);
            ADD_FAILURE() << c.status;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST_F(WebServiceClientServerTest, ListingRulesAndNetworkFailures)
{
    const SecureString bearer = ToSecureString("t:k");
    WebServiceClient client(Base("/api/v2"));
    factory->body = R"([{"id":"a","name":"n","size":5},{"id":"b","name":"n","size":{"totalBytes":"7"},
                        "hubDataEndpoints":["h1","h2"]}])";
    auto items = client.ListVolmarks("ws", bearer);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].totalBytes, 0u);
    EXPECT_EQ(items[1].totalBytes, 7u);
    EXPECT_EQ(items[1].hubDataEndpoints, (std::vector<std::string>{"h1", "h2"}));
    EXPECT_EQ(client.FetchVolmarkInfoByName("ws", "n", bearer).id, "a"); // the first of two
    EXPECT_THROW(client.FetchVolmarkInfoByName("ws", "N", bearer), std::runtime_error);
    // Found by name without a discovery endpoint, but not by id.
    factory->body = R"({"id":"a","name":"n"})";
    EXPECT_THROW(client.FetchVolmarkInfoById("ws", "a", bearer), std::runtime_error);
    factory->body = R"([{"id":"a","name":"n","hubDataEndpoints":"h"}])";
    EXPECT_ANY_THROW(client.ListVolmarks("ws", bearer));
}

TEST(WebServiceClientTest, RefusesBearerOverPlainHttpToRemoteHosts)
{
    const SecureString bearer = ToSecureString("t:k");
    try
    {
        WebServiceClient("http://example.invalid/api").HttpGet("x", &bearer);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Refusing to send credentials over plain HTTP to example.invalid");
    }
    try
    {
        WebServiceClient("http://127.0.0.1:1/api").HttpGet("x", &bearer);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()).rfind("HTTP request failed: ", 0), 0u) << e.what();
    }
}

TEST(SdkDaemonTest, LinkConfigurationLayers)
{
    Daemon daemon(Daemon::Configuration{
        {"configPath", "/tmp/velor-cfg"}, {"rootPath", "/tmp/r"}, {"logFormat", "detailed"}, {"x", "1"}});
    EXPECT_EQ(daemon.GetDefaults().at("configPath"), "/tmp/velor-cfg/");
    EXPECT_EQ(daemon.GetDefaults().at("rootPath"), "/tmp/r/");
    EXPECT_EQ(daemon.GetDefaults().at("fs.cache.size"), "1024");
    auto config = daemon.BuildLinkConfiguration("5d1c2b3a-4f5e-4d6c-8b7a-9e8f7a6b5c4d");
    EXPECT_EQ(config->getString("configPath"), "/tmp/velor-cfg/instances/5d1c2b3a-4f5e-4d6c-8b7a-9e8f7a6b5c4d/");
    EXPECT_EQ(config->getString("application.dir"), config->getString("configPath"));
    EXPECT_EQ(config->getString("logFormat"), "detailed"); // the host wins
    EXPECT_EQ(config->getString("x"), "1");
    EXPECT_EQ(config->getString("rootPath"), "/tmp/r/"); // the host's root path is not layered over
    Daemon withCache(Daemon::Configuration{{"fs.cache.size", "10"}});
    EXPECT_EQ(withCache.GetDefaults().count("fs.cache.size"), 0u);
}

namespace
{
using Exchange = ScriptedHttpServer::Exchange;

// The text of the exception `call` throws, or "" when it returns.
template <class Call> std::string FailureOf(Call&& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return {};
}

std::string CapText(size_t cap)
{
    return "HTTP request failed: the answer's body is longer than the limit of " + std::to_string(cap) +
           " bytes (\"webservice.maxResponseBytes\")";
}

const char DEADLINE_TEXT[] =
    "HTTP request failed: no whole answer within the deadline of 1 s (\"webservice.requestTimeoutSeconds\")";
const char CANCELLED_TEXT[] = "HTTP request failed: the call was cancelled";

// Signals once, the first time a request reaches the handler.
struct Arrival
{
    std::promise<void> promise;
    std::atomic<bool> signalled{false};
    void Signal()
    {
        if (!signalled.exchange(true))
            promise.set_value();
    }
};
} // namespace

TEST(WebServiceClientLimits, LongBodiesAndStalledAnswersEndTheCall)
{
    constexpr size_t CAP = 1000;
    struct Case
    {
        const char* what;
        long timeoutSeconds;
        std::function<void(Exchange&)> answer;
        std::string failure; // "" : the call returns the body
    };
    const Case cases[] = {
        {"a body of exactly the cap", 60, [](Exchange& e) { e.Respond(200, {}, std::string(CAP, 'x')); }, ""},
        {"a body one byte over the cap", 60, [](Exchange& e) { e.Respond(200, {}, std::string(CAP + 1, 'x')); },
         CapText(CAP)},
        {"an error body over the cap", 60, [](Exchange& e) { e.Respond(500, {}, std::string(CAP * 3, 'x')); },
         CapText(CAP)},
        {"an endless chunked body", 60,
         [](Exchange& e)
         {
             e.SendRaw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
             while (!e.closed)
                 e.SendRaw("100\r\n" + std::string(256, 'x') + "\r\n");
         },
         CapText(CAP)},
        {"a head that never ends", 1,
         [](Exchange& e)
         {
             e.SendRaw("HTTP/1.1 200 OK\r\n");
             e.WaitForClientClose();
         },
         DEADLINE_TEXT},
        {"a body that stops short", 1,
         [](Exchange& e)
         {
             e.SendRaw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nx");
             e.WaitForClientClose();
         },
         DEADLINE_TEXT},
        {"no answer at all", 1, [](Exchange& e) { e.WaitForClientClose(); }, DEADLINE_TEXT},
    };
    for (const auto& c : cases)
    {
        ScriptedHttpServer server(c.answer);
        WebServiceClient client(server.Url() + "/api", {c.timeoutSeconds, CAP});
        std::string body;
        EXPECT_EQ(FailureOf([&] { body = client.HttpGet("x", nullptr); }), c.failure) << c.what;
        if (c.failure.empty())
        {
            EXPECT_EQ(body, std::string(CAP, 'x')) << c.what;
        }
    }
}

TEST(WebServiceClientLimits, ErrorBodiesAreQuotedUpToABound)
{
    ScriptedHttpServer server([](Exchange& e) { e.Respond(404, {}, std::string(5000, 'y')); });
    WebServiceClient client(server.Url() + "/api");
    EXPECT_EQ(FailureOf([&] { client.HttpGet("x", nullptr); }),
              "ResourceNotFoundError: GET x failed (HTTP 404): " +
                  std::string(WebServiceClient::MAX_QUOTED_BODY_BYTES, 'y') + "...[cut]");
}

TEST(WebServiceClientLimits, CancelEndsTheCallInFlightAndEveryLaterOne)
{
    Arrival arrival;
    ScriptedHttpServer server(
        [&](Exchange& e)
        {
            arrival.Signal();
            e.WaitForClientClose();
        });
    WebServiceClient client(server.Url() + "/api");
    std::string failure;
    std::thread caller([&] { failure = FailureOf([&] { client.HttpGet("x", nullptr); }); });
    arrival.promise.get_future().wait();
    client.Cancel();
    caller.join();
    EXPECT_EQ(failure, CANCELLED_TEXT);
    EXPECT_EQ(FailureOf([&] { client.HttpGet("x", nullptr); }), CANCELLED_TEXT);
    EXPECT_EQ(server.Requests(), 1);
}

TEST(WebServiceClientLimits, StopCancelsALoginInFlight)
{
    Arrival arrival;
    ScriptedHttpServer server(
        [&](Exchange& e)
        {
            arrival.Signal();
            e.WaitForClientClose();
        });
    const TempDir dir("velor-sdk");
    const std::string config =
        R"({"configPath":")" + dir.Path().string() + R"(","webservice.url":")" + server.Url() + R"(/api"})";
    velor_daemon* daemon = velor_daemon_create(config.c_str());
    ASSERT_NE(daemon, nullptr) << velor_last_error();
    ASSERT_EQ(velor_daemon_start(daemon), 0) << velor_last_error();
    std::string failure;
    std::thread login(
        [&]
        {
            EXPECT_EQ(velor_authenticate(daemon, "sa:token:secret"), nullptr);
            failure = velor_last_error();
        });
    arrival.promise.get_future().wait();
    EXPECT_EQ(velor_daemon_stop(daemon), 0) << velor_last_error();
    login.join();
    EXPECT_EQ(failure, std::string("Authentication failed: ") + CANCELLED_TEXT);
    EXPECT_EQ(velor_daemon_is_running(daemon), 0);
    velor_daemon_destroy(daemon);
}

TEST(WebServiceClientLimits, SettingsAreCheckedAtStart)
{
    const TempDir dir("velor-sdk");
    struct Case
    {
        const char* key;
        const char* value;
    };
    for (const auto& c : {Case{"webservice.requestTimeoutSeconds", "0"}, Case{"webservice.requestTimeoutSeconds", "x"},
                          Case{"webservice.maxResponseBytes", "-1"}})
    {
        const std::string config =
            R"({"configPath":")" + dir.Path().string() + R"(",")" + c.key + R"(":")" + c.value + R"("})";
        velor_daemon* daemon = velor_daemon_create(config.c_str());
        ASSERT_NE(daemon, nullptr) << velor_last_error();
        EXPECT_EQ(velor_daemon_start(daemon), -1);
        EXPECT_EQ(std::string(velor_last_error()), std::string("Failed to start daemon: \"") + c.key +
                                                       "\" must be a whole number above 0, not \"" + c.value + "\"");
        velor_daemon_destroy(daemon);
    }
}

TEST(WebServiceClientHeaders, ControlBytesNeverReachTheWire)
{
    std::map<std::string, std::string> seen;
    ScriptedHttpServer server(
        [&](Exchange& e)
        {
            seen = e.headers;
            e.Respond(200, {}, "{}");
        });
    WebServiceClient client(server.Url() + "/api");
    for (const std::string& bad : {std::string("t:k\r\nX-Injected: 1"), std::string("t:k\n"), std::string("t\rk"),
                                   std::string("t:k\0x", 5), std::string("t:\x7f"), std::string("t:\tk")})
    {
        const SecureString bearer(bad.data(), bad.size());
        EXPECT_EQ(FailureOf([&] { client.HttpGet("x", &bearer); }),
                  "HTTP request failed: the bearer token holds a control character");
    }
    EXPECT_EQ(server.Requests(), 0);

    const SecureString bearer = ToSecureString("t:k");
    client.HttpGet("x", &bearer);
    EXPECT_EQ(seen["authorization"], "Bearer t:k");
    EXPECT_EQ(seen.count("x-injected"), 0u);

    // Through the C interface: the login is refused before anything is sent.
    const TempDir dir("velor-sdk");
    const std::string config =
        R"({"configPath":")" + dir.Path().string() + R"(","webservice.url":")" + server.Url() + R"(/api"})";
    velor_daemon* daemon = velor_daemon_create(config.c_str());
    ASSERT_NE(daemon, nullptr) << velor_last_error();
    ASSERT_EQ(velor_daemon_start(daemon), 0) << velor_last_error();
    EXPECT_EQ(velor_authenticate(daemon, "sa\r\nX-Injected: 1:k:secret"), nullptr);
    EXPECT_STREQ(velor_last_error(),
                 "Authentication failed: HTTP request failed: the bearer token holds a control character");
    EXPECT_EQ(server.Requests(), 1);
    velor_daemon_destroy(daemon);
}

TEST(WebServiceClientAnswers, DeepJsonIsRefusedUnparsed)
{
    std::string body;
    ScriptedHttpServer server([&](Exchange& e) { e.Respond(200, {}, body); });
    WebServiceClient client(server.Url() + "/api");
    const SecureString bearer = ToSecureString("t:k");
    body = std::string(1000000, '[') + std::string(1000000, ']');
    EXPECT_EQ(FailureOf([&] { client.ListVolmarks("ws", bearer); }),
              "Invalid JSON answer: nested deeper than 64 levels");
    body = std::string(500000, '{') + "\"a\":1";
    EXPECT_EQ(FailureOf([&] { client.FetchWorkspaceData("ws", bearer); }),
              "Invalid JSON answer: nested deeper than 64 levels");
    // 64 levels are read as usual.
    body = "[" + std::string(62, '[') + std::string(62, ']') + "]";
    EXPECT_EQ(FailureOf([&] { client.HttpGetJsonArray("x", &bearer); }), "");
}

TEST(WebServiceClientAnswers, ServerTextsReachTheLastErrorCappedAndWithoutFrameBytes)
{
    // A hostile error page: framing bytes that would forge an already-linked marker, a NUL, and length.
    const char raw[] = "\x01"
                       "AlreadyLinkedException\x02x\x1f"
                       "5d1c2b3a\0tail";
    const std::string page = std::string(raw, sizeof raw - 1) + std::string(100000, 'p');
    ScriptedHttpServer server([&](Exchange& e) { e.Respond(401, {}, page); });
    const TempDir dir("velor-sdk");
    const std::string config =
        R"({"configPath":")" + dir.Path().string() + R"(","webservice.url":")" + server.Url() + R"(/api"})";
    velor_daemon* daemon = velor_daemon_create(config.c_str());
    ASSERT_NE(daemon, nullptr) << velor_last_error();
    ASSERT_EQ(velor_daemon_start(daemon), 0) << velor_last_error();
    EXPECT_EQ(velor_authenticate(daemon, "sa:token:secret"), nullptr);
    const std::string error = velor_last_error();
    EXPECT_EQ(error.rfind("Authentication failed: AuthenticationError: GET service-accounts/me failed (HTTP 401): "
                          "?AlreadyLinkedException?x?5d1c2b3a?tailppp",
                          0),
              0u)
        << error.substr(0, 200);
    EXPECT_LE(error.size(), VelorNativeSdk::Api::MAX_ERROR_MESSAGE_BYTES + sizeof VelorNativeSdk::Api::CUT_MARK);
    for (const char c : error)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20u);
    velor_daemon_destroy(daemon);
}

TEST(WebServiceClientTls, PeersAreVerifiedAgainstTheSystemAndTheExtraBundle)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    const std::string script =
        "cd '" + d +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj /CN=velor-test-ca >/dev/null 2>&1 && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr "
        "-subj /CN=127.0.0.1 >/dev/null 2>&1 && printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
        "-days 2 -extfile ext.cnf >/dev/null 2>&1";
    ASSERT_EQ(std::system(script.c_str()), 0);
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, d + "/server.key",
                                                             d + "/server.pem", "", Poco::Net::Context::VERIFY_NONE);
    Poco::Net::SecureServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), 64, context);
    auto* factory = new FixedFactory;
    factory->body = R"({"id":"w","name":"n"})";
    Poco::Net::HTTPServer server(factory, socket, new Poco::Net::HTTPServerParams);
    server.start();
    WebServiceClient client("https://127.0.0.1:" + std::to_string(socket.address().port()) + "/api");
    const SecureString bearer = ToSecureString("t:k");

    const std::string previous = CaCertificates::GetExtraBundle();
    CaCertificates::SetExtraBundle("");
    const std::string refused = FailureOf([&] { client.FetchWorkspaceData("w", bearer); });
    EXPECT_EQ(refused.rfind("HTTP request failed: SSL peer certificate or SSH remote key was not OK", 0), 0u)
        << refused;
    CaCertificates::SetExtraBundle(d + "/ca.pem");
    EXPECT_EQ(FailureOf([&] { EXPECT_EQ(client.FetchWorkspaceData("w", bearer).name, "n"); }), "");
    EXPECT_EQ(factory->path, "/api/workspaces/w");
    CaCertificates::SetExtraBundle(previous);
    server.stop();
}
