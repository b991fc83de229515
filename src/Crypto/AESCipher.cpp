#include "Crypto/AESCipher.h"

#include <algorithm>
#include <memory>

#include <boost/numeric/conversion/cast.hpp>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "Crypto/CryptoError.h"

namespace
{
struct CipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

void CheckKeyAndIv(const SecureString& key, const std::string& iv)
{
    if (key.size() != AESCipher::KEY_SIZE)
    {
        VELOR_THROW(CryptoException("Invalid AES key size"), key.size());
    }
    if (iv.size() != AESCipher::IV_SIZE)
    {
        VELOR_THROW(CryptoException("Invalid AES IV size"), iv.size());
    }
}

inline const unsigned char* U(const char* p)
{
    return reinterpret_cast<const unsigned char*>(p);
}
inline unsigned char* U(char* p)
{
    return reinterpret_cast<unsigned char*>(p);
}
} // namespace

AESCipher::AESCipher() : m_logger("AESCipher"), m_cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr))
{
    if (m_cipher == nullptr)
    {
        VELOR_THROW_CRYPTO("EVP_CIPHER_fetch failed: ");
    }
    EVP_add_cipher(EVP_aes_256_gcm());
    LOG_DEBUG(m_logger, "Crypto API: ", OpenSSL_version(OPENSSL_VERSION));
    LOG_DEBUG(m_logger, "Cipher: ", EVP_CIPHER_get0_name(m_cipher));
}

AESCipher::~AESCipher()
{
    EVP_CIPHER_free(m_cipher);
}

std::string AESCipher::Encrypt(const BufferBase& plain, BasicMutableBuffer* output, const SecureString& key,
                               const std::string& iv) const
{
    CheckKeyAndIv(key, iv);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), m_cipher, nullptr, U(key.data()), U(iv.data())) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_EncryptInit_ex failed: ");
    }
    if (EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_CIPHER_CTX_set_padding failed: ");
    }
    if (output == nullptr || plain.Size() > output->Size())
    {
        VELOR_THROW(CryptoException("ctext buffer is too small"));
    }
    const int plainSize = boost::numeric_cast<int>(plain.Size());
    int written = 0;
    if (plainSize > 0 &&
        EVP_EncryptUpdate(ctx.get(), U(output->MutableData()), &written, U(plain.Data()), plainSize) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_EncryptUpdate failed: ");
    }
    int finalWritten = 0;
    // GCM's final step writes nothing; an empty output still needs a valid pointer.
    unsigned char scratch[16];
    unsigned char* finalOut = output->MutableData() != nullptr ? U(output->MutableData()) + written : scratch;
    if (EVP_EncryptFinal_ex(ctx.get(), finalOut, &finalWritten) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_EncryptFinal_ex failed: ");
    }
    std::string tag(TAG_SIZE, '\0');
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_SIZE), tag.data()) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_CIPHER_CTX_ctrl failed: ");
    }
    return tag;
}

void AESCipher::Decrypt(const BufferBase& cipher, BasicMutableBuffer* output, const SecureString& key,
                        const std::string& iv, const std::string& tag) const
{
    CheckKeyAndIv(key, iv);
    if (!tag.empty() && tag.size() != TAG_SIZE)
    {
        VELOR_THROW(CryptoException("Invalid AES tag size"), tag.size());
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), m_cipher, nullptr, U(key.data()), U(iv.data())) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_DecryptInit_ex failed: ");
    }
    if (EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_CIPHER_CTX_set_padding failed: ");
    }
    if (output == nullptr || cipher.Size() > output->Size())
    {
        VELOR_THROW(CryptoException("ptext buffer is too small"));
    }
    const int cipherSize = boost::numeric_cast<int>(cipher.Size());
    int written = 0;
    if (cipherSize > 0 &&
        EVP_DecryptUpdate(ctx.get(), U(output->MutableData()), &written, U(cipher.Data()), cipherSize) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_DecryptUpdate failed: ");
    }
    unsigned char expected[TAG_SIZE] = {};
    if (!tag.empty())
    {
        std::copy(tag.begin(), tag.end(), expected);
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_SIZE), expected) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_CIPHER_CTX_ctrl failed: ");
    }
    int finalWritten = 0;
    unsigned char scratch[16];
    unsigned char* finalOut = output->MutableData() != nullptr ? U(output->MutableData()) + written : scratch;
    const int finalResult = EVP_DecryptFinal_ex(ctx.get(), finalOut, &finalWritten);
    if (tag.empty())
    {
        // Not authenticated by request: the tag check of the final step is meaningless here, and the
        // mismatch it queued must not be reported by a later, unrelated failure.
        ERR_clear_error();
        return;
    }
    if (finalResult != 1)
    {
        // Everything else was checked by the steps before: the final step fails only on the tag.
        ERR_clear_error();
        VELOR_THROW(CryptoException(std::string("EVP_DecryptFinal_ex failed: ") + GCM_TAG_MISMATCH));
    }
}

SecureString AESCipher::GenerateKey()
{
    SecureString key(KEY_SIZE, '\0');
    if (RAND_bytes(U(key.data()), static_cast<int>(KEY_SIZE)) != 1)
    {
        VELOR_THROW_CRYPTO("RAND_bytes failed: ");
    }
    return key;
}
