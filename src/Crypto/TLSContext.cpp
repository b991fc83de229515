#include "Crypto/TLSContext.h"

#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/verify_context.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "Common/Exception/Exception.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"
#include "Crypto/CertificateVerifier.h"
#include "Crypto/SNISetter.h"
#include "Crypto/TLSContextFactory.h"
#include "Platform/SystemException.h"

TLSContext::TLSContext(boost::asio::ssl::context::method method,
                       std::vector<std::shared_ptr<SecureSessionHandler>> handlers,
                       std::shared_ptr<ServerCallbacks> serverCallbacks, const std::string& cipherList)
    : context(method), m_sessionHandlers(std::move(handlers)), m_serverCallbacks(std::move(serverCallbacks))
{
    SSL_CTX_set_options(context.native_handle(), SSL_OP_NO_COMPRESSION);
    if (m_serverCallbacks)
    {
        m_serverCallbacks->RegisterCallbacks(context.native_handle());
    }
    if (!cipherList.empty())
    {
        // An invalid list leaves OpenSSL's default in place; its error is not the caller's.
        if (SSL_CTX_set_cipher_list(context.native_handle(), cipherList.c_str()) != 1)
        {
            ERR_clear_error();
        }
    }
}

void TLSContext::ConfigureSession(SSL* session) const
{
    for (const auto& handler : m_sessionHandlers)
    {
        if (handler)
        {
            handler->Handle(session);
        }
    }
}

void SNISetter::Handle(SSL* session)
{
    if (session == nullptr)
    {
        return;
    }
    if (SSL_set_tlsext_host_name(session, hostName.c_str()) != 1)
    {
        const boost::system::error_code error(static_cast<int>(ERR_get_error()),
                                              boost::asio::error::get_ssl_category());
        const std::string message = "Failed to configure the SSL SNI Hostname: " + error.message();
        LOG_ERROR(Singleton<Logging>::Instance().GetRootLogger(), message);
        VELOR_THROW(SystemException(message));
    }
}

void ServerCallbacks::RegisterCallbacks(SSL_CTX* context)
{
    if (!serverNameCallback)
    {
        return;
    }
    SSL_CTX_set_tlsext_servername_callback(context, &ServerCallbacks::ServerNameCallbackImpl);
    SSL_CTX_set_tlsext_servername_arg(context, this);
}

int ServerCallbacks::ServerNameCallbackImpl(SSL* session, int* alert, void* argument)
{
    const auto* self = static_cast<const ServerCallbacks*>(argument);
    if (self == nullptr || !self->serverNameCallback)
    {
        return SSL_TLSEXT_ERR_ALERT_WARNING;
    }
    const char* requested = SSL_get_servername(session, TLSEXT_NAMETYPE_host_name);
    bool accepted = false;
    try
    {
        accepted = self->serverNameCallback(requested != nullptr ? std::string(requested) : std::string());
    }
    catch (...)
    {
        // An exception must not cross OpenSSL's C frames; a failing callback refuses the name.
        accepted = false;
    }
    if (accepted)
    {
        return SSL_TLSEXT_ERR_OK;
    }
    if (alert != nullptr)
    {
        *alert = SSL_AD_UNRECOGNIZED_NAME;
    }
    return SSL_TLSEXT_ERR_ALERT_FATAL;
}

namespace
{

void InstallVerifier(boost::asio::ssl::context& context, std::shared_ptr<CertificateVerifier> verifier)
{
    context.set_verify_callback([verifier](bool preverified, boost::asio::ssl::verify_context& verifyContext)
                                { return verifier->Verify(verifyContext.native_handle(), preverified); });
}

void AddAuthorities(boost::asio::ssl::context& context, const std::vector<std::string>& certificates)
{
    for (const auto& pem : certificates)
    {
        context.add_certificate_authority(boost::asio::buffer(pem.data(), pem.size()));
    }
}

} // namespace

std::shared_ptr<TLSContext> TLSContextFactory::CreateClientCtx(const std::string& remoteHost) const
{
    auto ctx = std::make_shared<TLSContext>(boost::asio::ssl::context::tlsv12_client, m_params.sessionHandlers);
    ctx->context.set_verify_mode(boost::asio::ssl::verify_peer | boost::asio::ssl::verify_fail_if_no_peer_cert);
    AddAuthorities(ctx->context, m_params.outgoing.caCertificates);
    InstallVerifier(ctx->context, std::make_shared<CertificateVerifier>("SSLVerify", remoteHost, m_params.outgoing));
    if (!m_params.certificate.empty() && !m_params.privateKey.empty())
    {
        ctx->context.use_certificate(boost::asio::buffer(m_params.certificate), boost::asio::ssl::context::pem);
        ctx->context.use_private_key(boost::asio::buffer(m_params.privateKey), boost::asio::ssl::context::pem);
    }
    return ctx;
}

std::shared_ptr<TLSContext> TLSContextFactory::CreateServerCtx(const std::shared_ptr<ServerCallbacks>& callbacks) const
{
    if (m_params.certificate.empty() || m_params.privateKey.empty())
    {
        return nullptr;
    }
    auto ctx = std::make_shared<TLSContext>(boost::asio::ssl::context::tlsv12_server,
                                            std::vector<std::shared_ptr<SecureSessionHandler>>{}, callbacks);
    SSL_CTX_set_options(ctx->NativeHandle(),
                        SSL_OP_ALL | SSL_OP_NO_SSLv2 | SSL_OP_NO_SSLv3 | SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1);
    if (m_params.verifyIncoming)
    {
        ctx->context.set_verify_mode(boost::asio::ssl::verify_peer | boost::asio::ssl::verify_fail_if_no_peer_cert);
        // Client certificates are checked against the incoming policy's own anchors; without
        // any, no client certificate verifies.
        AddAuthorities(ctx->context, m_params.incoming.caCertificates);
        InstallVerifier(ctx->context,
                        std::make_shared<CertificateVerifier>("SSLVerify", "<incoming connection>", m_params.incoming));
    }
    else
    {
        ctx->context.set_verify_mode(boost::asio::ssl::verify_none);
    }
    ctx->context.use_certificate_chain(boost::asio::buffer(m_params.certificate));
    ctx->context.use_private_key(boost::asio::buffer(m_params.privateKey), boost::asio::ssl::context::pem);
    return ctx;
}
