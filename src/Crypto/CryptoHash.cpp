#include "Crypto/CryptoHash.h"

#include <boost/numeric/conversion/cast.hpp>
#include <openssl/hmac.h>

#include "Crypto/CryptoError.h"

namespace
{
// Each algorithm is fetched once and kept for the life of the process: a built-in descriptor such as
// EVP_sha256() makes every digest look its implementation up again, which costs more than hashing a
// small input.
const EVP_MD* Fetched(const char* name, const EVP_MD* builtIn)
{
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, name, nullptr);
    return fetched != nullptr ? fetched : builtIn;
}
} // namespace

CryptoHash CryptoHash::Sha512()
{
    static const EVP_MD* const algorithm = Fetched("SHA512", EVP_sha512());
    return CryptoHash("SHA512", algorithm, 64);
}
CryptoHash CryptoHash::Sha256()
{
    static const EVP_MD* const algorithm = Fetched("SHA256", EVP_sha256());
    return CryptoHash("SHA256", algorithm, 32);
}

std::string CryptoHash::ExceptionText() const
{
    return "HASH_" + m_name + " failed";
}

SecureString CryptoHash::DigestBytes(const void* data, size_t size) const
{
    SecureString result(static_cast<size_t>(m_outputSize), '\0');
    unsigned int written = 0;
    if (EVP_MD_get_size(m_function) > m_outputSize ||
        EVP_Digest(data, size, reinterpret_cast<unsigned char*>(result.data()), &written, m_function, nullptr) != 1)
    {
        VELOR_THROW(CryptoException(ExceptionText()));
    }
    return result;
}

SecureString Hmac::DigestBytes(const void* key, size_t keySize, const void* data, size_t dataSize) const
{
    SecureString result(static_cast<size_t>(m_outputSize), '\0');
    if (EVP_MD_get_size(m_function) > m_outputSize)
    {
        VELOR_THROW(CryptoException("HMAC failed: digest larger than its descriptor"));
    }
    unsigned int written = 0;
    if (HMAC(m_function, key, boost::numeric_cast<int>(keySize), static_cast<const unsigned char*>(data), dataSize,
             reinterpret_cast<unsigned char*>(result.data()), &written) == nullptr)
    {
        // Never hand out bytes OpenSSL did not report as written.
        VELOR_THROW_CRYPTO("HMAC failed: ");
    }
    result.resize(written);
    return result;
}

std::string Pbkdf2::ExceptionText() const
{
    return "PKCS5_PBKDF2_HMAC_" + m_name + " failed";
}

SecureString Pbkdf2::DigestBytes(const char* password, size_t passwordSize, const std::string& salt, int iterations,
                                 int outputSize) const
{
    if (outputSize == -1)
    {
        outputSize = m_outputSize;
    }
    if (outputSize < 0 || iterations < 1)
    {
        VELOR_THROW(CryptoException(ExceptionText()), "outputSize", outputSize, "iterations", iterations);
    }
    SecureString result(static_cast<size_t>(outputSize), '\0');
    if (PKCS5_PBKDF2_HMAC(password, boost::numeric_cast<int>(passwordSize),
                          reinterpret_cast<const unsigned char*>(salt.data()), boost::numeric_cast<int>(salt.size()),
                          iterations, m_function, outputSize, reinterpret_cast<unsigned char*>(result.data())) != 1)
    {
        VELOR_THROW(CryptoException(ExceptionText()));
    }
    return result;
}
