// One outgoing HTTP proxy, as the proxy resolver hands it to network clients. An empty host means a direct
// connection without proxy.
//
// Built from a proxy URI text ("http://" is put in front of a text without scheme): the scheme must be
// "http", the host an IP address literal (the resolver turns names into addresses and keeps the name in
// `fqdn`), user and password come from the URI's user information. Invalid text throws
// InvalidArgumentException; no half-built configuration exists.
//
// ToLoggableString never shows the user name or the password. Plain value type; no shared state.
#pragma once

#include <cstdint>
#include <string>

#include <Poco/URI.h>
#include <boost/asio/ip/tcp.hpp>

namespace Poco::Net
{
class HTTPClientSession;
}

class TcpProxyConfig
{
public:
    enum class Scheme : int32_t
    {
        Http = 0,
    };

    // The direct configuration: host empty, port 80, endpoint 0.0.0.0:0, no credentials.
    TcpProxyConfig();
    TcpProxyConfig(std::string uriText, std::string fqdn);

    const std::string& GetProxyHost() const { return m_host; }
    const Poco::URI& GetUri() const { return m_uri; }
    const boost::asio::ip::tcp::endpoint& GetEndpoint() const { return m_endpoint; }
    Scheme GetScheme() const { return m_scheme; }
    const std::string& GetFqdn() const { return m_fqdn; }
    uint16_t GetPort() const { return m_port; }
    const std::string& GetUser() const { return m_user; }
    const std::string& GetPassword() const { return m_password; }
    bool IsDirect() const { return m_host.empty(); }

    // Sets the session's proxy (host, port, user, password; Basic authentication) and returns true;
    // leaves the session alone and returns false for the direct configuration.
    bool ApplyToPocoHTTPClientSession(Poco::Net::HTTPClientSession* session) const;

    // "DIRECT", or the URI with any user information replaced by "*" (user) and ":*" (password).
    std::string ToLoggableString() const;

    bool operator==(const TcpProxyConfig& other) const;

private:
    void SetUri(const std::string& text);
    void SetScheme();
    void SetAuthentication();
    void SetEndpoint();

    Poco::URI m_uri;
    boost::asio::ip::tcp::endpoint m_endpoint{boost::asio::ip::address_v4::any(), 0};
    Scheme m_scheme = Scheme::Http;
    std::string m_host;
    std::string m_fqdn;
    uint16_t m_port = 80;
    std::string m_user;
    std::string m_password;
};

// A proxy or URI text with its user information masked ("user:secret@" becomes "*:*@"), for log lines
// about texts that may not parse.
std::string MaskProxyCredentials(const std::string& text);
