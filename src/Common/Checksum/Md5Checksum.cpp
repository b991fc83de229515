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

// One digest context per thread, set up afresh for each digest: a context made and freed per call costs
// about a tenth of the digest of a small record.
class ThreadContext
{
public:
    ThreadContext() : m_context(EVP_MD_CTX_new()) {}
    ~ThreadContext() { EVP_MD_CTX_free(m_context); }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
    EVP_MD_CTX* Get() const { return m_context; }

private:
    EVP_MD_CTX* m_context;
};

} // namespace

Md5Digest CalculateMD5Digest(const void* data, size_t size)
{
    thread_local const ThreadContext context;
    Md5Digest digest{};
    unsigned int length = 0;
    static const unsigned char empty = 0;
    EVP_MD_CTX* md = context.Get();
    if (md == nullptr || EVP_DigestInit_ex2(md, Md5Algorithm(), nullptr) != 1 ||
        EVP_DigestUpdate(md, size != 0 ? data : &empty, size) != 1 ||
        EVP_DigestFinal_ex(md, digest.data(), &length) != 1 || length != digest.size())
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
