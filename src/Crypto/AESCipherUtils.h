#pragma once
// Opening of key material made by the account web service.
//
//   AesUnwrap      AES key unwrap (RFC 3394, default initial value A6A6A6A6A6A6A6A6)
//                  of a 40-byte wrapped key under a 16, 24 or 32-byte wrapping key;
//                  the result is the 32-byte key.
//   DecryptGcm256  AES-256-GCM decryption of   [ IV | cipher bytes | tag ]
//                  with the given IV and tag lengths (the web service uses 16 and 16).
//                  The tag is always checked: a wrong key or altered data fails.
//
// Failures are CryptoException: "AES_set_decrypt_key failed: ", "AES_unwrap_key
// failed: ", "Invalid encrypted data length", or the failed EVP step followed by
// the OpenSSL error text. Static functions only; thread-safe.

#include <string>

#include "Crypto/CryptoException.h"
#include "Crypto/SecureString.h"

class AESCipherUtils
{
public:
    AESCipherUtils() = delete;

    static SecureString AesUnwrap(const SecureString& wrappingKey, const std::string& wrappedKey);
    static SecureString DecryptGcm256(const SecureString& key, const std::string& data, int ivLength, int tagLength);
};
