#pragma once
// AES-256-GCM over whole buffers, with a key and IV chosen by the caller.
//
//   key 32 bytes | IV 12 bytes | tag 16 bytes | no padding | no additional data
//
// Encrypt writes exactly plain.Size() cipher bytes at the start of the output
// buffer (which keeps its size) and returns the 16-byte tag. Decrypt writes
// cipher.Size() plain bytes and checks the tag; an empty tag means "do not
// authenticate" (the stored formats of AESCryptoHelper keep no tag), and then a
// wrong key, IV or altered byte yields wrong bytes, not an error.
//
// Sizes are checked before any byte is read: a key other than 32 bytes, an IV
// other than 12 bytes or a non-empty tag other than 16 bytes throws
// CryptoException. Lengths above 2147483647 throw boost::numeric::positive_overflow.
//
// Thread-safety: no per-call state is kept in the object (each call has its own
// OpenSSL context), so one AESCipher serves any number of threads.

#include <string>

#include "Common/Buffers/BasicMutableBuffer.h"
#include "Common/Logger/Logger.h"
#include "Crypto/CryptoDefinitions.h"
#include "Crypto/CryptoException.h"
#include "Crypto/SecureString.h"

typedef struct evp_cipher_st EVP_CIPHER;

class AESCipher
{
public:
    static constexpr size_t KEY_SIZE = CryptoDefinitions::AES_KEY_SIZE;
    static constexpr size_t IV_SIZE = CryptoDefinitions::AES_GCM_IV_SIZE;
    static constexpr size_t TAG_SIZE = CryptoDefinitions::AES_GCM_TAG_SIZE;

    AESCipher();
    ~AESCipher();
    AESCipher(const AESCipher&) = delete;
    AESCipher& operator=(const AESCipher&) = delete;

    std::string Encrypt(const BufferBase& plain, BasicMutableBuffer* output, const SecureString& key,
                        const std::string& iv) const;
    void Decrypt(const BufferBase& cipher, BasicMutableBuffer* output, const SecureString& key, const std::string& iv,
                 const std::string& tag) const;

    // A new 32-byte key from RAND_bytes.
    static SecureString GenerateKey();

private:
    Logger m_logger;
    EVP_CIPHER* m_cipher;
};
