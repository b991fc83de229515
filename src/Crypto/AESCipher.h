#pragma once
// AES-256-GCM over whole buffers, with a key and IV chosen by the caller.
//
//   key 32 bytes | IV 12 bytes | tag 16 bytes | no padding | no additional data
//
// Encrypt writes exactly plain.Size() cipher bytes at the start of the output
// buffer (which keeps its size) and returns the 16-byte tag. Decrypt writes
// cipher.Size() plain bytes and checks the tag; an empty tag (the text form) means
// "do not authenticate" (the stored formats of AESCryptoHelper keep no tag), and then
// a wrong key, IV or altered byte yields wrong bytes, not an error.
//
// Sizes are checked before any byte is read: a key other than 32 bytes, an IV
// other than 12 bytes or a non-empty tag other than 16 bytes throws
// CryptoException. Lengths above 2147483647 throw boost::numeric::positive_overflow.
//
// Keyed contexts: each thread keeps the OpenSSL contexts of the last few keys it
// used (KEYED_CONTEXTS per direction, least recently used replaced first). A call
// finds its key's context there and only sets the IV: the key expansion and the
// context's allocation happen once per key and thread, not per call. A context
// belongs to one thread and is never shared. A failed call drops its context. The
// cached keys and key schedules are wiped when their slot is reused and when the
// thread ends.
//
// Thread-safety: the object holds no per-call state, so one AESCipher serves any
// number of threads.

#include <array>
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

    // Keyed contexts a thread keeps for each direction.
    static constexpr size_t KEYED_CONTEXTS = 4;

    using Tag = std::array<char, TAG_SIZE>;

    Tag Encrypt(const BufferBase& plain, BasicMutableBuffer* output, const SecureString& key,
                const std::string& iv) const;
    // Authenticated: a tag that does not match throws.
    void Decrypt(const BufferBase& cipher, BasicMutableBuffer* output, const SecureString& key, const std::string& iv,
                 const Tag& tag) const;
    // The tag as text: empty for "do not authenticate", otherwise TAG_SIZE bytes.
    void Decrypt(const BufferBase& cipher, BasicMutableBuffer* output, const SecureString& key, const std::string& iv,
                 const std::string& tag) const;

    // A new 32-byte key from RAND_bytes.
    static SecureString GenerateKey();

private:
    // After the key and IV checks; `tag` null: not authenticated.
    void DecryptWith(const BufferBase& cipher, BasicMutableBuffer* output, const SecureString& key,
                     const std::string& iv, const char* tag) const;

    Logger m_logger;
    EVP_CIPHER* m_cipher;
};
