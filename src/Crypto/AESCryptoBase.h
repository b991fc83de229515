#pragma once
// The AES interface handed to the volmark crypto chain and the direct-link name
// crypto. Every call names its key; implementations hold none. Implementations are
// safe to share between threads.

#include <string>

#include "Common/Buffers/MutableBuffer.h"
#include "Crypto/AESCryptoKey.h"
#include "Crypto/AESValue.h"

class AESCryptoBase
{
public:
    virtual ~AESCryptoBase() = default;
    virtual MutableBuffer GetHmac(const std::string& value, const SecureString& key) const = 0;
    virtual AESValue Encrypt(const std::string& plain, const AESCryptoKey& key) const = 0;
    virtual AESValue Encrypt(const SecureString& plain, const AESCryptoKey& key) const = 0;
    virtual std::string Decrypt(const MemRange& cipher, const AESCryptoKey& key) const = 0;
    virtual SecureString DecryptSecure(const MemRange& cipher, const AESCryptoKey& key) const = 0;
    virtual SecureString GenerateCryptoKey() const = 0;
};
