// Loading the system's trusted CA certificates into an OpenSSL context.
//
// Sources, in this order (a failure of one does not stop the other):
//   "certificate chain anchor"  the system bundle /etc/ssl/certs/ca-certificates.crt (Debian's ca-certificates)
//   "default keychain"          an extra PEM bundle named by the setting SSL_EXTRA_CA_BUNDLE_SETTING, when set
// Problems are only logged (default logger); certificates that do not decode are skipped.
#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace CaCertificates
{

constexpr const char* SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";
// The configuration key whose value names the extra bundle.
constexpr const char* SSL_EXTRA_CA_BUNDLE_SETTING = "ssl.extraCaBundle";

// The extra bundle loaded from now on ("" for none). Thread-safe.
void SetExtraBundle(const std::string& path);
std::string GetExtraBundle();

} // namespace CaCertificates

// Adds the system's CA certificates (and the extra bundle) to the context's certificate store.
void loadCACertificates(SSL_CTX* context);

// The same with explicit sources, for tests and tools.
void LoadCACertificatesFrom(SSL_CTX* context, const std::string& anchorBundle, const std::string& extraBundle);
