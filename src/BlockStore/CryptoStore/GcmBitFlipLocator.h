#pragma once
// BlockStore::GcmBitFlipLocator: finds the one ciphertext bit whose flip makes an AES-256-GCM tag verify,
// in time linear in the ciphertext, without trying every bit.
//
// Why it works: the GCM tag is E_K(J0) xor GHASH_H(C), and GHASH is linear in the ciphertext blocks:
//   GHASH_H(C_1..C_n, L) = sum_i C_i * H^(n-i+2) + L * H          (in GF(2^128))
// A ciphertext that differs from the authentic one in the single bit e of block i therefore yields
//   D = stored tag xor tag(C') = e * H^(n-i+2).
// tag(C') comes from one GCM pass that takes C' as additional data (GHASH at OpenSSL's speed; its length
// block differs from the ciphertext form by [len || len], which is corrected by one multiplication with
// H = E_K(0^128)). Then k = n-i+2 and the bit are the solution of D * x^-j = H^k, found by a baby-step
// giant-step search over about sqrt(128 n) multiplications.
//
// A candidate is only a candidate: the caller confirms it with one real authenticated decryption. The
// locator refuses (no candidate) a key that is not 32 bytes, an IV that is not 12, a tag that is not 16
// and empty data. Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "Common/Buffers/Range.h"
#include "Crypto/SecureString.h"

namespace BlockStore
{

class GcmBitFlipLocator
{
public:
    // The position 8 * byte + bit (bit 0 is the mask 0x01) of the one bit whose flip would make the tag
    // verify, or none. CryptoException for an OpenSSL failure.
    static std::optional<size_t> Locate(const SecureString& key, const std::string& iv, const std::string& tag,
                                        const MemRange& ciphertext);
};

namespace GcmDetail
{
// An element of GF(2^128) as a polynomial: bit i of (lo, hi) is the coefficient of x^i (lo holds 0..63).
struct Poly
{
    uint64_t lo = 0;
    uint64_t hi = 0;
    bool operator==(const Poly& other) const { return lo == other.lo && hi == other.hi; }
};

// Product modulo x^128 + x^7 + x^2 + x + 1 with carry-less multiplication instructions where the processor
// has them, else bit by bit. MultiplySoftware is the reference.
Poly Multiply(const Poly& a, const Poly& b);
Poly MultiplySoftware(Poly a, const Poly& b);
// A 16-byte GCM block (bit 7 of byte 0 is x^0) as a polynomial, and back.
Poly FromBlock(const unsigned char* block);
void ToBlock(const Poly& p, unsigned char* block);
} // namespace GcmDetail

} // namespace BlockStore
