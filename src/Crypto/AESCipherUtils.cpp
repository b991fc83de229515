#include "Crypto/AESCipherUtils.h"

#include <algorithm>
#include <memory>

#include <boost/numeric/conversion/cast.hpp>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "Crypto/CryptoDefinitions.h"
#include "Crypto/CryptoError.h"

namespace
{
struct CipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

constexpr size_t kUnwrappedKeySize = CryptoDefinitions::AES_KEY_SIZE;
constexpr size_t kWrappedKeySize = kUnwrappedKeySize + 8; // RFC 3394 wrapping of a 32-byte key
constexpr int kMaxGcmTagSize = static_cast<int>(CryptoDefinitions::AES_GCM_TAG_SIZE);

const EVP_CIPHER* WrapCipherFor(size_t keySize)
{
    switch (keySize)
    {
    case 16:
        return EVP_aes_128_wrap();
    case 24:
        return EVP_aes_192_wrap();
    case 32:
        return EVP_aes_256_wrap();
    default:
        return nullptr;
    }
}
} // namespace

SecureString AESCipherUtils::AesUnwrap(const SecureString& wrappingKey, const std::string& wrappedKey)
{
    const EVP_CIPHER* cipher = WrapCipherFor(wrappingKey.size());
    if (cipher == nullptr)
    {
        // The key size is checked before any byte of the key is read.
        VELOR_THROW(CryptoException("AES_set_decrypt_key failed: invalid wrapping key length"), wrappingKey.size());
    }
    if (wrappedKey.size() != kWrappedKeySize)
    {
        VELOR_THROW(CryptoException("AES_unwrap_key failed: wrapped key must be 40 bytes"), wrappedKey.size());
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
    {
        VELOR_THROW_CRYPTO("AES_set_decrypt_key failed: ");
    }
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    // A null IV selects RFC 3394's default initial value A6A6A6A6A6A6A6A6.
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(wrappingKey.data()),
                           nullptr) != 1)
    {
        VELOR_THROW_CRYPTO("AES_set_decrypt_key failed: ");
    }
    // Unwrapping writes at most input - 8 bytes; room for the whole input keeps OpenSSL in bounds.
    SecureString out(wrappedKey.size(), '\0');
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                          reinterpret_cast<const unsigned char*>(wrappedKey.data()),
                          static_cast<int>(wrappedKey.size())) != 1 ||
        written != static_cast<int>(kUnwrappedKeySize))
    {
        VELOR_THROW_CRYPTO("AES_unwrap_key failed: ");
    }
    int finalWritten = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &finalWritten) != 1 ||
        finalWritten != 0)
    {
        VELOR_THROW_CRYPTO("AES_unwrap_key failed: ");
    }
    out.resize(kUnwrappedKeySize);
    return out;
}

SecureString AESCipherUtils::DecryptGcm256(const SecureString& key, const std::string& data, int ivLength,
                                           int tagLength)
{
    if (key.size() != CryptoDefinitions::AES_KEY_SIZE)
    {
        VELOR_THROW(CryptoException("Invalid AES-256 key length"), key.size());
    }
    if (ivLength <= 0 || tagLength <= 0 || tagLength > kMaxGcmTagSize)
    {
        VELOR_THROW(CryptoException("Invalid IV or tag length"), ivLength, tagLength);
    }
    const size_t ivSize = static_cast<size_t>(ivLength);
    const size_t tagSize = static_cast<size_t>(tagLength);
    if (data.size() < ivSize + tagSize)
    {
        VELOR_THROW(CryptoException("Invalid encrypted data length"));
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const unsigned char* iv = bytes;
    const size_t cipherSize = data.size() - ivSize - tagSize;
    const unsigned char* cipherBytes = bytes + ivSize;
    // The tag control wants a writable pointer; hand it a copy.
    unsigned char tag[kMaxGcmTagSize] = {};
    std::copy(bytes + ivSize + cipherSize, bytes + data.size(), tag);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_DecryptInit_ex failed: ");
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, ivLength, nullptr) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_CIPHER_CTX_ctrl failed: ");
    }
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_DecryptInit_ex failed: ");
    }
    if (EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_CIPHER_CTX_set_padding failed: ");
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_CIPHER_CTX_ctrl failed: ");
    }
    SecureString plain(cipherSize, '\0');
    int written = 0;
    if (cipherSize > 0 && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                                            cipherBytes, boost::numeric_cast<int>(cipherSize)) != 1)
    {
        VELOR_THROW_CRYPTO("EVP_DecryptUpdate failed: ");
    }
    int finalWritten = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &finalWritten) != 1)
    {
        // Unauthenticated bytes never leave this function. Everything else was checked by the steps
        // before: the final step fails only on the tag.
        SecureWipe(plain);
        ERR_clear_error();
        VELOR_THROW(CryptoException(std::string("EVP_DecryptFinal_ex failed: ") + GCM_TAG_MISMATCH));
    }
    return plain;
}
