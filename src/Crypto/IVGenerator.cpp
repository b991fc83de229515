#include "Crypto/IVGenerator.h"

#include <cstring>

#include <endian.h>

#include <openssl/rand.h>

#include "Common/Rand/OsRandom.h"
#include "Crypto/CryptoError.h"

IVGenerator::IVGenerator() : m_randomPart(GenerateRandomPart()), m_counter(GenerateCounterStart()) {}

uint32_t IVGenerator::GenerateRandomPart()
{
    uint32_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value)) != 1)
    {
        VELOR_THROW_CRYPTO("RAND_bytes failed: ");
    }
    return value;
}

uint64_t IVGenerator::GenerateCounterStart()
{
    return OsRandom<uint64_t>();
}

std::string IVGenerator::NextIV()
{
    const uint64_t value = m_counter.fetch_add(1, std::memory_order_seq_cst) + 1;
    char iv[IV_SIZE];
    const uint64_t littleEndian = htole64(value);
    std::memcpy(iv, &littleEndian, sizeof(littleEndian));
    // The random part's bytes go out in the order they were drawn.
    std::memcpy(iv + 8, &m_randomPart, sizeof(m_randomPart));
    return std::string(iv, IV_SIZE);
}
