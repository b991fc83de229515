#pragma once
// TLS contexts of the hub protocol's connections.
//
// Client contexts (CreateClientCtx):
//   TLS 1.2 only; peer verification on and a certificate required; the trust store is
//   exactly outgoing.caCertificates (no system store, no default paths); the verifier
//   ("SSLVerify", named after the remote host) applies the outgoing policy; the own
//   certificate and key are loaded only when both are given; every session gets the
//   factory's session handlers (e.g. SNISetter).
// Server contexts (CreateServerCtx):
//   null without both a certificate (chain) and a key; TLS 1.2 only; with
//   verifyIncoming, client certificates are required and checked against
//   incoming.caCertificates by a verifier named "<incoming connection>", otherwise
//   none are requested.
//
// Failures of a Boost.Asio step throw boost::system::system_error named after the
// step ("add_certificate_authority", "use_certificate", "use_private_key",
// "use_certificate_chain", "set_verify_callback"). Immutable; thread-safe.

#include <memory>
#include <string>
#include <vector>

#include "Crypto/SecureContextFactory.h"
#include "Crypto/SecureSessionHandler.h"
#include "Crypto/VerifyParameters.h"

class TLSContextFactory : public SecureContextFactory
{
public:
    struct Params
    {
        VerifyParameters outgoing;
        IncomingVerifyParameters incoming;
        bool verifyIncoming = false;
        std::string privateKey;
        std::string certificate;
        std::vector<std::shared_ptr<SecureSessionHandler>> sessionHandlers;
    };

    explicit TLSContextFactory(const Params& params) : m_params(params) {}

    std::shared_ptr<TLSContext> CreateClientCtx(const std::string& remoteHost) const override;
    std::shared_ptr<TLSContext> CreateServerCtx(const std::shared_ptr<ServerCallbacks>& callbacks) const override;

    const Params& GetParams() const { return m_params; }

private:
    Params m_params;
};
