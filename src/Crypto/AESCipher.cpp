#include "Crypto/AESCipher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <boost/numeric/conversion/cast.hpp>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "Crypto/CryptoError.h"

namespace
{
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

// Equality of two keys in time that does not depend on where they differ.
inline bool SameKey(const unsigned char* a, const char* b)
{
    static_assert(AESCipher::KEY_SIZE == 32);
    uint64_t x[4];
    uint64_t y[4];
    std::memcpy(x, a, 32);
    std::memcpy(y, b, 32);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
}

// One direction's keyed contexts of the calling thread, most recently used first.
class KeyedContexts
{
public:
    KeyedContexts() = default;
    KeyedContexts(const KeyedContexts&) = delete;
    KeyedContexts& operator=(const KeyedContexts&) = delete;
    ~KeyedContexts()
    {
        for (Slot& slot : m_slots)
            Clear(slot);
    }

    // The context keyed with `key` (keyed now when none is) and set to `iv`. A slot keyed anew keeps its
    // context and cipher: only the key and IV change, in one step, as for a context just made.
    EVP_CIPHER_CTX* Get(const EVP_CIPHER* cipher, const SecureString& key, const std::string& iv, bool encrypt)
    {
        size_t at = 0;
        while (at < m_slots.size() && !(m_slots[at].ctx != nullptr && SameKey(m_slots[at].key.data(), key.data())))
            ++at;
        if (at == m_slots.size())
        {
            // Not cached: the least recently used slot is keyed anew.
            at = m_slots.size() - 1;
            Slot& slot = m_slots[at];
            OPENSSL_cleanse(slot.key.data(), slot.key.size());
            const EVP_CIPHER* use = cipher;
            if (slot.ctx == nullptr)
                slot.ctx = EVP_CIPHER_CTX_new();
            else
                use = nullptr; // the context's own AES-256-GCM stays
            const int keyed = slot.ctx == nullptr ? 0
                              : encrypt ? EVP_EncryptInit_ex(slot.ctx, use, nullptr, U(key.data()), U(iv.data()))
                                        : EVP_DecryptInit_ex(slot.ctx, use, nullptr, U(key.data()), U(iv.data()));
            if (keyed != 1)
            {
                Clear(slot);
                if (encrypt)
                    VELOR_THROW_CRYPTO("EVP_EncryptInit_ex failed: ");
                VELOR_THROW_CRYPTO("EVP_DecryptInit_ex failed: ");
            }
            std::memcpy(slot.key.data(), key.data(), slot.key.size());
        }
        else
        {
            // Only the IV is set: the context keeps its key schedule.
            const int set = encrypt ? EVP_EncryptInit_ex(m_slots[at].ctx, nullptr, nullptr, nullptr, U(iv.data()))
                                    : EVP_DecryptInit_ex(m_slots[at].ctx, nullptr, nullptr, nullptr, U(iv.data()));
            if (set != 1)
            {
                Clear(m_slots[at]);
                if (encrypt)
                    VELOR_THROW_CRYPTO("EVP_EncryptInit_ex failed: ");
                VELOR_THROW_CRYPTO("EVP_DecryptInit_ex failed: ");
            }
        }
        if (at != 0)
            std::rotate(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(at),
                        m_slots.begin() + static_cast<std::ptrdiff_t>(at) + 1);
        return m_slots[0].ctx;
    }

    // Drops the most recently used context (after a failure left it in an unknown state).
    void DropFirst() { Clear(m_slots[0]); }

private:
    struct Slot
    {
        std::array<unsigned char, AESCipher::KEY_SIZE> key{};
        EVP_CIPHER_CTX* ctx = nullptr;
    };

    static void Clear(Slot& slot)
    {
        // Freeing a context wipes its key schedule.
        EVP_CIPHER_CTX_free(slot.ctx);
        slot.ctx = nullptr;
        OPENSSL_cleanse(slot.key.data(), slot.key.size());
    }

    std::array<Slot, AESCipher::KEYED_CONTEXTS> m_slots;
};

thread_local KeyedContexts t_encryptors;
thread_local KeyedContexts t_decryptors;

// Throws the failed step's text, dropping the context the call used first.
[[noreturn]] void Fail(KeyedContexts& contexts, const char* step)
{
    contexts.DropFirst();
    VELOR_THROW_CRYPTO(step);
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

AESCipher::Tag AESCipher::Encrypt(const BufferBase& plain, BasicMutableBuffer* output, const SecureString& key,
                                  const std::string& iv) const
{
    CheckKeyAndIv(key, iv);
    if (output == nullptr || plain.Size() > output->Size())
    {
        VELOR_THROW(CryptoException("ctext buffer is too small"));
    }
    const int plainSize = boost::numeric_cast<int>(plain.Size());
    // GCM has no padding to turn off.
    EVP_CIPHER_CTX* ctx = t_encryptors.Get(m_cipher, key, iv, true);
    int written = 0;
    if (plainSize > 0 && EVP_EncryptUpdate(ctx, U(output->MutableData()), &written, U(plain.Data()), plainSize) != 1)
    {
        Fail(t_encryptors, "EVP_EncryptUpdate failed: ");
    }
    int finalWritten = 0;
    // GCM's final step writes nothing; an empty output still needs a valid pointer.
    unsigned char scratch[16];
    unsigned char* finalOut = output->MutableData() != nullptr ? U(output->MutableData()) + written : scratch;
    if (EVP_EncryptFinal_ex(ctx, finalOut, &finalWritten) != 1)
    {
        Fail(t_encryptors, "EVP_EncryptFinal_ex failed: ");
    }
    Tag tag;
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_SIZE), tag.data()) != 1)
    {
        Fail(t_encryptors, "EVP_CIPHER_CTX_ctrl failed: ");
    }
    return tag;
}

void AESCipher::Decrypt(const BufferBase& cipher, BasicMutableBuffer* output, const SecureString& key,
                        const std::string& iv, const Tag& tag) const
{
    CheckKeyAndIv(key, iv);
    DecryptWith(cipher, output, key, iv, tag.data());
}

void AESCipher::Decrypt(const BufferBase& cipher, BasicMutableBuffer* output, const SecureString& key,
                        const std::string& iv, const std::string& tag) const
{
    CheckKeyAndIv(key, iv);
    if (!tag.empty() && tag.size() != TAG_SIZE)
    {
        VELOR_THROW(CryptoException("Invalid AES tag size"), tag.size());
    }
    DecryptWith(cipher, output, key, iv, tag.empty() ? nullptr : tag.data());
}

void AESCipher::DecryptWith(const BufferBase& cipher, BasicMutableBuffer* output, const SecureString& key,
                            const std::string& iv, const char* tag) const
{
    if (output == nullptr || cipher.Size() > output->Size())
    {
        VELOR_THROW(CryptoException("ptext buffer is too small"));
    }
    const int cipherSize = boost::numeric_cast<int>(cipher.Size());
    EVP_CIPHER_CTX* ctx = t_decryptors.Get(m_cipher, key, iv, false);
    int written = 0;
    if (cipherSize > 0 && EVP_DecryptUpdate(ctx, U(output->MutableData()), &written, U(cipher.Data()), cipherSize) != 1)
    {
        Fail(t_decryptors, "EVP_DecryptUpdate failed: ");
    }
    // Not authenticated by request: GCM's update step has written every plaintext byte, and the final
    // step would only compute and compare a tag (the next call sets a new IV, which restarts the context).
    if (tag == nullptr)
    {
        return;
    }
    unsigned char expected[TAG_SIZE];
    std::memcpy(expected, tag, TAG_SIZE);
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_SIZE), expected) != 1)
    {
        Fail(t_decryptors, "EVP_CIPHER_CTX_ctrl failed: ");
    }
    int finalWritten = 0;
    unsigned char scratch[16];
    unsigned char* finalOut = output->MutableData() != nullptr ? U(output->MutableData()) + written : scratch;
    const int finalResult = EVP_DecryptFinal_ex(ctx, finalOut, &finalWritten);
    if (finalResult != 1)
    {
        // Everything else was checked by the steps before: the final step fails only on the tag. A tag
        // mismatch leaves the context usable: the next call sets a new IV and tag.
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
