#include <sstream>

#include <Poco/Net/HTTPClientSession.h>
#include <gtest/gtest.h>

#include "LocalHttpServer.h"
#include "Rest/HttpClient.h"
#include "Service/ServiceExceptions.h"

namespace
{

void Answer(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    const std::string uri = request.getURI();
    auto send = [&](Poco::Net::HTTPResponse::HTTPStatus status, const std::string& body)
    {
        response.setStatus(status);
        response.setContentLength(static_cast<std::streamsize>(body.size()));
        response.send() << body;
    };
    if (uri == "/obj")
        send(Poco::Net::HTTPResponse::HTTP_OK, R"({"program":"velor","version":"1.2"})");
    else if (uri == "/arr")
        send(Poco::Net::HTTPResponse::HTTP_OK, "[]");
    else if (uri == "/text")
        send(Poco::Net::HTTPResponse::HTTP_OK, "plain text");
    else if (uri == "/num")
        send(Poco::Net::HTTPResponse::HTTP_OK, "5");
    else if (uri.rfind("/echo", 0) == 0)
        send(Poco::Net::HTTPResponse::HTTP_OK, R"({"method":")" + request.getMethod() + R"(","uri":")" + uri +
                                                   R"(","x":")" + request.get("X-Test", "") + R"("})");
    else
        send(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, "no such thing");
}

class HttpClientTest : public ::testing::Test
{
protected:
    LocalHttpServer server{Answer};
    HttpClient client{[this] { return HttpClient::SessionParameters{"127.0.0.1", server.Port(), 5}; }};
    HttpHeaders none;
};

} // namespace

TEST_F(HttpClientTest, JsonAnswers)
{
    EXPECT_THROW(client.GetSocketAddress(), InvalidSessionException); // no session before the first request
    ASSERT_TRUE(client.HttpGet("/obj", {}, none, HttpClient::NoDisplay));
    ASSERT_TRUE(client.GetResponse());
    EXPECT_EQ(client.GetResponse()->getValue<std::string>("program"), "velor");
    EXPECT_FALSE(client.GetResponseArr());
    EXPECT_EQ(client.GetSocketAddress().host().toString(), "127.0.0.1");

    ASSERT_TRUE(client.HttpGet("/arr", {}, none, HttpClient::NoDisplay));
    EXPECT_TRUE(client.GetResponseArr());
    EXPECT_FALSE(client.GetResponse());
}

TEST_F(HttpClientTest, AnswersThatAreNotJsonObjectsOrArraysFail)
{
    EXPECT_FALSE(client.HttpGet("/text", {}, none, HttpClient::NoDisplay)); // not JSON at all
    EXPECT_FALSE(client.GetResponse());
    EXPECT_FALSE(client.GetResponseArr());

    EXPECT_FALSE(client.HttpGet("/num", {}, none, HttpClient::NoDisplay)); // a JSON scalar is no answer
    EXPECT_FALSE(client.GetResponse());
    EXPECT_FALSE(client.GetResponseArr());

    testing::internal::CaptureStderr();
    EXPECT_FALSE(client.HttpGet("/missing", {}, none, HttpClient::Display));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Request failed with: Not Found\nno such thing\n");

    EXPECT_TRUE(client.HttpGet("/obj", {}, none, HttpClient::NoDisplay)); // the session recovers
}

TEST_F(HttpClientTest, RequestCarriesMethodQueryAndLastHeader)
{
    HttpHeaders headers;
    headers.add("X-Test", "first");
    headers.add("X-Test", "second");
    ASSERT_TRUE(client.HttpPost("/echo", {{"a", "1"}, {"b", "x y"}}, headers, HttpClient::NoDisplay));
    EXPECT_EQ(client.GetResponse()->getValue<std::string>("method"), "POST");
    EXPECT_EQ(client.GetResponse()->getValue<std::string>("uri"), "/echo?a=1&b=x%20y");
    EXPECT_EQ(client.GetResponse()->getValue<std::string>("x"), "second");
    ASSERT_TRUE(client.HttpDelete("/echo", {}, none, HttpClient::NoDisplay));
    EXPECT_EQ(client.GetResponse()->getValue<std::string>("method"), "DELETE");
    ASSERT_TRUE(client.HttpPut("/echo", {}, none, HttpClient::NoDisplay));
    EXPECT_EQ(client.GetResponse()->getValue<std::string>("method"), "PUT");
}

TEST(HttpClientNoServerTest, NoHostAndRefusedConnection)
{
    HttpClient noHost([] { return HttpClient::SessionParameters{}; });
    EXPECT_FALSE(noHost.HttpGet("/obj", {}, {}, HttpClient::Display));
    EXPECT_EQ(noHost.GetSession(), nullptr);

    uint16_t port = 0;
    {
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
        port = probe.address().port();
    } // closed: nothing listens there now
    HttpClient refused([port] { return HttpClient::SessionParameters{"127.0.0.1", port, 2}; });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(refused.HttpGet("/obj", {}, {}, HttpClient::NoDisplay));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(refused.HttpGet("/obj", {}, {}, HttpClient::Display));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Velor is currently not running on this instance.\n");
}
