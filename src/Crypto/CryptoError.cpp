#include "Crypto/CryptoError.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace
{
// Loads the error strings of libcrypto and libssl once per process.
struct ErrorStringsContext
{
    ErrorStringsContext()
    {
        OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    }
};
} // namespace

std::string GetLastCryptoError()
{
    static const ErrorStringsContext context;
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return NO_CRYPTO_ERROR_DETAIL;
    // A buffer per call: threads reporting errors at once never share one.
    char buffer[256] = {};
    ERR_error_string_n(code, buffer, sizeof(buffer));
    return std::string(buffer);
}

std::string GetCertVerifyErrorString(long code)
{
    const char* text = X509_verify_cert_error_string(code);
    return text != nullptr ? std::string(text) : std::string();
}
