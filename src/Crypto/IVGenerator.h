#pragma once
// Generator of the 12-byte GCM initialisation vectors.
//
//   offset 0, 8 bytes: counter value after the increment, unsigned, little-endian
//   offset 8, 4 bytes: the generator's random part, in the order it was drawn
//
// Uniqueness: GCM must never see one (key, IV) pair twice. Each component that
// encrypts owns its generator, and generators are not persisted, so many
// generators (restarts, parallel components, other machines) use the same key.
// Four random bytes alone would make two generators collide after about 2^16 of
// them; so the counter does not start at 0 but at a 64-bit value drawn from the
// operating system's random source. Two generators then repeat an IV only when
// both their random parts (32 bits) and their counter windows (64-bit random
// starts) overlap: negligible for any realistic count. One generator never repeats
// an IV before 2^64 calls (the counter wraps modulo 2^64 only after a full cycle).
//
// Thread-safety: NextIV is lock-free (one atomic fetch-and-add); one generator may
// be shared by any number of threads. The random part never changes.

#include <atomic>
#include <cstdint>
#include <string>

#include "Crypto/CryptoDefinitions.h"
#include "Crypto/CryptoException.h"

class IVGenerator
{
public:
    static constexpr size_t IV_SIZE = CryptoDefinitions::AES_GCM_IV_SIZE;

    // Draws the random part (RAND_bytes) and the counter's start (OS random source).
    // Throws CryptoException "RAND_bytes failed: " + text when the draw fails.
    IVGenerator();

    // The next 12-byte IV (layout above).
    std::string NextIV();

    // 4 bytes from RAND_bytes as an unsigned 32-bit value.
    static uint32_t GenerateRandomPart();

    // 8 bytes from the operating system's random source (getrandom); IoException on failure.
    static uint64_t GenerateCounterStart();

private:
    uint32_t m_randomPart;
    std::atomic<uint64_t> m_counter;
};
