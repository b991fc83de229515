#pragma once
// The policy half of TLS peer verification: the body of OpenSSL's verification
// callback.
//
// OpenSSL verifies the chain against the context's trust store and calls Verify for
// every certificate of the chain and at every error, with its own verdict
// (pre-verification). Each call examines the peer's own certificate:
//
//   no certificate        -> accept iff acceptNoCertificate or acceptEverything
//   acceptEverything      -> accept ("Skipping verification")
//   pre-verification fail -> refuse ("Failing with a preverified error")
//   a handler refuses     -> refuse ("Failed: " + its description)
//   otherwise             -> accept ("Certificate verified")
//
// Every decision is logged once per distinct summary line among the last ten of the
// process (a shared history). Verify never throws: an exception (a handler's
// included) is logged as fatal and refuses the peer.
//
// Thread-safety: a verifier holds no mutable state of its own; one verifier may
// serve several handshakes at once. The shared history is guarded by a mutex.

#include <string>

#include "Common/Logger/Logger.h"
#include "Crypto/VerifyParameters.h"

typedef struct x509_store_ctx_st X509_STORE_CTX;

class CertificateVerifier
{
public:
    enum class CertDetails
    {
        Summary = 0,
        Full = 1
    };

    CertificateVerifier(const std::string& loggerName, std::string peerName, VerifyParameters parameters);

    bool Verify(X509_STORE_CTX* storeContext, bool preverified) const;

    const std::string& GetPeerName() const { return m_peerName; }

private:
    bool DoVerify(X509_STORE_CTX* storeContext, bool preverified) const;
    void LogVerification(LogLevel level, const std::string& message, const Certificate* certificate, int errorCode,
                         CertDetails details) const;

    Logger m_logger;
    std::string m_peerName;
    VerifyParameters m_parameters;
};
