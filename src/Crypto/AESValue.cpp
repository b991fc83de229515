#include "Crypto/AESValue.h"

#include "Crypto/CryptoException.h"

std::string AESValue::Serialize(const AESValue& value)
{
    std::string out;
    out.reserve(value.iv.size() + value.Size());
    out.append(value.iv);
    if (value.Size() > 0)
    {
        out.append(value.Data(), value.Size());
    }
    return out;
}

AESValue AESValue::Deserialize(const std::string& stored)
{
    if (stored.size() < IV_SIZE)
    {
        VELOR_THROW(CryptoException("Invalid AES value length"), stored.size());
    }
    const size_t cipherSize = stored.size() - IV_SIZE;
    if (cipherSize == 0)
    {
        AESValue value;
        value.iv = stored.substr(0, IV_SIZE);
        return value;
    }
    return AESValue(stored.data() + IV_SIZE, cipherSize, stored.substr(0, IV_SIZE));
}
