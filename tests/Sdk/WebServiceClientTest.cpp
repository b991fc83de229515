#include <gtest/gtest.h>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Util/LayeredConfiguration.h>

#include "Sdk/Daemon.h"
#include "Sdk/WebServiceClient.h"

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
