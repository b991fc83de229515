#pragma once
// The checksum of a key store computed independently of the hash stage, with OpenSSL's MD5: the XOR over
// every raw entry of partitions 0 to 100 of MD5(key) and MD5(value).

#include <array>
#include <cstring>

#include <openssl/evp.h>

#include "KeyStore/Common/KeyStore.h"

namespace MetaStoreTest
{
using RawDigest = std::array<unsigned char, 16>;

inline void XorMd5(MemRange bytes, RawDigest& sum)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.Data(), bytes.Size(), digest, &length, EVP_md5(), nullptr);
    for (unsigned i = 0; i < 16; ++i)
        sum[i] ^= digest[i];
}

inline RawDigest RawChecksum(KeyStore& store)
{
    RawDigest sum{};
    for (auto it = store.GetIterator(KeyRange(), nullptr); it->IsValid(); it->MoveNext())
    {
        const MemRange key = it->GetKey();
        if (key.Size() < 2 || key.Data()[0] != 2)
            continue;
        const auto partition = static_cast<unsigned char>(key.Data()[1]);
        if (partition > 100 || (partition == 0 && key.Size() == 2))
            continue;
        XorMd5(key, sum);
        XorMd5(it->GetValue(), sum);
    }
    return sum;
}
} // namespace MetaStoreTest
