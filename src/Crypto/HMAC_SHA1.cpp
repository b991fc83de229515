#include "Crypto/HMAC_SHA1.h"

#include <boost/numeric/conversion/cast.hpp>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "Crypto/CryptoError.h"

namespace
{
// One HMAC-SHA1 context per thread, keyed anew by every call. OpenSSL's one-call HMAC looks the MAC and
// the digest up by name and builds a context each time, which costs about three times the HMAC of a
// short name; here the lookups happen once per thread.
class ThreadHmac
{
public:
    ThreadHmac()
    {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
        if (mac == nullptr)
            return;
        m_context = EVP_MAC_CTX_new(mac);
        EVP_MAC_free(mac);
        if (m_context == nullptr)
            return;
        char digest[] = OSSL_DIGEST_NAME_SHA1;
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (EVP_MAC_CTX_set_params(m_context, params) != 1)
        {
            EVP_MAC_CTX_free(m_context);
            m_context = nullptr;
        }
    }
    ~ThreadHmac() { EVP_MAC_CTX_free(m_context); }
    ThreadHmac(const ThreadHmac&) = delete;
    ThreadHmac& operator=(const ThreadHmac&) = delete;

    // Null when OpenSSL could not make the context (its error is queued).
    EVP_MAC_CTX* Get() const { return m_context; }

private:
    EVP_MAC_CTX* m_context = nullptr;
};
} // namespace

MutableBuffer HMAC_SHA1::Generate(const BufferBase& data, const SecureString& key)
{
    const int keySize = boost::numeric_cast<int>(key.size());
    const int dataSize = boost::numeric_cast<int>(data.Size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t written = 0;
    static const unsigned char kEmpty = 0;
    const auto* dataBytes = data.Size() > 0 ? reinterpret_cast<const unsigned char*>(data.Data()) : &kEmpty;
    // A key is always given, even an empty one: a null key would keep the previous call's.
    const auto* keyBytes = keySize > 0 ? reinterpret_cast<const unsigned char*>(key.data()) : &kEmpty;
    thread_local const ThreadHmac hmac;
    EVP_MAC_CTX* context = hmac.Get();
    if (context == nullptr || EVP_MAC_init(context, keyBytes, static_cast<size_t>(keySize), nullptr) != 1 ||
        EVP_MAC_update(context, dataBytes, static_cast<size_t>(dataSize)) != 1 ||
        EVP_MAC_final(context, digest, &written, sizeof(digest)) != 1)
    {
        VELOR_THROW_CRYPTO("HMAC failed: ");
    }
    MutableBuffer result;
    if (written > 0)
    {
        result = MutableBuffer(reinterpret_cast<const char*>(digest), written);
    }
    OPENSSL_cleanse(digest, sizeof(digest));
    return result;
}
