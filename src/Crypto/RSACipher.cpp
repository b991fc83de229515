#include "Crypto/RSACipher.h"

#include <algorithm>
#include <cstring>

#include <boost/numeric/conversion/cast.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "Common/Exception/CommonExceptions.h"
#include "Crypto/BioBox.h"
#include "Crypto/CryptoDefinitions.h"
#include "Crypto/CryptoError.h"

void EVP_PKEYDeleter::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}
void EVP_PKEY_CTXDeleter::operator()(EVP_PKEY_CTX* ctx) const
{
    EVP_PKEY_CTX_free(ctx);
}

namespace
{

struct BIGNUMDeleter
{
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct EVP_MD_CTXDeleter
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PKCS8Deleter
{
    void operator()(PKCS8_PRIV_KEY_INFO* p8) const { PKCS8_PRIV_KEY_INFO_free(p8); }
};
struct X509SigDeleter
{
    void operator()(X509_SIG* sig) const { X509_SIG_free(sig); }
};
struct X509AlgorDeleter
{
    void operator()(X509_ALGOR* algor) const { X509_ALGOR_free(algor); }
};

void EnsureAlgorithmsLoaded()
{
    if (EVP_get_cipherbyname("aes-256-cbc") == nullptr)
    {
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    }
}

// Refuses every request for a pass phrase, so that OpenSSL never falls back to
// prompting on a terminal when a protected key is read without one.
int NoPassphraseCallback(char*, int, int, void*)
{
    return -1;
}

EVP_PKEY* ReadPrivateKey(const std::string& pem, const SecureString* passPhrase)
{
    BioBox box(pem);
    EVP_PKEY* key = passPhrase != nullptr ? PEM_read_bio_PrivateKey(box.bio, nullptr, &RSACipher::PasswordCallback,
                                                                    const_cast<SecureString*>(passPhrase))
                                          : PEM_read_bio_PrivateKey(box.bio, nullptr, &NoPassphraseCallback, nullptr);
    if (key != nullptr && EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
    {
        EVP_PKEY_free(key);
        ERR_raise(ERR_LIB_EVP, EVP_R_EXPECTING_AN_RSA_KEY);
        return nullptr;
    }
    return key;
}

} // namespace

RSACipher::RSACipher() : RSACipher(CryptoDefinitions::RSA_KEY_BITS) {}

RSACipher::RSACipher(int keyBits)
{
    EnsureAlgorithmsLoaded();
    Generate(keyBits);
}

RSACipher::RSACipher(const PublicKey& key)
{
    EnsureAlgorithmsLoaded();
    BioBox box(key.pem);
    m_evpKey.reset(PEM_read_bio_PUBKEY(box.bio, nullptr, &NoPassphraseCallback, nullptr));
    if (!m_evpKey || EVP_PKEY_get_base_id(m_evpKey.get()) != EVP_PKEY_RSA)
    {
        m_evpKey.reset();
        VELOR_THROW_CRYPTO("PEM_read_bio_RSA_PUBKEY failed: ");
    }
    m_hasPrivateKey = false;
}

RSACipher::RSACipher(const PrivateKey& key)
{
    EnsureAlgorithmsLoaded();
    m_evpKey.reset(ReadPrivateKey(key.pem, nullptr));
    if (!m_evpKey)
    {
        VELOR_THROW_CRYPTO("PEM_read_bio_RSAPrivateKey failed: ");
    }
    m_hasPrivateKey = true;
}

RSACipher::RSACipher(const PrivateKey& key, const SecureString& passPhrase)
{
    EnsureAlgorithmsLoaded();
    m_evpKey.reset(ReadPrivateKey(key.pem, &passPhrase));
    if (!m_evpKey)
    {
        // The OpenSSL text would only tell a wrong pass phrase from a damaged key; callers
        // show the login failure either way.
        ERR_clear_error();
        VELOR_THROW(WrongCredentialsException());
    }
    m_hasPrivateKey = true;
}

RSACipher::~RSACipher() = default;

std::unique_ptr<RSACipher> RSACipher::Create()
{
    return std::make_unique<RSACipher>();
}

void RSACipher::Generate(int keyBits)
{
    std::unique_ptr<BIGNUM, BIGNUMDeleter> exponent(BN_new());
    if (!exponent || BN_set_word(exponent.get(), CryptoDefinitions::RSA_PUBLIC_EXPONENT) != 1)
    {
        VELOR_THROW_CRYPTO("BN_set_word failed: ");
    }
    unique_ptr_pkey_ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* generated = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), keyBits) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0 ||
        EVP_PKEY_generate(ctx.get(), &generated) <= 0)
    {
        VELOR_THROW_CRYPTO("RSA_generate_key_ex failed: ");
    }
    m_evpKey.reset(generated);
    m_hasPrivateKey = true;
}

void RSACipher::VerifyPassphrase(const SecureString& passPhrase, const std::string& privateKeyPem)
{
    EnsureAlgorithmsLoaded();
    std::unique_ptr<EVP_PKEY, EVP_PKEYDeleter> key(ReadPrivateKey(privateKeyPem, &passPhrase));
    if (!key)
    {
        VELOR_THROW_CRYPTO("PEM_read_bio_RSAPrivateKey failed: ");
    }
}

int RSACipher::PasswordCallback(char* buffer, int size, int, void* userData)
{
    if (buffer == nullptr || size <= 0 || userData == nullptr)
    {
        return 0;
    }
    const auto* passPhrase = static_cast<const SecureString*>(userData);
    // A phrase that does not fit, or holds a NUL, cannot be the one a key was written with: cutting it would
    // open the key with a phrase that differs from the right one.
    if (passPhrase->size() > static_cast<size_t>(size) ||
        std::memchr(passPhrase->data(), '\0', passPhrase->size()) != nullptr)
    {
        return -1;
    }
    std::memcpy(buffer, passPhrase->data(), passPhrase->size());
    return static_cast<int>(passPhrase->size());
}

std::string RSACipher::WritePublicKey() const
{
    if (!m_evpKey)
    {
        VELOR_THROW(CryptoException("Keypair is not set"));
    }
    BioBox box;
    if (PEM_write_bio_PUBKEY(box.bio, m_evpKey.get()) != 1)
    {
        VELOR_THROW_CRYPTO("PEM_write_bio_RSA_PUBKEY failed: ");
    }
    return box.ReadAllString();
}

std::string RSACipher::WritePrivateKey() const
{
    return WritePrivateKey(static_cast<const SecureString*>(nullptr));
}

std::string RSACipher::WritePrivateKey(const SecureString& passPhrase) const
{
    return WritePrivateKey(&passPhrase);
}

std::string RSACipher::WritePrivateKey(const SecureString* passPhrase) const
{
    if (!m_evpKey || !m_hasPrivateKey)
    {
        VELOR_THROW(CryptoException("Keypair is not set."));
    }
    BioBox box;
    box.NewSecureBuffer();
    if (passPhrase == nullptr)
    {
        if (PEM_write_bio_PKCS8PrivateKey(box.bio, m_evpKey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        {
            VELOR_THROW_CRYPTO("PEM_write_bio_PKCS8PrivateKey failed: ");
        }
        return box.ReadAllString();
    }
    // PEM readers (ours, openssl's, other libraries') hand the pass phrase over as a C string in a buffer of
    // PEM_BUFSIZE bytes: a longer phrase, or one with a NUL, would be cut on reading, and the key written with
    // all of it could never be opened again.
    if (passPhrase->size() > static_cast<size_t>(PEM_BUFSIZE) ||
        std::memchr(passPhrase->data(), '\0', passPhrase->size()) != nullptr)
    {
        VELOR_THROW(InvalidArgumentException(
            "The pass phrase of a private key must be at most 1024 bytes long and hold no NUL byte."));
    }
    // EncryptedPrivateKeyInfo with PBES2: PBKDF2-HMAC-SHA256 at our iteration count, AES-256-CBC.
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, PKCS8Deleter> info(EVP_PKEY2PKCS8(m_evpKey.get()));
    std::unique_ptr<X509_ALGOR, X509AlgorDeleter> pbe(
        info ? PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), CryptoDefinitions::PKCS8_PBKDF2_ITERATIONS, nullptr, 0, nullptr,
                                 NID_hmacWithSHA256)
             : nullptr);
    if (!info || !pbe)
    {
        VELOR_THROW_CRYPTO("PEM_write_bio_PKCS8PrivateKey failed: ");
    }
    std::unique_ptr<X509_SIG, X509SigDeleter> encrypted(
        PKCS8_set0_pbe(passPhrase->data(), boost::numeric_cast<int>(passPhrase->size()), info.get(), pbe.get()));
    if (!encrypted)
    {
        VELOR_THROW_CRYPTO("PEM_write_bio_PKCS8PrivateKey failed: ");
    }
    pbe.release(); // owned by `encrypted` now
    if (PEM_write_bio_PKCS8(box.bio, encrypted.get()) != 1)
    {
        VELOR_THROW_CRYPTO("PEM_write_bio_PKCS8PrivateKey failed: ");
    }
    return box.ReadAllString();
}

int RSACipher::KeySize() const
{
    if (!m_evpKey)
    {
        VELOR_THROW(CryptoException("Keypair is not set"));
    }
    return EVP_PKEY_get_size(m_evpKey.get());
}

int RSACipher::GetRsaEncryptionPadding(RsaEncryptionPadding padding)
{
    switch (padding)
    {
    case RsaEncryptionPadding::Pkcs1:
        return RSA_PKCS1_PADDING;
    case RsaEncryptionPadding::Oaep:
        return RSA_PKCS1_OAEP_PADDING;
    }
    VELOR_THROW(AssertionFailedException("Unknown padding"), static_cast<int>(padding));
}

int RSACipher::GetRsaSigningPadding(RsaSigningPadding padding)
{
    switch (padding)
    {
    case RsaSigningPadding::Pss:
        return RSA_PKCS1_PSS_PADDING;
    }
    VELOR_THROW(AssertionFailedException("Unknown signing padding"), static_cast<int>(padding));
}

int RSACipher::GetMaxBytesDecrypted(RsaEncryptionPadding padding) const
{
    const int size = KeySize();
    switch (padding)
    {
    case RsaEncryptionPadding::Pkcs1:
        return size - 11;
    case RsaEncryptionPadding::Oaep:
        return size - 42;
    }
    VELOR_THROW(AssertionFailedException("Unknown padding"), static_cast<int>(padding));
}

int RSACipher::GetMaxBytesEncrypted() const
{
    return KeySize();
}
int RSACipher::GetDecryptionBufferSize() const
{
    return KeySize();
}
int RSACipher::GetBytesSigned() const
{
    return KeySize();
}

MemRange RSACipher::PublicEncrypt(const BufferBase& plain, BasicMutableBuffer* output,
                                  RsaEncryptionPadding padding) const
{
    const int opensslPadding = GetRsaEncryptionPadding(padding);
    if (plain.Size() > static_cast<size_t>(GetMaxBytesDecrypted(padding)))
    {
        VELOR_THROW(CryptoException("Plaintext size too big."));
    }
    const size_t keySize = static_cast<size_t>(KeySize());
    if (output == nullptr || output->Size() < keySize)
    {
        VELOR_THROW(CryptoException("Ciphertext buffer is too small"));
    }
    unique_ptr_pkey_ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_evpKey.get(), nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), opensslPadding) <= 0)
    {
        VELOR_THROW_CRYPTO("RSA_public_encrypt failed: ");
    }
    static const unsigned char kEmpty = 0;
    const auto* in = plain.Size() > 0 ? reinterpret_cast<const unsigned char*>(plain.Data()) : &kEmpty;
    size_t written = output->Size();
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(output->MutableData()), &written, in,
                         plain.Size()) <= 0)
    {
        VELOR_THROW_CRYPTO("RSA_public_encrypt failed: ");
    }
    return MemRange(output->Data(), written);
}

RSACipher::unique_ptr_pkey_ctx RSACipher::CreateEvpDecryptCtx(RsaEncryptionPadding padding) const
{
    const int opensslPadding = GetRsaEncryptionPadding(padding);
    unique_ptr_pkey_ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_evpKey.get(), nullptr));
    if (!ctx)
    {
        VELOR_THROW_CRYPTO("EVP_PKEY_CTX_new failed: ");
    }
    if (EVP_PKEY_decrypt_init(ctx.get()) <= 0)
    {
        VELOR_THROW_CRYPTO("EVP_PKEY_decrypt_init failed: ");
    }
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), opensslPadding) <= 0)
    {
        VELOR_THROW_CRYPTO("EVP_PKEY_CTX_set_rsa_padding failed: ");
    }
    if (padding == RsaEncryptionPadding::Pkcs1)
    {
        // A bad PKCS #1 v1.5 padding must be an error, not a substitute plain text. OpenSSL
        // versions without implicit rejection ignore the parameter, which is the same behaviour.
        unsigned int off = 0;
        OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("implicit-rejection", &off), OSSL_PARAM_construct_end()};
        if (EVP_PKEY_CTX_set_params(ctx.get(), params) == 0)
        {
            VELOR_THROW_CRYPTO("EVP_PKEY_CTX_set_params failed: ");
        }
    }
    return ctx;
}

MemRange RSACipher::PrivateDecrypt(const BufferBase& cipher, BasicMutableBuffer* output,
                                   RsaEncryptionPadding padding) const
{
    if (!m_hasPrivateKey)
    {
        VELOR_THROW(
            InvalidStateException("RSA crypto initialized only with public key and can only perform encryption"));
    }
    const size_t keySize = static_cast<size_t>(KeySize());
    if (cipher.Size() > keySize)
    {
        VELOR_THROW(CryptoException("Ciphertext size too big."));
    }
    if (output == nullptr || output->Size() < keySize)
    {
        VELOR_THROW(CryptoException("Decrypt output buffer too small. Use GetDecryptionBufferSize() to allocate."));
    }
    auto ctx = CreateEvpDecryptCtx(padding);
    size_t written = output->Size();
    static const unsigned char kEmpty = 0;
    const auto* in = cipher.Size() > 0 ? reinterpret_cast<const unsigned char*>(cipher.Data()) : &kEmpty;
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(output->MutableData()), &written, in,
                         cipher.Size()) <= 0)
    {
        VELOR_THROW_CRYPTO("EVP_PKEY_decrypt failed: ");
    }
    return MemRange(output->Data(), written);
}

MemRange RSACipher::Sign(const BufferBase& data, BasicMutableBuffer* output, RsaSigningPadding padding) const
{
    if (!m_hasPrivateKey)
    {
        VELOR_THROW(
            InvalidStateException("RSA crypto initialized only with public key and can only perform verification"));
    }
    const size_t signatureSize = static_cast<size_t>(EVP_PKEY_get_size(m_evpKey.get()));
    if (output == nullptr || output->Size() < signatureSize)
    {
        VELOR_THROW(CryptoException("Ciphertext buffer is too small"));
    }
    std::unique_ptr<EVP_MD_CTX, EVP_MD_CTXDeleter> md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyCtx = nullptr; // owned by `md`
    if (!md || EVP_DigestSignInit(md.get(), &keyCtx, EVP_sha256(), nullptr, m_evpKey.get()) <= 0)
    {
        VELOR_THROW_CRYPTO("EVP_DigestSignInit failed: ");
    }
    if (EVP_PKEY_CTX_set_rsa_padding(keyCtx, GetRsaSigningPadding(padding)) <= 0)
    {
        VELOR_THROW_CRYPTO("EVP_PKEY_CTX_set_rsa_padding failed: ");
    }
    // The largest salt the key allows (222 bytes for 2048 bits with SHA-256); the MGF1
    // digest stays the signing digest.
    if (EVP_PKEY_CTX_set_rsa_pss_saltlen(keyCtx, RSA_PSS_SALTLEN_MAX) <= 0)
    {
        VELOR_THROW_CRYPTO("EVP_PKEY_CTX_set_rsa_pss_saltlen failed: ");
    }
    if (data.Size() > 0 && EVP_DigestSignUpdate(md.get(), data.Data(), data.Size()) <= 0)
    {
        VELOR_THROW_CRYPTO("EVP_DigestSignUpdate failed: ");
    }
    size_t written = output->Size();
    if (EVP_DigestSignFinal(md.get(), reinterpret_cast<unsigned char*>(output->MutableData()), &written) <= 0)
    {
        VELOR_THROW_CRYPTO("EVP_DigestSignFinal failed: ");
    }
    return MemRange(output->Data(), written);
}
