#include "Crypto/HMAC_SHA1.h"

#include <boost/numeric/conversion/cast.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "Crypto/CryptoError.h"

MutableBuffer HMAC_SHA1::Generate(const BufferBase& data, const SecureString& key)
{
    const int keySize = boost::numeric_cast<int>(key.size());
    const int dataSize = boost::numeric_cast<int>(data.Size());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int written = 0;
    static const unsigned char kEmpty = 0;
    const auto* dataBytes = data.Size() > 0 ? reinterpret_cast<const unsigned char*>(data.Data()) : &kEmpty;
    if (HMAC(EVP_sha1(), key.data(), keySize, dataBytes, static_cast<size_t>(dataSize), digest, &written) == nullptr)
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
