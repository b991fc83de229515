#include "Crypto/RSACryptoHelper.h"

#include "Common/Buffers/MutableBuffer.h"
#include "Common/Encoding/Base64.h"
#include "Common/Exception/CommonExceptions.h"
#include "Crypto/CryptoException.h"

#include <openssl/crypto.h>

RSACryptoHelper::RSACryptoHelper(const RSACipher::PublicKey& key, VolmarkVersion version)
    : m_cipher(key), m_encryptionPadding(PaddingForVersion(version)), m_capabilities(CAN_ENCRYPT | CAN_VERIFY)
{
}

RSACryptoHelper::RSACryptoHelper(const RSACipher::PrivateKey& key, VolmarkVersion version)
    : m_cipher(key), m_encryptionPadding(PaddingForVersion(version)),
      m_capabilities(CAN_ENCRYPT | CAN_DECRYPT | CAN_SIGN | CAN_VERIFY)
{
}

RSACryptoHelper::RSACryptoHelper(const RSACipher::PrivateKey& key, const SecureString& passPhrase,
                                 VolmarkVersion version)
    : m_cipher(key, passPhrase), m_encryptionPadding(PaddingForVersion(version)),
      m_capabilities(CAN_ENCRYPT | CAN_DECRYPT | CAN_SIGN | CAN_VERIFY)
{
}

RSACryptoHelper::RSACryptoHelper(VolmarkVersion version)
    : m_cipher(), m_encryptionPadding(PaddingForVersion(version)),
      m_capabilities(CAN_ENCRYPT | CAN_DECRYPT | CAN_SIGN | CAN_VERIFY)
{
}

std::unique_ptr<RSACryptoHelper> RSACryptoHelper::Create(VolmarkVersion version)
{
    return std::make_unique<RSACryptoHelper>(version);
}

std::unique_ptr<RSACryptoHelper> RSACryptoHelper::CreateFromPublic(const std::string& publicKeyPem,
                                                                   VolmarkVersion version)
{
    return std::make_unique<RSACryptoHelper>(RSACipher::PublicKey{publicKeyPem}, version);
}

std::unique_ptr<RSACryptoHelper> RSACryptoHelper::CreateFromPrivate(const std::string& privateKeyPem,
                                                                    VolmarkVersion version)
{
    return std::make_unique<RSACryptoHelper>(RSACipher::PrivateKey{privateKeyPem}, version);
}

std::unique_ptr<RSACryptoHelper> RSACryptoHelper::CreateFromPrivate(const std::string& privateKeyPem,
                                                                    const SecureString& passPhrase,
                                                                    VolmarkVersion version)
{
    return std::make_unique<RSACryptoHelper>(RSACipher::PrivateKey{privateKeyPem}, passPhrase, version);
}

std::string RSACryptoHelper::Encrypt(const std::string& plain) const
{
    MutableBuffer block(static_cast<size_t>(m_cipher.GetMaxBytesEncrypted()));
    m_cipher.PublicEncrypt(Buffer(plain.data(), plain.size()), &block, m_encryptionPadding);
    return ToBase64(std::string_view(block.Data(), block.Size()));
}

std::string RSACryptoHelper::Decrypt(const std::string& cipherText) const
{
    if ((m_capabilities & CAN_DECRYPT) == 0)
    {
        VELOR_THROW(
            InvalidStateException("RSA crypto initialized only with public key and can only perform encryption"));
    }
    std::string block;
    try
    {
        block = FromBase64(cipherText);
    }
    catch (const InvalidArgumentException&)
    {
        // Callers treat every undecryptable block alike: as a crypto failure.
        VELOR_THROW(CryptoException("Ciphertext is not valid base64."));
    }
    MutableBuffer plain(static_cast<size_t>(m_cipher.GetDecryptionBufferSize()));
    const MemRange result = m_cipher.PrivateDecrypt(Buffer(block.data(), block.size()), &plain, m_encryptionPadding);
    std::string text = result.ToString();
    // Decrypted blocks are usually keys: the scratch buffer is wiped before it is freed.
    OPENSSL_cleanse(plain.MutableData(), plain.Size());
    return text;
}

int RSACryptoHelper::GetMaxBytesDecrypted() const
{
    return m_cipher.GetMaxBytesDecrypted(m_encryptionPadding);
}

std::string RSACryptoHelper::DecryptBlocked(const std::string& cipherText) const
{
    const size_t s = static_cast<size_t>(m_cipher.GetMaxBytesEncrypted());
    const size_t blockLength = (s / 3) * 4 + (s % 3 != 0 ? 4 : 0);
    if (cipherText.size() % blockLength != 0)
    {
        VELOR_THROW(CryptoException("Ciphertext size is not aligned on blocks."));
    }
    std::string plain;
    // Reserved up front so that growth leaves no stray copies of the plain text behind.
    plain.reserve(cipherText.size() / blockLength * static_cast<size_t>(m_cipher.GetMaxBytesEncrypted()));
    for (size_t offset = 0; offset < cipherText.size(); offset += blockLength)
    {
        std::string piece = Decrypt(cipherText.substr(offset, blockLength));
        plain += piece;
        OPENSSL_cleanse(piece.data(), piece.size());
    }
    return plain;
}

std::string RSACryptoHelper::Sign(const std::string& data) const
{
    if ((m_capabilities & CAN_SIGN) == 0)
    {
        VELOR_THROW(
            InvalidStateException("RSA crypto initialized only with public key and can only perform verification"));
    }
    MutableBuffer signature(static_cast<size_t>(m_cipher.GetBytesSigned()));
    const MemRange written = m_cipher.Sign(Buffer(data.data(), data.size()), &signature, m_signingPadding);
    return ToBase64(std::string_view(written.Data(), written.Size()));
}

RSAKeyPair RSACryptoHelper::GetNonEncryptedRSAKeys() const
{
    return RSAKeyPair{m_cipher.WritePublicKey(), m_cipher.WritePrivateKey()};
}

RSAKeyPair RSACryptoHelper::GetEncryptedRSAKeys(const SecureString& passPhrase) const
{
    return RSAKeyPair{m_cipher.WritePublicKey(), m_cipher.WritePrivateKey(passPhrase)};
}
