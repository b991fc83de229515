#include "Crypto/SecureBase64.h"

#include <openssl/crypto.h>

#include "Common/Encoding/Base64.h"

SecureString SecureFromBase64(std::string_view text)
{
    std::string bytes = FromBase64(std::string(text));
    SecureString secure(bytes.data(), bytes.size());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return secure;
}
