#include "BlockStore/CryptoStore/GcmBitFlipLocator.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <immintrin.h>
#include <openssl/evp.h>

#include "Crypto/CryptoError.h"

namespace BlockStore
{
namespace GcmDetail
{
namespace
{
unsigned char Reverse8(unsigned char b)
{
    b = static_cast<unsigned char>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<unsigned char>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<unsigned char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

// The 256-bit product w3:w2:w1:w0 reduced modulo x^128 + x^7 + x^2 + x + 1.
Poly Reduce(uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3)
{
    // x^128 = x^7 + x^2 + x + 1: fold the upper half down, then the few bits that overflow once more.
    Poly r;
    r.lo = w0 ^ w2 ^ (w2 << 1) ^ (w2 << 2) ^ (w2 << 7);
    r.hi = w1 ^ w3 ^ (w3 << 1) ^ (w3 << 2) ^ (w3 << 7) ^ (w2 >> 63) ^ (w2 >> 62) ^ (w2 >> 57);
    const uint64_t f = (w3 >> 63) ^ (w3 >> 62) ^ (w3 >> 57);
    r.lo ^= f ^ (f << 1) ^ (f << 2) ^ (f << 7);
    return r;
}

__attribute__((target("pclmul,sse4.1"))) Poly MultiplyClmul(const Poly& a, const Poly& b)
{
    const __m128i x = _mm_set_epi64x(static_cast<long long>(a.hi), static_cast<long long>(a.lo));
    const __m128i y = _mm_set_epi64x(static_cast<long long>(b.hi), static_cast<long long>(b.lo));
    const __m128i lo = _mm_clmulepi64_si128(x, y, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, y, 0x11);
    const __m128i mid = _mm_xor_si128(_mm_clmulepi64_si128(x, y, 0x10), _mm_clmulepi64_si128(x, y, 0x01));
    const uint64_t w0 = static_cast<uint64_t>(_mm_extract_epi64(lo, 0));
    const uint64_t w1 = static_cast<uint64_t>(_mm_extract_epi64(lo, 1) ^ _mm_extract_epi64(mid, 0));
    const uint64_t w2 = static_cast<uint64_t>(_mm_extract_epi64(hi, 0) ^ _mm_extract_epi64(mid, 1));
    const uint64_t w3 = static_cast<uint64_t>(_mm_extract_epi64(hi, 1));
    return Reduce(w0, w1, w2, w3);
}

bool HasClmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
} // namespace

Poly MultiplySoftware(Poly a, const Poly& b)
{
    Poly r;
    for (int i = 0; i < 128; ++i)
    {
        const uint64_t word = i < 64 ? b.lo : b.hi;
        if ((word >> (i & 63)) & 1)
        {
            r.lo ^= a.lo;
            r.hi ^= a.hi;
        }
        const uint64_t carry = a.hi >> 63;
        a.hi = (a.hi << 1) | (a.lo >> 63);
        a.lo = (a.lo << 1) ^ (carry ? 0x87 : 0);
    }
    return r;
}

Poly Multiply(const Poly& a, const Poly& b)
{
    return HasClmul() ? MultiplyClmul(a, b) : MultiplySoftware(a, b);
}

Poly FromBlock(const unsigned char* block)
{
    Poly p;
    for (int k = 0; k < 8; ++k)
    {
        p.lo |= uint64_t(Reverse8(block[k])) << (8 * k);
        p.hi |= uint64_t(Reverse8(block[8 + k])) << (8 * k);
    }
    return p;
}

void ToBlock(const Poly& p, unsigned char* block)
{
    for (int k = 0; k < 8; ++k)
    {
        block[k] = Reverse8(static_cast<unsigned char>(p.lo >> (8 * k)));
        block[8 + k] = Reverse8(static_cast<unsigned char>(p.hi >> (8 * k)));
    }
}
} // namespace GcmDetail

namespace
{
using GcmDetail::Multiply;
using GcmDetail::Poly;

struct CtxDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

const unsigned char* U(const char* p)
{
    return reinterpret_cast<const unsigned char*>(p);
}

// H = E_K(0^128).
void HashKey(const SecureString& key, unsigned char* h)
{
    Ctx ctx(EVP_CIPHER_CTX_new());
    const unsigned char zero[16] = {};
    int written = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, U(key.data()), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 || EVP_EncryptUpdate(ctx.get(), h, &written, zero, 16) != 1)
        VELOR_THROW_CRYPTO("GCM hash key failed: ");
}

// The GCM tag of no plaintext with `data` as the additional data.
void TagOfAdditionalData(const SecureString& key, const std::string& iv, const MemRange& data, unsigned char* tag)
{
    Ctx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, U(key.data()), U(iv.data())) != 1)
        VELOR_THROW_CRYPTO("GCM init failed: ");
    constexpr size_t kChunk = size_t(1) << 30;
    for (size_t offset = 0; offset < data.Size(); offset += kChunk)
    {
        const int length = static_cast<int>(std::min(kChunk, data.Size() - offset));
        int written = 0;
        if (EVP_EncryptUpdate(ctx.get(), nullptr, &written, U(data.Data() + offset), length) != 1)
            VELOR_THROW_CRYPTO("GCM additional data failed: ");
    }
    unsigned char scratch[16];
    int written = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), scratch, &written) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) != 1)
        VELOR_THROW_CRYPTO("GCM tag failed: ");
}

// H^-1 = H^(2^128 - 2).
Poly Inverse(const Poly& h)
{
    Poly r = h;
    for (int i = 0; i < 126; ++i)
        r = Multiply(Multiply(r, r), h); // r = h^(2^(i+2) - 1)
    return Multiply(r, r);
}

// p * x^-1: dividing by x undoes the shift; the constant term comes from the reduction polynomial.
Poly DivideByX(Poly p)
{
    if (p.lo & 1)
    {
        // p + (x^128 + x^7 + x^2 + x + 1) is divisible by x.
        p.lo ^= 0x87;
        const uint64_t lo = (p.lo >> 1) | (p.hi << 63);
        const uint64_t hi = (p.hi >> 1) | (uint64_t(1) << 63);
        return Poly{lo, hi};
    }
    return Poly{(p.lo >> 1) | (p.hi << 63), p.hi >> 1};
}

// Open-addressed table from a power H^b to its exponent b.
class PowerTable
{
public:
    explicit PowerTable(size_t entries)
    {
        size_t size = 16;
        while (size < entries * 2)
            size <<= 1;
        m_mask = size - 1;
        m_slots.assign(size, Slot{});
    }
    void Insert(const Poly& p, uint32_t exponent)
    {
        for (size_t i = Hash(p);; i = (i + 1) & m_mask)
        {
            if (!m_slots[i].used)
            {
                m_slots[i] = Slot{p, exponent, true};
                return;
            }
            if (m_slots[i].value == p)
                return; // the smaller exponent stays
        }
    }
    const uint32_t* Find(const Poly& p) const
    {
        for (size_t i = Hash(p);; i = (i + 1) & m_mask)
        {
            if (!m_slots[i].used)
                return nullptr;
            if (m_slots[i].value == p)
                return &m_slots[i].exponent;
        }
    }

private:
    struct Slot
    {
        Poly value;
        uint32_t exponent = 0;
        bool used = false;
    };
    size_t Hash(const Poly& p) const
    {
        return static_cast<size_t>((p.lo ^ (p.hi * 0x9E3779B97F4A7C15ull)) >> 7) & m_mask;
    }

    size_t m_mask;
    std::vector<Slot> m_slots;
};
} // namespace

std::optional<size_t> GcmBitFlipLocator::Locate(const SecureString& key, const std::string& iv, const std::string& tag,
                                                const MemRange& ciphertext)
{
    if (key.size() != 32 || iv.size() != 12 || tag.size() != 16 || ciphertext.IsEmpty())
        return std::nullopt;
    const size_t length = ciphertext.Size();
    const uint64_t blocks = (length + 15) / 16;

    unsigned char hBytes[16];
    HashKey(key, hBytes);
    unsigned char aadTag[16];
    TagOfAdditionalData(key, iv, ciphertext, aadTag);

    const Poly h = GcmDetail::FromBlock(hBytes);
    // The two length blocks differ by [bits || bits].
    unsigned char lengthDelta[16];
    const uint64_t bits = uint64_t(length) * 8;
    for (int i = 0; i < 8; ++i)
        lengthDelta[i] = lengthDelta[8 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    unsigned char stored[16];
    std::memcpy(stored, tag.data(), 16);
    Poly d = GcmDetail::FromBlock(stored);
    const Poly a = GcmDetail::FromBlock(aadTag);
    const Poly correction = Multiply(GcmDetail::FromBlock(lengthDelta), h);
    d.lo ^= a.lo ^ correction.lo;
    d.hi ^= a.hi ^ correction.hi;
    if (d.lo == 0 && d.hi == 0)
        return std::nullopt;

    // Find k in [2, blocks + 1] and j in [0, 128) with D * x^-j = H^k: baby steps H^b (b < m) in a table,
    // giant steps D * x^-j * H^(-g m).
    const uint64_t exponents = blocks + 2; // k < exponents
    const size_t m = std::max<size_t>(16, static_cast<size_t>(std::sqrt(128.0 * double(exponents))) + 1);
    PowerTable table(m);
    Poly power{1, 0};
    for (size_t b = 0; b < m; ++b)
    {
        table.Insert(power, static_cast<uint32_t>(b));
        power = Multiply(power, h);
    }
    // power is now H^m; its inverse steps the giant walk.
    const Poly stepDown = Inverse(power);
    const uint64_t giantSteps = (exponents + m - 1) / m;

    Poly target = d;
    for (unsigned j = 0; j < 128; ++j)
    {
        Poly t = target;
        for (uint64_t g = 0; g < giantSteps; ++g)
        {
            if (const uint32_t* b = table.Find(t))
            {
                const uint64_t k = g * m + *b;
                if (k >= 2 && k <= blocks + 1)
                {
                    const uint64_t block = blocks + 1 - k; // 0-based block index
                    const uint64_t byte = block * 16 + j / 8;
                    if (byte < length)
                        return static_cast<size_t>(byte * 8 + (7 - j % 8));
                }
            }
            t = Multiply(t, stepDown);
        }
        target = DivideByX(target);
    }
    return std::nullopt;
}

} // namespace BlockStore
