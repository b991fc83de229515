#include "Crypto/CryptoTuple.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

#include "Common/Tuple/TupleElementIterator.h"
#include "Crypto/CryptoException.h"

Tuple CryptoTuple::Encrypt(const RSACryptoBase& crypto, const ConstTuple& plain)
{
    Tuple result;
    const size_t total = plain.Size();
    size_t offset = 0;
    while (offset < total)
    {
        const int maxBytes = crypto.GetMaxBytesDecrypted();
        if (maxBytes <= 0)
        {
            VELOR_THROW(CryptoException("RSA key carries no plain bytes per block"), maxBytes);
        }
        const size_t length = std::min(total - offset, static_cast<size_t>(maxBytes));
        const std::string block = crypto.Encrypt(std::string(plain.Data() + offset, length));
        result.Put(TupleElement(MemRange(block.data(), block.size())));
        offset += length;
    }
    return result;
}

Tuple CryptoTuple::Decrypt(const RSACryptoBase& crypto, const ConstTuple& encrypted)
{
    std::string plain;
    for (TupleElementIterator it(encrypted); it.IsValid(); ++it)
    {
        const TupleElement element = it.Get();
        const TupleElementType type = element.GetType();
        if (type != TupleElementType::MemRange && type != TupleElementType::MemRange8 &&
            type != TupleElementType::MemRange32)
        {
            VELOR_THROW(CryptoException("Encrypted tuple element is not a byte range"));
        }
        std::string piece = crypto.Decrypt(element.AsMemRange().ToString());
        plain += piece;
        OPENSSL_cleanse(piece.data(), piece.size());
    }
    Tuple result;
    if (!plain.empty())
    {
        result.ExpandBuffer(plain.size());
        std::memcpy(result.MutableData(), plain.data(), plain.size());
        result.SetSize(plain.size());
        OPENSSL_cleanse(plain.data(), plain.size());
    }
    return result;
}
