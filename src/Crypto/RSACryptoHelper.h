#pragma once
// RSA as the rest of the system uses it: the padding follows the volmark format
// version, blocks and signatures travel as base64 text.
//
//   format version > V4 : OAEP (SHA-1, MGF1-SHA-1), 214 plain bytes per 2048-bit block
//   format version <= V4: PKCS #1 v1.5,             245 plain bytes per 2048-bit block
//   signatures          : RSA-PSS, SHA-256, largest salt
//
// Cipher block text (Encrypt, Sign): standard base64 (with "=" padding) of the whole
// key-sized block, in lines of 72 characters each followed by CR LF, the last line
// without one: 352 characters for a 2048-bit key.
// Blocked cipher text (DecryptBlocked): k blocks of 4 * ceil(key bytes / 3) base64
// characters (344 for 2048 bits) each, concatenated without line breaks.
//
// Capabilities: 0x0F from a private key or a new pair, 0x09 from a public key.
// Decrypt needs 0x02 and Sign 0x04; without them InvalidStateException is thrown
// before any OpenSSL call.

#include <cstdint>
#include <memory>
#include <string>

#include "Common/Volmark/VolmarkVersion.h"
#include "Crypto/RSACipher.h"
#include "Crypto/RSACryptoBase.h"

struct RSAKeyPair
{
    std::string publicKey;
    std::string privateKey;
};

class RSACryptoHelper : public RSACryptoBase
{
public:
    static constexpr uint8_t CAN_ENCRYPT = 0x01;
    static constexpr uint8_t CAN_DECRYPT = 0x02;
    static constexpr uint8_t CAN_SIGN = 0x04;
    static constexpr uint8_t CAN_VERIFY = 0x08;

    RSACryptoHelper(const RSACipher::PublicKey& key, VolmarkVersion version);
    RSACryptoHelper(const RSACipher::PrivateKey& key, VolmarkVersion version);
    RSACryptoHelper(const RSACipher::PrivateKey& key, const SecureString& passPhrase, VolmarkVersion version);
    explicit RSACryptoHelper(VolmarkVersion version);

    static std::unique_ptr<RSACryptoHelper> Create(VolmarkVersion version);
    static std::unique_ptr<RSACryptoHelper> CreateFromPublic(const std::string& publicKeyPem, VolmarkVersion version);
    static std::unique_ptr<RSACryptoHelper> CreateFromPrivate(const std::string& privateKeyPem, VolmarkVersion version);
    static std::unique_ptr<RSACryptoHelper> CreateFromPrivate(const std::string& privateKeyPem,
                                                              const SecureString& passPhrase, VolmarkVersion version);

    std::string Encrypt(const std::string& plain) const override;
    std::string Decrypt(const std::string& cipherText) const override;
    int GetMaxBytesDecrypted() const override;

    std::string DecryptBlocked(const std::string& cipherText) const;
    std::string Sign(const std::string& data) const;

    RSAKeyPair GetNonEncryptedRSAKeys() const;
    RSAKeyPair GetEncryptedRSAKeys(const SecureString& passPhrase) const;

    uint8_t GetCapabilities() const { return m_capabilities; }
    RsaEncryptionPadding GetEncryptionPadding() const { return m_encryptionPadding; }
    const RSACipher& GetCipher() const { return m_cipher; }

    static RsaEncryptionPadding PaddingForVersion(VolmarkVersion version)
    {
        return version > VolmarkV4 ? RsaEncryptionPadding::Oaep : RsaEncryptionPadding::Pkcs1;
    }

private:
    RSACipher m_cipher;
    RsaEncryptionPadding m_encryptionPadding;
    RsaSigningPadding m_signingPadding = RsaSigningPadding::Pss;
    uint8_t m_capabilities;
};
