#pragma once
// The logged-in user's crypto for a volmark, as the configuration manager uses it.

#include <string>

#include "Crypto/SecureString.h"

class UserCryptoConfig
{
public:
    virtual ~UserCryptoConfig() = default;

    // AES-256-GCM under the configuration key with a fresh IV; the result is the serialised AES value
    // (12-byte IV, then cipher text). DecryptFsConfig reverses it.
    virtual std::string EncryptFsConfig(const std::string& plain) const = 0;
    virtual std::string DecryptFsConfig(const std::string& cipher) const = 0;

    // Encrypts under the user's client setting key with a freshly generated IV, given back through `iv`.
    virtual std::string EncryptClientSetting(const std::string& plain, std::string* iv) const = 0;
    // A wrong key or damaged input raises the AES helper's error.
    virtual std::string DecryptClientSetting(const std::string& cipher, const std::string& iv) const = 0;

    // The configuration key itself, in wiped storage (the direct links are made from it).
    virtual SecureString GetConfigKey() const = 0;
};
