#include "Crypto/AESCrypto.h"

MutableBuffer AESCrypto::GetHmac(const std::string& value, const SecureString& key) const
{
    return AESCryptoHelper::GetHmac(value, key);
}
AESValue AESCrypto::Encrypt(const std::string& plain, const AESCryptoKey& key) const
{
    return m_helper.Encrypt(plain, key);
}
AESValue AESCrypto::Encrypt(const SecureString& plain, const AESCryptoKey& key) const
{
    return m_helper.Encrypt(plain, key);
}
std::string AESCrypto::Decrypt(const MemRange& cipher, const AESCryptoKey& key) const
{
    return m_helper.Decrypt(cipher, key);
}
SecureString AESCrypto::DecryptSecure(const MemRange& cipher, const AESCryptoKey& key) const
{
    return m_helper.DecryptSecure(cipher, key);
}
SecureString AESCrypto::GenerateCryptoKey() const
{
    return AESCipher::GenerateKey();
}
