#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Proxy/EndpointParsing.h"
#include "Common/Proxy/TcpProxyConfig.h"

namespace
{

struct ConfigCase
{
    std::string text;
    std::string host; // "" with an error: the construction fails
    uint16_t port;
    std::string loggable;
    std::string user;
    std::string password;
    std::string error; // inner text of the InvalidArgumentException
};

} // namespace

TEST(ProxyConfigTest, BuildsAndValidatesFromText)
{
    const std::vector<ConfigCase> cases{
        {"10.0.0.1:3128", "10.0.0.1", 3128, "http://10.0.0.1:3128", "", "", ""},
        {"http://10.0.0.1", "10.0.0.1", 80, "http://10.0.0.1", "", "", ""},
        {"HTTP://10.0.0.1:8080", "10.0.0.1", 8080, "http://10.0.0.1:8080", "", "", ""},
        {"http://[::1]:3128", "[::1]", 3128, "http://[::1]:3128", "", "", ""},
        {"http://bob:pa:ss@10.0.0.1:3128", "10.0.0.1", 3128, "http://*:*@10.0.0.1:3128", "bob", "pa:ss", ""},
        {"http://bob@10.0.0.1:3128", "10.0.0.1", 3128, "http://*@10.0.0.1:3128", "bob", "", ""},
        {"http://:secret@10.0.0.1:3128", "10.0.0.1", 3128, "http://*:*@10.0.0.1:3128", "", "secret", ""},
        {"", "", 80, "DIRECT", "", "", ""},
        {"https://10.0.0.1:443", "", 0, "", "", "", "Unsupported tcp proxy scheme: https"},
        {"proxy.example:3128", "", 0, "", "", "",
         "Invalid proxy host (only IP addresses are supported): proxy.example"},
        {"http://[]:3128", "", 0, "", "", "", "Invalid proxy URI"},
        {"http://10.0.0.1:99999", "", 0, "", "", "", "Invalid proxy URI"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        if (!c.error.empty())
        {
            try
            {
                TcpProxyConfig config(c.text, "");
                FAIL() << "accepted";
            }
            catch (const InvalidArgumentException& e)
            {
                EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), c.error);
            }
            continue;
        }
        const TcpProxyConfig config(c.text, "");
        EXPECT_EQ(config.GetProxyHost(), c.host);
        EXPECT_EQ(config.GetPort(), c.port);
        EXPECT_EQ(config.ToLoggableString(), c.loggable);
        EXPECT_EQ(config.GetUser(), c.user);
        EXPECT_EQ(config.GetPassword(), c.password);
        EXPECT_EQ(config.GetScheme(), TcpProxyConfig::Scheme::Http);
        if (!c.host.empty())
        {
            EXPECT_EQ(config.GetEndpoint().port(), c.port);
        }
    }
    EXPECT_EQ(TcpProxyConfig(), TcpProxyConfig("", ""));
    EXPECT_EQ(TcpProxyConfig().GetEndpoint(), boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::any(), 0));
    EXPECT_FALSE(TcpProxyConfig("10.0.0.1:1", "") == TcpProxyConfig("10.0.0.1:1", "name"));
    EXPECT_TRUE(TcpProxyConfig("http://[::1]:3128", "").GetEndpoint().address().is_v6());
}

TEST(ProxyConfigTest, CredentialsAreMaskedInFreeText)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"http://bob:secret@10.0.0.1:3128", "http://*:*@10.0.0.1:3128"},
        {"bob:secret@proxy:3128", "*:*@proxy:3128"},
        {"http://bob@proxy/path@x", "http://*@proxy/path@x"},
        {"http://proxy:3128", "http://proxy:3128"},
        {"PROXY 10.0.0.1:3128", "PROXY 10.0.0.1:3128"},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(MaskProxyCredentials(text), masked) << text;
}

TEST(ProxyEndpointTest, ParseIpPort)
{
    using boost::asio::ip::make_address;
    using Endpoint = boost::asio::ip::tcp::endpoint;
    const std::vector<std::tuple<std::string, uint16_t, Endpoint>> good{
        {"", 80, Endpoint(make_address("0.0.0.0"), 0)},
        {"127.0.0.1", 8080, Endpoint(make_address("127.0.0.1"), 8080)},
        {"127.0.0.1:9000", 8080, Endpoint(make_address("127.0.0.1"), 9000)},
        {"[::1]", 9, Endpoint(make_address("::1"), 9)},
        {"[::1]:443", 9, Endpoint(make_address("::1"), 443)},
        {"10.0.0.1:+81", 9, Endpoint(make_address("10.0.0.1"), 81)},
        {"10.0.0.1:65535", 9, Endpoint(make_address("10.0.0.1"), 65535)},
    };
    for (const auto& [text, port, expected] : good)
        EXPECT_EQ(ParseIpPort(text, port), expected) << text;

    const std::vector<std::pair<std::string, std::string>> bad{
        {"[::1", "Malformed IPv6 endpoint."},
        {"[::1]x", "Malformed IPv6 endpoint."},
        {"[::1]:", "Malformed IPv6 endpoint."},
        {"10.0.0.1:", "Malformed IPv4 endpoint."},
        {"10.0.0.1:70000", "Invalid port."},
        {"10.0.0.1:-1", "Invalid port."},
        {"10.0.0.1:8o", "Invalid port."},
        {"10.0.0.1:-65535", "Invalid port."},
        {"example.com:80", "The IP address is malformed."},
    };
    for (const auto& [text, message] : bad)
    {
        try
        {
            ParseIpPort(text, 80);
            ADD_FAILURE() << text << " accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), message) << text;
        }
    }
}

TEST(ProxyEndpointTest, ParseHostPort)
{
    EXPECT_EQ(ParseHostPort("example:443", 80), std::make_pair(std::string("example"), uint16_t(443)));
    EXPECT_EQ(ParseHostPort("example", 80), std::make_pair(std::string("example"), uint16_t(80)));
    EXPECT_EQ(ParseHostPort("", 80), std::make_pair(std::string(), uint16_t(80)));
    const std::vector<std::pair<std::string, std::string>> bad{
        {"example:", "Invalid port."},
        {"example:-1", "Invalid port."},
        {"a:b:c", "Malformed endpoint address."},
        {"::1", "Malformed endpoint address."},
    };
    for (const auto& [text, message] : bad)
    {
        try
        {
            ParseHostPort(text, 80);
            ADD_FAILURE() << text << " accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_EQ(std::string(GetExceptionInnerWhat(e)), message) << text;
        }
    }
}
