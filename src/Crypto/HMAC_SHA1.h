#pragma once
// One-call HMAC-SHA1: the 20-byte HMAC of the data under the key, in a new buffer.
// Lengths above 2147483647 throw boost::numeric::positive_overflow; a failure of
// OpenSSL's HMAC throws CryptoException "HMAC failed: " + text.

#include "Common/Buffers/MutableBuffer.h"
#include "Crypto/CryptoException.h"
#include "Crypto/SecureString.h"

class HMAC_SHA1
{
public:
    static MutableBuffer Generate(const BufferBase& data, const SecureString& key);
};
