#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/StreamCopier.h>
#include <gtest/gtest.h>

#include "Common/Proxy/ProxyNegotiate.h"
#include "Common/Proxy/TcpProxyConfig.h"
#include "LocalHttpServer.h"

TEST(ProxySessionTest, AppliedProxyCarriesRequestsAndCredentials)
{
    std::mutex mutex;
    std::string seenUri, seenAuth;
    LocalHttpServer proxy(
        [&](Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
        {
            {
                std::lock_guard lock(mutex);
                seenUri = request.getURI();
                seenAuth = request.get("Proxy-Authorization", "");
            }
            response.setContentLength(2);
            response.send() << "ok";
        });
    const TcpProxyConfig config("http://bob:pa:ss@127.0.0.1:" + std::to_string(proxy.Port()), "");

    Poco::Net::HTTPClientSession session("198.51.100.7", 80); // never reached: the proxy answers
    ASSERT_TRUE(config.ApplyToPocoHTTPClientSession(&session));
    EXPECT_EQ(session.getProxyHost(), "127.0.0.1");
    Poco::Net::HTTPRequest request("GET", "/object", Poco::Net::HTTPMessage::HTTP_1_1);
    session.sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::string body;
    Poco::StreamCopier::copyToString(session.receiveResponse(response), body);
    EXPECT_EQ(body, "ok");
    std::lock_guard lock(mutex);
    EXPECT_EQ(seenUri, "http://198.51.100.7:80/object");
    EXPECT_EQ(seenAuth, "Basic Ym9iOnBhOnNz"); // bob:pa:ss

    Poco::Net::HTTPClientSession direct("127.0.0.1", 1);
    EXPECT_FALSE(TcpProxyConfig().ApplyToPocoHTTPClientSession(&direct));
    EXPECT_TRUE(direct.getProxyHost().empty());
}

TEST(ProxySessionTest, NegotiateOffered)
{
    Poco::Net::HTTPResponse offered;
    offered.add("proxy-authenticate", "Basic realm=x");
    offered.add("proxy-authenticate", "negotiate");
    EXPECT_NO_THROW(Proxy::CheckNegotiateOffered(offered));

    Poco::Net::HTTPResponse basicOnly;
    basicOnly.add("Proxy-Authenticate", "Basic realm=x");
    try
    {
        Proxy::CheckNegotiateOffered(basicOnly);
        FAIL();
    }
    catch (const Poco::Net::HTTPException& e)
    {
        EXPECT_EQ(e.message(), "Proxy 407 response offers no supported auth scheme (Negotiate)");
        EXPECT_EQ(e.code(), 0);
    }
    Poco::Net::HTTPResponse none;
    try
    {
        Proxy::CheckNegotiateOffered(none);
        FAIL();
    }
    catch (const Poco::Net::HTTPException& e)
    {
        EXPECT_EQ(e.message(), "Proxy 407 response has no Proxy-Authenticate header");
    }
    EXPECT_EQ(Proxy::CreateNegotiateAuthProvider(), nullptr);
    EXPECT_EQ(Proxy::HTTP_HEADERS_END, "\r\n\r\n");
}
