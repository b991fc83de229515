#pragma once
// AES-256-GCM of strings and byte ranges under an AESCryptoKey: an IVGenerator plus
// an AESCipher, both owned.
//
//   Encrypt: IV = key.iv, or the generator's NextIV() when key.iv is
//            AESCryptoKey::IV_AUTO_GENERATE; the GCM tag is discarded.
//   Decrypt: with key.key and key.iv, without a tag check.
//
// The stored forms made with this helper (AESValue) carry no tag, so decryption
// cannot detect a wrong key or altered bytes; it always returns bytes of the
// cipher text's length. Data that must be authenticated uses AESCipher with its tag.
//
// Thread-safe: the only mutable state is the generator's atomic counter.

#include <string>

#include "Common/Buffers/MutableBuffer.h"
#include "Crypto/AESCipher.h"
#include "Crypto/AESCryptoKey.h"
#include "Crypto/AESValue.h"
#include "Crypto/IVGenerator.h"

class AESCryptoHelper
{
public:
    AESCryptoHelper() = default;

    // The 20-byte HMAC-SHA1 of the value's lower-case (UTF-8) form under the key.
    static MutableBuffer GetHmac(const std::string& value, const SecureString& key);

    AESValue Encrypt(const MemRange& plain, const AESCryptoKey& key) const;
    AESValue Encrypt(const std::string& plain, const AESCryptoKey& key) const;
    AESValue Encrypt(const SecureString& plain, const AESCryptoKey& key) const;

    std::string Decrypt(const MemRange& cipher, const AESCryptoKey& key) const;
    SecureString DecryptSecure(const MemRange& cipher, const AESCryptoKey& key) const;

private:
    mutable IVGenerator m_ivGenerator;
    AESCipher m_cipher;
};
