#pragma once
// AESCryptoBase over one owned AESCryptoHelper (see there for the formats).

#include "Crypto/AESCryptoBase.h"
#include "Crypto/AESCryptoHelper.h"

class AESCrypto : public AESCryptoBase
{
public:
    MutableBuffer GetHmac(const std::string& value, const SecureString& key) const override;
    AESValue Encrypt(const std::string& plain, const AESCryptoKey& key) const override;
    AESValue Encrypt(const SecureString& plain, const AESCryptoKey& key) const override;
    std::string Decrypt(const MemRange& cipher, const AESCryptoKey& key) const override;
    SecureString DecryptSecure(const MemRange& cipher, const AESCryptoKey& key) const override;
    SecureString GenerateCryptoKey() const override;

private:
    AESCryptoHelper m_helper;
};
