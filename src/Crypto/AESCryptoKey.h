#pragma once
// An AES key with the IV to use.
//
// `key` is the 32-byte AES-256 key (wiped on release). `iv` is the 12-byte IV, or
// IV_AUTO_GENERATE (the empty string), which asks AESCryptoHelper::Encrypt to take
// a fresh IV from its generator. For decryption `iv` must hold the IV that was used.

#include <string>

#include "Crypto/SecureString.h"

struct AESCryptoKey
{
    static inline const std::string IV_AUTO_GENERATE{};

    AESCryptoKey() = default;
    AESCryptoKey(SecureString key_, std::string iv_) : key(std::move(key_)), iv(std::move(iv_)) {}

    SecureString key;
    std::string iv;
};
