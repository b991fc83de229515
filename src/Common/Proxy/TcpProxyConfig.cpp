#include "Common/Proxy/TcpProxyConfig.h"

#include <boost/asio/ip/address.hpp>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"

namespace
{

std::string MaskUserInfo(const std::string& userInfo)
{
    if (userInfo.empty())
        return userInfo;
    return userInfo.find(':') == std::string::npos ? "*" : "*:*";
}

} // namespace

std::string MaskProxyCredentials(const std::string& text)
{
    const auto schemeEnd = text.find("://");
    const size_t authority = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const auto authorityEnd = text.find_first_of("/?#", authority);
    if (authorityEnd == authority)
        return text;
    const auto at = text.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd - 1);
    if (at == std::string::npos || at < authority)
        return text;
    return text.substr(0, authority) + MaskUserInfo(text.substr(authority, at - authority)) + text.substr(at);
}

TcpProxyConfig::TcpProxyConfig() : TcpProxyConfig("", "") {}

TcpProxyConfig::TcpProxyConfig(std::string uriText, std::string fqdn) : m_fqdn(std::move(fqdn))
{
    SetUri(uriText);
    m_port = m_uri.getPort();
    m_host = m_uri.getHost();
    SetScheme();
    SetAuthentication();
    SetEndpoint();
}

void TcpProxyConfig::SetUri(const std::string& text)
{
    const bool emptyIpv6 = text.find("[]") != std::string::npos;
    std::string full = text;
    if (full.find("://") == std::string::npos)
        full.insert(0, "http://");
    try
    {
        m_uri = Poco::URI(full);
    }
    catch (const std::exception&)
    {
        VELOR_THROW(InvalidArgumentException("Invalid proxy URI"));
    }
    if (m_uri.getHost().empty() && emptyIpv6)
        VELOR_THROW(InvalidArgumentException("Invalid proxy URI"));
}

void TcpProxyConfig::SetScheme()
{
    if (m_uri.getScheme() != "http")
        VELOR_THROW(InvalidArgumentException("Unsupported tcp proxy scheme: " + m_uri.getScheme()));
    m_scheme = Scheme::Http;
}

void TcpProxyConfig::SetAuthentication()
{
    const std::string& userInfo = m_uri.getUserInfo();
    const auto colon = userInfo.find(':');
    if (colon == std::string::npos)
    {
        m_user = userInfo;
        return;
    }
    m_user = userInfo.substr(0, colon);
    m_password = userInfo.substr(colon + 1);
}

void TcpProxyConfig::SetEndpoint()
{
    if (m_host.empty())
        return;
    boost::system::error_code ec;
    std::string literal = m_host;
    if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']')
        literal = literal.substr(1, literal.size() - 2);
    const auto address = boost::asio::ip::make_address(literal, ec);
    if (ec)
        VELOR_THROW(InvalidArgumentException("Invalid proxy host (only IP addresses are supported): " + m_host));
    m_endpoint = boost::asio::ip::tcp::endpoint(address, m_port);
    if (address.is_v6() && m_host.front() != '[' && m_host.back() != ']')
        m_host = "[" + m_host + "]";
}

std::string TcpProxyConfig::ToLoggableString() const
{
    if (m_host.empty())
        return "DIRECT";
    Poco::URI copy(m_uri);
    // User names are credentials too: neither they nor passwords reach a log.
    if (!m_password.empty())
        copy.setUserInfo("*:*");
    else if (!m_user.empty())
        copy.setUserInfo("*");
    else
        copy.setUserInfo("");
    return copy.toString();
}

bool TcpProxyConfig::operator==(const TcpProxyConfig& other) const
{
    return m_uri == other.m_uri && m_endpoint == other.m_endpoint && m_scheme == other.m_scheme &&
           m_host == other.m_host && m_fqdn == other.m_fqdn && m_port == other.m_port && m_user == other.m_user &&
           m_password == other.m_password;
}
