#include "BlockStore/Cache/PageChecksum.h"

#include <openssl/evp.h>

#include <memory>

#include "BlockStore/Common/Block.h"
#include "Common/Exception/Exception.h"
#include "Crypto/CryptoHash.h"

namespace BlockStore
{

namespace
{
const std::string DIGEST_MARK("\0PD1", 4);

std::string TagOf(const Block& block)
{
    const AuxData aux = block.GetAuxData();
    auto tag = aux.find("tag");
    return tag == aux.end() ? std::string() : tag->second;
}
} // namespace

std::string PageChecksum::Of(uint32_t blockId, const MemRange& raw)
{
    static const EVP_MD* const sha256 = CryptoHash::Sha256().GetFunction();
    const unsigned char id[4] = {static_cast<unsigned char>(blockId), static_cast<unsigned char>(blockId >> 8),
                                 static_cast<unsigned char>(blockId >> 16), static_cast<unsigned char>(blockId >> 24)};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!context || EVP_DigestInit_ex(context.get(), sha256, nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), id, sizeof(id)) != 1 ||
        (raw.Size() != 0 && EVP_DigestUpdate(context.get(), raw.Data(), raw.Size()) != 1) ||
        EVP_DigestFinal_ex(context.get(), digest, &size) != 1 || size < DIGEST_BYTES)
        VELOR_THROW(std::runtime_error("The checksum of a cache page could not be computed"));
    std::string checksum = DIGEST_MARK;
    checksum.append(reinterpret_cast<const char*>(digest), DIGEST_BYTES);
    return checksum;
}

std::string PageChecksum::Of(const Block& block)
{
    const BasicMutableBuffer raw = block.buffer.GetRawBuffer();
    return Of(block.id, MemRange(raw.Data(), raw.Size()));
}

bool PageChecksum::IsDigest(const std::string& checksum)
{
    return checksum.size() == DIGEST_MARK.size() + DIGEST_BYTES &&
           checksum.compare(0, DIGEST_MARK.size(), DIGEST_MARK) == 0;
}

std::string PageChecksum::Verify(const std::string& checksum, const Block& block)
{
    try
    {
        if (IsDigest(checksum))
            return Of(block) == checksum ? std::string() : std::string("its bytes do not match their checksum");
        // A page of the tag form: its tag is all there is to compare, and the aux area must parse.
        return TagOf(block) == checksum ? std::string()
                                        : std::string("its authentication tag differs from the recorded one");
    }
    catch (const std::exception& e)
    {
        return std::string("its aux area cannot be parsed: ") + GetExceptionInnerWhat(e);
    }
}

} // namespace BlockStore
