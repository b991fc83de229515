#include "Crypto/AESCryptoHelper.h"

#include "Common/Encoding/Utf8.h"
#include "Crypto/HMAC_SHA1.h"

MutableBuffer AESCryptoHelper::GetHmac(const std::string& value, const SecureString& key)
{
    const std::string lower = ToLower(value);
    return HMAC_SHA1::Generate(Buffer(lower.data(), lower.size()), key);
}

AESValue AESCryptoHelper::Encrypt(const MemRange& plain, const AESCryptoKey& key) const
{
    AESValue result(plain.Size());
    std::string iv = key.iv == AESCryptoKey::IV_AUTO_GENERATE ? m_ivGenerator.NextIV() : key.iv;
    m_cipher.Encrypt(Buffer(plain), &result, key.key, iv);
    result.iv = std::move(iv);
    return result;
}

AESValue AESCryptoHelper::Encrypt(const std::string& plain, const AESCryptoKey& key) const
{
    return Encrypt(MemRange(plain.data(), plain.size()), key);
}

AESValue AESCryptoHelper::Encrypt(const SecureString& plain, const AESCryptoKey& key) const
{
    return Encrypt(MemRange(plain.data(), plain.size()), key);
}

std::string AESCryptoHelper::Decrypt(const MemRange& cipher, const AESCryptoKey& key) const
{
    std::string plain(cipher.Size(), '\0');
    BasicMutableBuffer out(plain.data(), plain.size());
    m_cipher.Decrypt(Buffer(cipher), &out, key.key, key.iv, std::string());
    return plain;
}

SecureString AESCryptoHelper::DecryptSecure(const MemRange& cipher, const AESCryptoKey& key) const
{
    SecureString plain(cipher.Size(), '\0');
    BasicMutableBuffer out(plain.data(), plain.size());
    m_cipher.Decrypt(Buffer(cipher), &out, key.key, key.iv, std::string());
    return plain;
}
