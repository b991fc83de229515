#pragma once
// The result of AESCryptoHelper encryption: the cipher bytes (this buffer) and the
// IV used. No GCM tag is carried.
//
// Stored form (Serialize / Deserialize), kept byte-exact because it lives in the
// encrypted configuration, encrypted HTTP file URLs and direct-link names:
//
//   +---------+----------------------------+
//   | IV (12) | cipher bytes (n, may be 0) |
//   +---------+----------------------------+
//
// No tag, length, version or separator: the reader takes the first 12 bytes as the
// IV. Because no tag is stored, values in this form are not authenticated; a wrong
// key or altered bytes decrypt to wrong bytes of the same length.

#include <string>

#include "Common/Buffers/MutableBuffer.h"
#include "Crypto/CryptoDefinitions.h"
#include "Crypto/CryptoException.h"

class AESValue : public MutableBuffer
{
public:
    static constexpr size_t IV_SIZE = CryptoDefinitions::AES_GCM_IV_SIZE;

    AESValue() = default;
    explicit AESValue(size_t size) : MutableBuffer(size) {}
    AESValue(const char* data, size_t size, std::string iv_) : MutableBuffer(data, size), iv(std::move(iv_)) {}

    // The IV bytes (whatever their length) followed by the cipher bytes.
    static std::string Serialize(const AESValue& value);
    // Throws CryptoException "Invalid AES value length" for a text shorter than 12 bytes.
    static AESValue Deserialize(const std::string& stored);

    std::string iv;
};
