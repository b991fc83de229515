#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>

#include "ObjectStore/S3/S3Client.h"
#include "ObjectStore/S3/S3Signer.h"
#include "TestSupport/PeerRequirement.h"
#include "VelorTestPaths.h"

using namespace S3;

namespace
{
struct Case
{
    std::string method;
    std::string scheme;
    std::string host;
    std::string path; // decoded
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;
    std::string region;
    std::string accessKey;
    std::string secretKey;
    std::string token;
    std::string amzDate;
};

std::string RunBotocore(const std::vector<Case>& cases)
{
    char input[] = "/tmp/velor-sigv4-XXXXXX";
    const int fd = mkstemp(input);
    if (fd < 0)
        return {};
    close(fd);
    {
        std::ofstream out(input);
        for (const auto& c : cases)
        {
            std::string url = c.scheme + "://" + c.host + S3Signer::UriEncode(c.path, true);
            std::string sep = "?";
            for (const auto& [k, v] : c.query)
            {
                url += sep + S3Signer::UriEncode(k, false) + "=" + S3Signer::UriEncode(v, false);
                sep = "&";
            }
            out << "header\t" << c.method << '\t' << url << '\t' << c.region << '\t' << c.accessKey << '\t'
                << c.secretKey << '\t' << c.token << '\t' << c.amzDate;
            for (const auto& [k, v] : c.headers)
                out << '\t' << k << '=' << v;
            out << '\n';
        }
    }
    const std::string command =
        std::string("/usr/bin/python3 ") + VELOR_TEST_DATA_DIR + "/botocore_sigv4.py < " + input + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        if (pclose(pipe) != 0)
            output.clear();
    }
    std::remove(input);
    return output;
}
} // namespace

TEST(S3SignerTest, MatchesBotocoreOnFixedInputs)
{
    const std::vector<Case> cases = {
        {"HEAD",
         "https",
         "examplebucket.s3.amazonaws.com",
         "/test.txt",
         {},
         {},
         "us-east-1",
         "AKIAIOSFODNN7EXAMPLE",
         "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
         "",
         "20130524T000000Z"},
        {"GET",
         "https",
         "s3.eu-west-1.amazonaws.com",
         "/bucket/dir/a file+ü.bin",
         {{"versionId", "1/2 3"}, {"acl", ""}},
         {{"Range", "bytes=0-9"}},
         "eu-west-1",
         "AK",
         "secret",
         "",
         "20260131T091502Z"},
        {"PUT",
         "https",
         "127.0.0.1:9000",
         "/b/k",
         {},
         {{"Content-Type", "application/octet-stream"}},
         "us-west-2",
         "AK2",
         "s2",
         "session-token",
         "20261216T120000Z"},
    };
    const std::string expected = RunBotocore(cases);
    if (expected.empty())
        VELOR_PEER_MISSING("botocore (python3-botocore) is not installed: the reference signatures cannot be made");
    std::istringstream lines(expected);
    for (const auto& c : cases)
    {
        std::string line;
        std::getline(lines, line);
        SignedRequest request{c.method, c.host, c.path, c.query, c.headers};
        Credentials credentials{c.accessKey, ToSecureString(c.secretKey), ToSecureString(c.token)};
        EXPECT_EQ(S3Signer::Sign(request, credentials, c.region, c.amzDate), line) << c.method << " " << c.path;
    }
}

namespace
{
class HeadHandler : public Poco::Net::HTTPRequestHandler
{
public:
    explicit HeadHandler(std::string* seen) : m_seen(seen) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        *m_seen = request.getMethod() + " " + request.getURI() + " " + request.get("Authorization", "");
        if (request.getURI() == "/bucket/missing")
            response.setStatus(Poco::Net::HTTPResponse::HTTP_NOT_FOUND);
        response.set("ETag", "\"abc\"");
        response.setContentLength(42);
        response.send();
    }

private:
    std::string* m_seen;
};

class HeadFactory : public Poco::Net::HTTPRequestHandlerFactory
{
public:
    std::string seen;
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new HeadHandler(&seen);
    }
};
} // namespace

TEST(S3ClientTest, HeadObjectWithPathAddressing)
{
    auto* factory = new HeadFactory;
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
    const auto port = socket.address().port();
    Poco::Net::HTTPServer server(factory, socket, new Poco::Net::HTTPServerParams);
    server.start();

    ClientConfiguration config;
    config.useHttps = false;
    config.useVirtualAddressing = false;
    config.endpointOverride = "127.0.0.1:" + std::to_string(port);
    S3Client client(config, {"AK", ToSecureString("SK"), {}});
    const Outcome ok = client.HeadObject("bucket", "dir/obj");
    EXPECT_TRUE(ok.success) << ok.errorMessage;
    EXPECT_EQ(ok.contentLength, 42u);
    EXPECT_EQ(ok.eTag, "\"abc\"");
    EXPECT_EQ(factory->seen.rfind("HEAD /bucket/dir/obj AWS4-HMAC-SHA256 Credential=AK/", 0), 0u) << factory->seen;

    const Outcome missing = client.HeadObject("bucket", "missing");
    EXPECT_FALSE(missing.success);
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(missing.errorMessage, "HTTP 404");
    server.stop();

    uint16_t closedPort = 0;
    {
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
        closedPort = probe.address().port();
    }
    config.endpointOverride = "127.0.0.1:" + std::to_string(closedPort);
    config.requestTimeoutMs = 2000;
    const Outcome refused = S3Client(config, {"AK", ToSecureString("SK"), {}}).HeadObject("bucket", "x");
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.errorMessage.empty());
}
