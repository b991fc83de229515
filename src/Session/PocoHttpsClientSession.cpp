#include "Session/PocoHttpsClientSession.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>

#include "Common/Exception/Exception.h"

PocoHttpsClientSession::PocoHttpsClientSession(const std::string& host, unsigned short port,
                                               Poco::Net::Context::Ptr context)
    : PocoHttpsClientSession(host, port, context, Proxy::CreateNegotiateAuthProvider())
{
}

PocoHttpsClientSession::PocoHttpsClientSession(const std::string& host, unsigned short port,
                                               Poco::Net::Context::Ptr context,
                                               std::unique_ptr<Proxy::NegotiateAuthProviderBase> provider)
    : Poco::Net::HTTPSClientSession(host, port, context), m_logger("PocoHttpsClientSession"), m_context(context),
      m_negotiateProvider(std::move(provider))
{
}

PocoHttpsClientSession::~PocoHttpsClientSession() = default;

void PocoHttpsClientSession::connect(const Poco::Net::SocketAddress& address)
{
    if (getProxyHost().empty() || bypassProxy() || !m_negotiateProvider)
    {
        Poco::Net::HTTPSClientSession::connect(address);
        return;
    }
    LOG_TRACE(m_logger, "Connecting to ", getHost(), ":", getPort(), " via proxy ", getProxyHost(), ":",
              getProxyPort());
    Poco::Net::StreamSocket tunnel = ProxyConnect();
    Poco::Net::SecureStreamSocket secure =
        Poco::Net::SecureStreamSocket::attach(tunnel, getHost(), m_context, m_tlsSession);
    attachSocket(secure);
    if (m_context->sessionCacheEnabled())
        m_tlsSession = secure.currentSession();
    LOG_TRACE(m_logger, "Proxy tunnel to ", getHost(), ":", getPort(), " established");
}

Poco::Net::StreamSocket PocoHttpsClientSession::ProxyConnect()
{
    Poco::Net::HTTPClientSession proxySession(getProxyHost(), getProxyPort());
    proxySession.setTimeout(getTimeout(), getTimeout(), getTimeout());
    proxySession.setKeepAlive(true);
    Poco::Net::HTTPResponse response;
    SendProxyConnect(proxySession, std::nullopt, response);
    LOG_TRACE(m_logger, "Proxy CONNECT initial response status: ", static_cast<int>(response.getStatus()), " ",
              response.getReason());
    if (response.getStatus() == Poco::Net::HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED)
        HandleProxyAuthenticateRequired(proxySession, response);
    else if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
        VELOR_THROW(Poco::Net::HTTPException("Cannot establish proxy connection: ", response.getReason()));
    return proxySession.detachSocket();
}

void PocoHttpsClientSession::SendProxyConnect(Poco::Net::HTTPClientSession& proxySession,
                                              const std::optional<std::string>& token,
                                              Poco::Net::HTTPResponse& response)
{
    const std::string target = getHost() + ":" + std::to_string(getPort());
    Poco::Net::HTTPRequest request("CONNECT", target, Poco::Net::HTTPMessage::HTTP_1_1);
    request.set("Host", target);
    request.set("Proxy-Connection", "Keep-Alive");
    if (token)
        request.set("Proxy-Authorization", Proxy::NEGOTIATE_SCHEME + " " + *token);
    else if (!getProxyConfig().username.empty())
        // The HTTPS session's own proxyAuthenticate adds nothing (its requests travel inside the tunnel), so
        // the CONNECT gets the Basic credentials from the base class's step directly.
        proxyAuthenticateImpl(request, getProxyConfig());
    LOG_TRACE(m_logger, "Sending proxy CONNECT to ", target, token ? " with Negotiate token" : " without auth");
    proxySession.sendRequest(request);
    std::istream& body = proxySession.receiveResponse(response);
    if (response.getContentLength64() > 0 || response.getChunkedTransferEncoding())
    {
        Poco::NullOutputStream discard;
        Poco::StreamCopier::copyStream(body, discard, 8192);
    }
}

void PocoHttpsClientSession::HandleProxyAuthenticateRequired(Poco::Net::HTTPClientSession& proxySession,
                                                             const Poco::Net::HTTPResponse& challenge)
{
    Proxy::CheckNegotiateOffered(challenge);
    if (!m_negotiateProvider)
        VELOR_THROW(Poco::Net::HTTPException("Cannot establish proxy connection: 407 but no Negotiate provider"));
    LOG_TRACE(m_logger, "Generating Negotiate token for SPN: ", m_servicePrincipalName);
    const std::string token = m_negotiateProvider->GetToken(m_servicePrincipalName, std::string());
    if (token.empty())
        VELOR_THROW(Poco::Net::HTTPException(
            "Cannot establish proxy connection: Negotiate token generation failed for SPN " + m_servicePrincipalName));
    LOG_TRACE(m_logger, "Negotiate token generated (", token.size(), " bytes base64)");
    Poco::Net::HTTPResponse response;
    SendProxyConnect(proxySession, token, response);
    LOG_TRACE(m_logger, "Proxy CONNECT authed response status: ", static_cast<int>(response.getStatus()), " ",
              response.getReason());
    if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_OK)
        VELOR_THROW(Poco::Net::HTTPException("Cannot establish proxy connection", response.getReason()));
}
