#pragma once
// Small numeric helpers: a tolerant floating-point comparison and the hash combination that the system's
// hashed keys use.

#include <cstddef>
#include <cstdint>

// True when a - b > max(|a|, |b|) * epsilon.
bool DefinitelyGreaterThan(double a, double b, double epsilon);

// hash_combine of a 64-bit seed with a value, written out here so that every build mixes the same way
// (library versions of this function differ):
//   x = seed + 0x9e3779b9 + value
//   x ^= x >> 32; x *= 0xe9846af9b1a615d; x ^= x >> 32; x *= 0xe9846af9b1a615d; x ^= x >> 28
// All arithmetic is 64-bit and wraps.
constexpr uint64_t BoostHashCombineSizeT(uint64_t seed, uint64_t value)
{
    uint64_t x = seed + 0x9e3779b9ull + value;
    const uint64_t m = 0xe9846af9b1a615dull;
    x ^= x >> 32;
    x *= m;
    x ^= x >> 32;
    x *= m;
    x ^= x >> 28;
    return x;
}

constexpr uint64_t BoostHashCombineUint32(uint64_t seed, uint32_t value)
{
    return BoostHashCombineSizeT(seed, static_cast<uint64_t>(value));
}
