#pragma once
// One RSA key pair, or a public key alone, over OpenSSL's EVP_PKEY interface.
//
// Key texts:
//   public key   PEM of X.509 SubjectPublicKeyInfo ("PUBLIC KEY")
//   private key  written as PKCS #8 PEM: PrivateKeyInfo, or with a pass phrase
//                EncryptedPrivateKeyInfo (PBES2: PBKDF2-HMAC-SHA256, AES-256-CBC);
//                read in any PEM form: PKCS #1 or PKCS #8, protected or not.
//
// Blocks: one RSA block per call, as long as the key (256 bytes for 2048 bits).
//   Pkcs1  PKCS #1 v1.5 padding, plain text up to key size - 11
//   Oaep   OAEP, SHA-1 and MGF1-SHA-1, empty label, plain text up to key size - 42
// Signatures: RSA-PSS over SHA-256, MGF1-SHA-256, the largest salt the key allows
// (222 bytes for 2048 bits).
//
// Reading a key never asks a terminal for a pass phrase: an unprotected read of a
// protected key simply fails.
//
// Immutable after construction; every operation makes its own OpenSSL contexts, so
// one object may be used from many threads.

#include <cstdint>
#include <memory>
#include <string>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Crypto/CryptoException.h"
#include "Crypto/SecureString.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;

enum class RsaEncryptionPadding : uint8_t
{
    Pkcs1 = 0,
    Oaep = 1
};
enum class RsaSigningPadding : uint8_t
{
    Pss = 0
};

struct EVP_PKEYDeleter
{
    void operator()(EVP_PKEY* key) const;
};
struct EVP_PKEY_CTXDeleter
{
    void operator()(EVP_PKEY_CTX* ctx) const;
};

class RSACipher
{
public:
    using unique_ptr_pkey_ctx = std::unique_ptr<EVP_PKEY_CTX, EVP_PKEY_CTXDeleter>;

    struct PublicKey
    {
        std::string pem;
    };
    struct PrivateKey
    {
        std::string pem;
    };

    RSACipher();
    explicit RSACipher(int keyBits);
    explicit RSACipher(const PublicKey& key);
    explicit RSACipher(const PrivateKey& key);
    RSACipher(const PrivateKey& key, const SecureString& passPhrase);
    virtual ~RSACipher();

    static std::unique_ptr<RSACipher> Create();
    // Throws CryptoException unless the pass phrase opens the protected key.
    static void VerifyPassphrase(const SecureString& passPhrase, const std::string& privateKeyPem);

    std::string WritePublicKey() const;
    std::string WritePrivateKey() const;
    // A pass phrase is at most 1024 bytes without NUL bytes (what PEM readers take); others throw
    // InvalidArgumentException.
    std::string WritePrivateKey(const SecureString& passPhrase) const;
    std::string WritePrivateKey(const SecureString* passPhrase) const;

    MemRange PublicEncrypt(const BufferBase& plain, BasicMutableBuffer* output, RsaEncryptionPadding padding) const;
    MemRange PrivateDecrypt(const BufferBase& cipher, BasicMutableBuffer* output, RsaEncryptionPadding padding) const;
    MemRange Sign(const BufferBase& data, BasicMutableBuffer* output, RsaSigningPadding padding) const;

    int GetMaxBytesDecrypted(RsaEncryptionPadding padding) const;
    int GetMaxBytesEncrypted() const;
    int GetDecryptionBufferSize() const;
    int GetBytesSigned() const;
    bool HasPrivateKey() const { return m_hasPrivateKey; }

    static int GetRsaEncryptionPadding(RsaEncryptionPadding padding);
    static int GetRsaSigningPadding(RsaSigningPadding padding);

    unique_ptr_pkey_ctx CreateEvpDecryptCtx(RsaEncryptionPadding padding) const;

    // OpenSSL pass-phrase callback: copies the SecureString given as user data and returns
    // its length; refuses (-1) one longer than `size` bytes or holding a NUL.
    static int PasswordCallback(char* buffer, int size, int rwflag, void* userData);

private:
    void Generate(int keyBits);
    int KeySize() const;

    std::unique_ptr<EVP_PKEY, EVP_PKEYDeleter> m_evpKey;
    bool m_hasPrivateKey = false;
};
