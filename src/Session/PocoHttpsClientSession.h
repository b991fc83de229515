#pragma once
// PocoHttpsClientSession: the HTTPS client session of HttpSession. It connects as Poco's HTTPS session
// does, except through an HTTP proxy with a Negotiate provider: then it opens the CONNECT tunnel itself
// (a first CONNECT without token, Basic credentials when set; on 407 one more with a Negotiate token when
// the proxy offers Negotiate), runs the TLS handshake over the tunnel with the target as peer name and keeps
// the TLS session for reuse. This build's provider factory yields no provider, so the plain path is taken
// unless a provider is given.

#include <memory>
#include <optional>
#include <string>

#include <Poco/Net/HTTPSClientSession.h>

#include "Common/Logger/Logger.h"
#include "Common/Proxy/ProxyNegotiate.h"

class PocoHttpsClientSession : public Poco::Net::HTTPSClientSession
{
public:
    PocoHttpsClientSession(const std::string& host, unsigned short port, Poco::Net::Context::Ptr context);
    PocoHttpsClientSession(const std::string& host, unsigned short port, Poco::Net::Context::Ptr context,
                           std::unique_ptr<Proxy::NegotiateAuthProviderBase> provider);
    ~PocoHttpsClientSession() override;

    Proxy::NegotiateAuthProviderBase* GetNegotiateProvider() const { return m_negotiateProvider.get(); }
    void SetServicePrincipalName(const std::string& spn) { m_servicePrincipalName = spn; }
    const std::string& GetServicePrincipalName() const { return m_servicePrincipalName; }

protected:
    void connect(const Poco::Net::SocketAddress& address) override;

private:
    Poco::Net::StreamSocket ProxyConnect();
    void SendProxyConnect(Poco::Net::HTTPClientSession& proxySession, const std::optional<std::string>& token,
                          Poco::Net::HTTPResponse& response);
    void HandleProxyAuthenticateRequired(Poco::Net::HTTPClientSession& proxySession,
                                         const Poco::Net::HTTPResponse& response);

    Logger m_logger;
    Poco::Net::Context::Ptr m_context;
    Poco::Net::Session::Ptr m_tlsSession;
    std::unique_ptr<Proxy::NegotiateAuthProviderBase> m_negotiateProvider;
    std::string m_servicePrincipalName;
};
