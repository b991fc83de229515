// Kept apart from TcpProxyConfig.cpp: only this part needs the networking library.
#include <Poco/Net/HTTPClientSession.h>

#include "Common/Proxy/TcpProxyConfig.h"

bool TcpProxyConfig::ApplyToPocoHTTPClientSession(Poco::Net::HTTPClientSession* session) const
{
    if (m_host.empty())
        return false;
    Poco::Net::HTTPClientSession::ProxyConfig config;
    config.host = m_host;
    config.port = m_port;
    config.username = m_user;
    config.password = m_password;
    session->setProxyConfig(config);
    return true;
}
