#include "Common/Checksum/Md5Checksum.h"

#include <openssl/evp.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Utils/StringUtils.h"

namespace
{

// The algorithm is fetched once: looking it up by name on every digest costs more than hashing a
// small record.
const EVP_MD* Md5Algorithm()
{
    static const EVP_MD* algorithm = []
    {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
        return fetched != nullptr ? fetched : EVP_md5();
    }();
    return algorithm;
}

} // namespace

Md5Digest CalculateMD5Digest(const void* data, size_t size)
{
    Md5Digest digest{};
    unsigned int length = 0;
    static const unsigned char empty = 0;
    if (EVP_Digest(size != 0 ? data : &empty, size, digest.data(), &length, Md5Algorithm(), nullptr) != 1 ||
        length != digest.size())
        VELOR_THROW(InternalErrorException("Unable to compute MD5 digest"), size);
    return digest;
}

std::string CalculateMD5Checksum(const void* data, size_t size)
{
    return ToString(CalculateMD5Digest(data, size));
}

std::string ToString(const Md5Digest& digest)
{
    return ToHexString(digest.begin(), digest.end(), true, '-');
}

void UpdateMD5Checksum(const MemRange& range, Md5Digest& checksum)
{
    const Md5Digest digest = CalculateMD5Digest(range.Data(), range.Size());
    for (size_t i = 0; i < checksum.size(); ++i)
        checksum[i] ^= digest[i];
}
