#include "Common/Tuple/TupleElementProto.h"

#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Common/Buffers/Buffer.h"
#include "Common/Encoding/Utf8.h"
#include "Common/Tuple/ConstTuple.h"

using namespace TupleBytes;

const int8_t ComparisonMatrix[19][19] = {
    /*  0 */ {0, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    /*  1 */ {1, 2, 1, 1, 1, -1, 1, -1, -1, 0, 1, -1, 1, 2, 2, -1, -1, -1, -1},
    /*  2 */ {1, -1, 4, 7, 10, -1, -1, -1, -1, 0, 1, -1, 1, -1, -1, -1, -1, -1, -1},
    /*  3 */ {1, -1, 5, 8, 11, -1, -1, -1, -1, 0, 1, -1, 1, -1, -1, -1, -1, -1, -1},
    /*  4 */ {1, -1, 6, 9, 12, -1, -1, -1, -1, 0, 1, -1, 1, -1, -1, -1, -1, -1, -1},
    /*  5 */ {1, 1, 1, 1, 1, 15, 1, 1, 1, 0, 1, -1, 1, 1, 1, 1, 1, 1, 1},
    /*  6 */ {1, -1, 1, 1, 1, -1, 13, -1, -1, 0, 1, -1, 1, -1, -1, -1, -1, -1, -1},
    /*  7 */ {1, 1, 1, 1, 1, -1, 1, 3, -1, 0, 1, -1, 1, 1, 1, 3, 3, -1, -1},
    /*  8 */ {1, 1, 1, 1, 1, -1, 1, 1, 14, 0, 1, -1, 1, 1, 1, 1, 1, 14, 14},
    /*  9 */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* 10 */ {1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1},
    /* 11 */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1},
    /* 12 */ {1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, -1, 0, -1, -1, -1, -1, -1, -1},
    /* 13 */ {1, 2, 1, 1, 1, -1, 1, -1, -1, 0, 1, -1, 1, 2, 2, -1, -1, -1, -1},
    /* 14 */ {1, 2, 1, 1, 1, -1, 1, -1, -1, 0, 1, -1, 1, 2, 2, -1, -1, -1, -1},
    /* 15 */ {1, 1, 1, 1, 1, -1, 1, 3, -1, 0, 1, -1, 1, 1, 1, 3, 3, -1, -1},
    /* 16 */ {1, 1, 1, 1, 1, -1, 1, 3, -1, 0, 1, -1, 1, 1, 1, 3, 3, -1, -1},
    /* 17 */ {1, 1, 1, 1, 1, -1, 1, 1, 14, 0, 1, -1, 1, 1, 1, 1, 1, 14, 14},
    /* 18 */ {1, 1, 1, 1, 1, -1, 1, 1, 14, 0, 1, -1, 1, 1, 1, 1, 1, 14, 14},
};

// ---- refusals ---------------------------------------------------------------------------------------------

void TupleElementDetail::ThrowMalformed(const char* at, size_t available, size_t needed)
{
    VELOR_THROW(KeyValueParseException("Malformed tuple element: it runs past the end of the tuple"),
                static_cast<unsigned>(static_cast<uint8_t>(available ? at[0] : 0)), needed, available);
}

void TupleElementDetail::ThrowTooLongFixed(size_t length)
{
    VELOR_THROW(InvalidArgumentException("Trying to serialize too long element in a fixed-size tuple"), 65535, length);
}

void TupleElementDetail::ThrowTooLargeFixedSubTuple(size_t size)
{
    VELOR_THROW(InvalidArgumentException("Trying to create fixed-size tuple with too large sub-tuple element"), size);
}

void TupleElementDetail::ThrowTooLargeAdaptive(size_t length)
{
    VELOR_THROW(InvalidArgumentException("Requested too large tuple buffer"), length);
}

size_t TupleElementDetail::TerminatedTextSize(const char* at, size_t available, size_t header)
{
    const void* zero = std::memchr(at + header, 0, available - header);
    if (zero == nullptr)
        ThrowMalformed(at, available, available + 1);
    return static_cast<size_t>(static_cast<const char*>(zero) - at) + 1;
}

// ---- writing ----------------------------------------------------------------------------------------------

namespace
{
char* InitScalarOrMarker(char* at, const TupleElement& element)
{
    const TupleElementType type = element.GetType();
    switch (type)
    {
    case TupleElementType::UInt8:
        at[0] = static_cast<char>(type);
        at[1] = static_cast<char>(element.GetScalar());
        return at + 2;
    case TupleElementType::UInt32:
        at[0] = static_cast<char>(type);
        Store32(at + 1, static_cast<uint32_t>(element.GetScalar()));
        return at + 5;
    case TupleElementType::UInt64:
        at[0] = static_cast<char>(type);
        Store64(at + 1, element.GetScalar());
        return at + 9;
    case TupleElementType::Version:
    {
        at[0] = static_cast<char>(type);
        const KeyStackVersion keyStack = CurrentKeyStackVersion();
        element.AsVersion().SerializeTo(at + 1, keyStack);
        return at + 1 + Version::GetByteLength(keyStack);
    }
    case TupleElementType::Uuid:
        at[0] = static_cast<char>(type);
        std::memcpy(at + 1, element.GetUuidBytes(), 16);
        return at + 17;
    case TupleElementType::Any:
    case TupleElementType::Min:
    case TupleElementType::Max:
    case TupleElementType::Empty:
    case TupleElementType::AnySuffix:
        at[0] = static_cast<char>(type);
        return at + 1;
    default:
        // Invalid (and any kind value without an encoding) writes nothing at all.
        return at;
    }
}

inline void CopyPayload(char* to, const char* from, size_t length)
{
    // memmove: the source may be bytes of the tuple being written.
    if (length != 0)
        std::memmove(to, from, length);
}
} // namespace

template <> char* TupleElementProto::Init<TupleElementProto::Fixed>(char* at, const TupleElement& element)
{
    switch (element.GetType())
    {
    case TupleElementType::String:
    {
        const size_t length = TrimFixedSizeTupleElement(TupleElementDetail::EffectiveStringLength(element));
        at[0] = static_cast<char>(TupleElementType::String);
        Store16(at + 1, static_cast<uint16_t>(length));
        CopyPayload(at + 3, element.GetPointer(), length);
        at[3 + length] = 0;
        return at + 4 + length;
    }
    case TupleElementType::MemRange:
    {
        const size_t length = TrimFixedSizeTupleElement(element.GetLength());
        at[0] = static_cast<char>(TupleElementType::MemRange);
        Store16(at + 1, static_cast<uint16_t>(length));
        CopyPayload(at + 3, element.GetPointer(), length);
        return at + 3 + length;
    }
    case TupleElementType::Tuple:
    {
        const size_t length = NeededTupleSizeFixed(element.GetLength()) - 3;
        at[0] = static_cast<char>(TupleElementType::Tuple);
        Store16(at + 1, static_cast<uint16_t>(length));
        CopyPayload(at + 3, element.GetPointer(), length);
        return at + 3 + length;
    }
    default:
        return InitScalarOrMarker(at, element);
    }
}

template <> char* TupleElementProto::Init<TupleElementProto::Adaptive>(char* at, const TupleElement& element)
{
    switch (element.GetType())
    {
    case TupleElementType::String:
        return AdaptiveSize::InitStringAdaptive(
            at, MemRange(element.GetPointer(), TupleElementDetail::EffectiveStringLength(element)));
    case TupleElementType::MemRange:
        return AdaptiveSize::InitMemRangeAdaptive(at, element.AsMemRange());
    case TupleElementType::Tuple:
        return AdaptiveSize::InitTupleAdaptive(at, MemRange(element.GetPointer(), element.GetLength()));
    default:
        return InitScalarOrMarker(at, element);
    }
}

namespace
{
// Writes tag8/tag16/tag32 by length, then the length and the bytes; `terminate` adds the 0 byte of texts.
char* InitAdaptive(char* at, const MemRange& bytes, TupleElementType tag8, TupleElementType tag16,
                   TupleElementType tag32, bool terminate, const char* refusal)
{
    const size_t length = bytes.Size();
    char* payload;
    if (length <= 0xFF)
    {
        at[0] = static_cast<char>(tag8);
        at[1] = static_cast<char>(length);
        payload = at + 2;
    }
    else if (length <= 0xFFFF)
    {
        at[0] = static_cast<char>(tag16);
        Store16(at + 1, static_cast<uint16_t>(length));
        payload = at + 3;
    }
    else if (length <= 0xFFFFFFFFull)
    {
        at[0] = static_cast<char>(tag32);
        Store32(at + 1, static_cast<uint32_t>(length));
        payload = at + 5;
    }
    else
        VELOR_THROW(InvalidArgumentException(refusal), length);
    CopyPayload(payload, bytes.Data(), length);
    if (terminate)
    {
        payload[length] = 0;
        return payload + length + 1;
    }
    return payload + length;
}
} // namespace

char* AdaptiveSize::InitStringAdaptive(char* at, const MemRange& text)
{
    return InitAdaptive(at, text, TupleElementType::String8, TupleElementType::String, TupleElementType::String32, true,
                        "Cannot create adaptive tuple - too long string element");
}

char* AdaptiveSize::InitTupleAdaptive(char* at, const MemRange& tuple)
{
    return InitAdaptive(at, tuple, TupleElementType::Tuple8, TupleElementType::Tuple, TupleElementType::Tuple32, false,
                        "Cannot create adaptive - too large tuple element");
}

char* AdaptiveSize::InitMemRangeAdaptive(char* at, const MemRange& bytes)
{
    return InitAdaptive(at, bytes, TupleElementType::MemRange8, TupleElementType::MemRange,
                        TupleElementType::MemRange32, false, "Cannot create adaptive - too large MemRange element");
}

// ---- decoding ---------------------------------------------------------------------------------------------

namespace
{
// Offset of the payload after the tag and length field of a length-carrying tag.
inline size_t HeaderSize(uint8_t tag)
{
    switch (tag)
    {
    case 1:
    case 7:
    case 8:
        return 3;
    case 13:
    case 15:
    case 17:
        return 2;
    default:
        return 5;
    }
}
} // namespace

// ---- comparison -------------------------------------------------------------------------------------------

namespace
{
inline int Sign(int v)
{
    return (v > 0) - (v < 0);
}

inline uint64_t ReadNumber(const char* at)
{
    switch (static_cast<uint8_t>(at[0]))
    {
    case 2:
        return static_cast<uint8_t>(at[1]);
    case 3:
        return Load32(at + 1);
    default:
        return Load64(at + 1);
    }
}

// Case-insensitive comparison of two 0-free texts of known lengths. ASCII is folded here; from the first
// non-ASCII byte on, the rest goes to the Unicode-aware comparison, which reads code point by code point,
// so handing it the two suffixes from the same (character-aligned) offset gives the same sign.
int CompareIgnoringCase(const char* lhs, size_t lhsLength, const char* rhs, size_t rhsLength)
{
    const size_t common = lhsLength < rhsLength ? lhsLength : rhsLength;
    for (size_t i = 0; i < common; ++i)
    {
        unsigned char a = static_cast<unsigned char>(lhs[i]);
        unsigned char b = static_cast<unsigned char>(rhs[i]);
        if ((a | b) & 0x80)
            return Sign(Utf8Icompare(std::string(lhs + i, lhsLength - i), std::string(rhs + i, rhsLength - i)));
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b + 32);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return lhsLength == rhsLength ? 0 : (lhsLength < rhsLength ? -1 : 1);
}

// Length of the 0-terminated text at `text`, looking at no more than `max` bytes.
inline size_t BoundedTextLength(const char* text, size_t max)
{
    const void* zero = std::memchr(text, 0, max);
    return zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : max;
}
} // namespace

namespace
{
inline bool HasZeroByte(uint64_t x)
{
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

// Byte-wise (unsigned) comparison of two 0-terminated texts, each bounded by its extent; a word at a time
// while the words are equal and hold no 0 byte.
inline int CompareTextsCaseSensitive(const char* lhs, size_t lhsMax, const char* rhs, size_t rhsMax)
{
    const size_t common = lhsMax < rhsMax ? lhsMax : rhsMax;
    size_t i = 0;
    for (; i + 8 <= common; i += 8)
    {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, lhs + i, 8);
        std::memcpy(&y, rhs + i, 8);
        if (x != y || HasZeroByte(x))
            break;
    }
    for (; i < common; ++i)
    {
        const auto a = static_cast<unsigned char>(lhs[i]);
        const auto b = static_cast<unsigned char>(rhs[i]);
        if (a != b)
            return a < b ? -1 : 1;
        if (a == 0)
            return 0;
    }
    if (lhsMax == rhsMax)
        return 0;
    // Only malformed bytes get here (no terminator within the shorter extent): the extent ends that text.
    const char next = lhsMax > rhsMax ? lhs[common] : rhs[common];
    if (next == 0)
        return 0;
    return lhsMax < rhsMax ? -1 : 1;
}
} // namespace

int CompareStringTupleElements(const char* lhs, size_t lhsMax, const char* rhs, size_t rhsMax, bool caseSensitive)
{
    if (caseSensitive)
        return CompareTextsCaseSensitive(lhs, lhsMax, rhs, rhsMax);
    return CompareIgnoringCase(lhs, BoundedTextLength(lhs, lhsMax), rhs, BoundedTextLength(rhs, rhsMax));
}

namespace
{
inline int CompareElements(const char* lhs, size_t lhsSize, const char* rhs, size_t rhsSize, bool caseSensitive,
                           int depth);
}

int TupleElementProto::CompareSized(const char* lhs, size_t lhsSize, const char* rhs, size_t rhsSize,
                                    bool caseSensitive, int depth)
{
    return CompareElements(lhs, lhsSize, rhs, rhsSize, caseSensitive, depth);
}

namespace
{
inline int CompareElements(const char* lhs, size_t lhsSize, const char* rhs, size_t rhsSize, bool caseSensitive,
                           int depth)
{
    // Both sides have at least their tag byte; a size of 0 (tag 0, unknown tags) still has its tag.
    const uint8_t lt = static_cast<uint8_t>(lhs[0]);
    const uint8_t rt = static_cast<uint8_t>(rhs[0]);
    if (lt > kLastComparableTupleTag)
        VELOR_THROW(InvalidArgumentException("Invalid key element type"), static_cast<unsigned>(lt));
    if (rt > kLastComparableTupleTag)
        VELOR_THROW(InvalidArgumentException("Invalid key element type"), static_cast<unsigned>(rt));
    const int code = ComparisonMatrix[lt][rt];
    switch (code)
    {
    case -1:
    case 0:
    case 1:
        return code;
    case 2:
    {
        const size_t lh = HeaderSize(lt);
        const size_t rh = HeaderSize(rt);
        return CompareStringTupleElements(lhs + lh, lhsSize - lh, rhs + rh, rhsSize - rh, caseSensitive);
    }
    case 3:
    {
        if (depth >= kMaxTupleNesting)
            VELOR_THROW(KeyValueParseException("Malformed tuple: sub-tuples nested too deep"), depth);
        const size_t lh = HeaderSize(lt);
        const size_t rh = HeaderSize(rt);
        return ConstTupleDetail::Compare(lhs + lh, lhsSize - lh, rhs + rh, rhsSize - rh, caseSensitive, depth + 1);
    }
    case 13:
        return Sign(std::memcmp(lhs + 1, rhs + 1, 16));
    case 14:
    {
        const size_t lh = HeaderSize(lt);
        const size_t rh = HeaderSize(rt);
        return Buffer::Compare(lhs + lh, lhsSize - lh, rhs + rh, rhsSize - rh);
    }
    case 15:
    {
        const Version l = Version::Deserialize(MemRange(lhs + 1, lhsSize - 1));
        const Version r = Version::Deserialize(MemRange(rhs + 1, rhsSize - 1));
        if (l.GetNodeId() != r.GetNodeId())
            return l.GetNodeId() < r.GetNodeId() ? -1 : 1;
        if (l.GetValue() != r.GetValue())
            return l.GetValue() < r.GetValue() ? -1 : 1;
        return 0;
    }
    default:
    {
        // Numbers of any width compare by value.
        const uint64_t l = ReadNumber(lhs);
        const uint64_t r = ReadNumber(rhs);
        return l < r ? -1 : (l > r ? 1 : 0);
    }
    }
}

// Length of the common byte prefix of a and b (at most n bytes).
inline size_t CommonPrefix(const char* a, const char* b, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    if (n >= 16)
    {
        for (; i + 16 <= n; i += 16)
        {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            const unsigned differ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
            if (differ != 0)
                return i + static_cast<size_t>(__builtin_ctz(differ));
        }
        if (i == n)
            return n;
        // The last block overlaps the one before it, so no byte tail is left; its overlapping bytes are equal
        // already, so a difference lies past them.
        const size_t at = n - 16;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        const unsigned differ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
        return differ != 0 ? at + static_cast<size_t>(__builtin_ctz(differ)) : n;
    }
#endif
    for (; i + 8 <= n; i += 8)
    {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
        {
            const uint64_t diff = x ^ y;
            if constexpr (std::endian::native == std::endian::little)
                return i + static_cast<size_t>(__builtin_ctzll(diff) >> 3);
            else
                return i + static_cast<size_t>(__builtin_clzll(diff) >> 3);
        }
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Offset of the first element that is not wholly inside the first `same` bytes (which both sides share).
// Only bytes below `same` are read, so no bounds checks are needed. The sizes come from a switch rather
// than a table: a predicted branch lets the next element's load start before this one's size is known.
inline size_t SkipIdenticalElements(const char* bytes, size_t same)
{
    size_t l = 0;
    while (l < same)
    {
        const uint8_t tag = static_cast<uint8_t>(bytes[l]);
        size_t s;
        switch (tag)
        {
        case 2:
            s = 2;
            break;
        case 3:
            s = 5;
            break;
        case 4:
            s = 9;
            break;
        case 5:
            s = kTupleTagSizes[5];
            break;
        case 6:
            s = 17;
            break;
        case 9:
        case 10:
        case 11:
        case 12:
            s = 1;
            break;
        case 1:
        case 8:
        case 13:
        case 14:
        case 17:
        case 18:
        {
            const size_t header = TupleElementDetail::kHeaderSizes[tag];
            if (l + header > same)
                return l;
            const char* at = bytes + l;
            const size_t length = header == 3
                                      ? TupleBytes::Load16(at + 1)
                                      : (header == 2 ? static_cast<uint8_t>(at[1]) : TupleBytes::Load32(at + 1));
            const bool text = TupleElementDetail::IsTextTag(tag);
            if (text && length == 0)
                return l;
            s = header + length + (text ? 1 : 0);
            break;
        }
        default:
            // Tag 0 ends the tuple, sub-tuples are compared (their inner bytes are still checked), and
            // tags that cannot be compared must throw: none of them is skipped.
            return l;
        }
        if (s > same - l)
            return l;
        l += s;
    }
    return l;
}

// Index of the first 0 byte in [p, p + n), or n when there is none. Out of line: only spans that the
// one or two loads of HasZeroBetween do not cover come here, and the hot callers keep their registers.
__attribute__((noinline)) size_t FindZero(const char* p, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, zero)));
        if (zeros != 0)
            return i + static_cast<size_t>(__builtin_ctz(zeros));
    }
#endif
    for (; i + 8 <= n; i += 8)
    {
        uint64_t x;
        std::memcpy(&x, p + i, 8);
        if (HasZeroByte(x))
            break;
    }
    while (i < n && p[i] != 0)
        ++i;
    return i;
}

// Whether [from, to) of `bytes` holds a 0 byte, where `to` lies inside the buffer, for the usual short
// spans: 1 or 0, or -1 when the span is not one this answers. This is the question of whether a text ended
// before the first difference of two keys, asked on every comparison that a text decides, so it takes one
// or two 16-byte loads that end at `to` and start at `from`.
inline int ZeroBetweenShort(const char* bytes, size_t from, size_t to)
{
#if defined(__SSE2__)
    const size_t n = to - from;
    if (to >= 16 && n <= 32)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + to - 16));
        unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(last, zero)));
        if (n <= 16)
            return (zeros >> (16 - n)) != 0 ? 1 : 0;
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
        zeros |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(first, zero)));
        return zeros != 0 ? 1 : 0;
    }
#endif
    return -1;
}

// Whether [from, to) of `bytes` holds a 0 byte, for any span.
inline bool HasZeroBetween(const char* bytes, size_t from, size_t to)
{
    const int quick = ZeroBetweenShort(bytes, from, to);
    return quick >= 0 ? quick != 0 : FindZero(bytes + from, to - from) != to - from;
}

// The element at `at` starts at the same offset on both sides, and the two sides' bytes agree up to `same`
// (an offset inside the element) but differ there. When the tag and length field lie before `same`, both
// elements are of one kind and one size, and for byte-ordered kinds the first differing byte decides.
// Returns the result, or 0 when the general comparison must decide (other kinds, malformed bytes, or texts
// that end before the difference).
__attribute__((always_inline)) inline int CompareAtMismatch(const char* lhs, size_t lhsSize, const char* rhs,
                                                            size_t rhsSize, size_t at, size_t same, bool caseSensitive)
{
    if (same >= lhsSize || same >= rhsSize)
        return 0;
    const uint8_t tag = static_cast<uint8_t>(lhs[at]);
    const size_t header = TupleElementDetail::kHeaderSizes[tag];
    const auto a = static_cast<unsigned char>(lhs[same]);
    const auto b = static_cast<unsigned char>(rhs[same]);
    if (tag == 6)
    {
        // UUID: byte-wise order (the tags agree, so the difference lies in the 16 bytes).
        if (17 > lhsSize - at || 17 > rhsSize - at)
            return 0;
        return a < b ? -1 : 1;
    }
    if (header == 0 || same < at + header)
        return 0;
    const char* p = lhs + at;
    const size_t length = header == 3 ? TupleBytes::Load16(p + 1)
                                      : (header == 2 ? static_cast<uint8_t>(p[1]) : TupleBytes::Load32(p + 1));
    const bool text = TupleElementDetail::IsTextTag(tag);
    if (text)
    {
        if (!caseSensitive || length == 0)
            return 0;
        const size_t size = header + length + 1;
        if (size > lhsSize - at || size > rhsSize - at)
            return 0; // malformed: let the general path refuse it
        // Equal texts up to the difference, unless they already ended there (a text compares up to its
        // first 0 byte, which may lie inside its stored length): then the general path decides.
        const size_t textStart = at + header;
        if (HasZeroBetween(lhs, textStart, same))
            return 0;
        return a < b ? -1 : 1;
    }
    if (tag == 8 || tag == 17 || tag == 18)
    {
        const size_t size = header + length;
        if (size > lhsSize - at || size > rhsSize - at)
            return 0;
        return a < b ? -1 : 1; // byte ranges of one length: the first differing byte decides
    }
    return 0;
}
} // namespace

namespace
{
// The element-by-element walk from offset `from`, where both sides are at an element boundary.
// `mode` packs the nesting depth and the case rule, (depth << 1) | caseSensitive, so that the fast path
// reaches it with every argument in a register (a tail call, no stack frame of its own).
__attribute__((noinline)) int CompareFrom(const char* lhs, size_t lhsSize, const char* rhs, size_t rhsSize, size_t from,
                                          unsigned mode)
{
    const bool caseSensitive = (mode & 1u) != 0;
    const int depth = static_cast<int>(mode >> 1);
    size_t l = from;
    size_t r = from;
    for (;;)
    {
        if (l >= lhsSize)
            return r < rhsSize ? -1 : 0;
        if (r >= rhsSize)
            return 1;
        const size_t ls = TupleElementProto::SizeAt(lhs + l, lhsSize - l);
        const size_t rs = TupleElementProto::SizeAt(rhs + r, rhsSize - r);
        const uint8_t lt = static_cast<uint8_t>(lhs[l]);
        const uint8_t rt = static_cast<uint8_t>(rhs[r]);
        int result;
        if (caseSensitive && TupleElementDetail::IsTextTag(lt) && TupleElementDetail::IsTextTag(rt))
        {
            // The most common element of keys, compared here without the general dispatch.
            const size_t lh = TupleElementDetail::kHeaderSizes[lt];
            const size_t rh = TupleElementDetail::kHeaderSizes[rt];
            result = CompareTextsCaseSensitive(lhs + l + lh, ls - lh, rhs + r + rh, rs - rh);
        }
        else
            result = CompareElements(lhs + l, ls, rhs + r, rs, caseSensitive, depth);
        if (result != 0)
            return result;
        l = ls == 0 ? lhsSize : l + ls;
        r = rs == 0 ? rhsSize : r + rs;
    }
}
} // namespace

namespace
{
// The skip and mismatch rules for every kind, from the element boundary `l` inside the common prefix on (the
// prefix is found again: cheaper here than keeping it across the fast path).
__attribute__((noinline)) int CompareFromBoundary(const char* lhs, size_t lhsSize, const char* rhs, size_t rhsSize,
                                                  size_t l, unsigned mode)
{
    const bool caseSensitive = (mode & 1u) != 0;
    const size_t same = CommonPrefix(lhs, rhs, lhsSize < rhsSize ? lhsSize : rhsSize);
    l += SkipIdenticalElements(lhs + l, same - l);
    if (l < same)
    {
        if (const int decided = CompareAtMismatch(lhs, lhsSize, rhs, rhsSize, l, same, caseSensitive))
            return decided;
    }
    return CompareFrom(lhs, lhsSize, rhs, rhsSize, l, mode);
}

inline unsigned Mode(bool caseSensitive, int depth)
{
    return (static_cast<unsigned>(depth) << 1) | (caseSensitive ? 1u : 0u);
}

inline int ByteOrder(const char* lhs, const char* rhs, size_t at)
{
    return static_cast<unsigned char>(lhs[at]) < static_cast<unsigned char>(rhs[at]) ? -1 : 1;
}
} // namespace

namespace
{
// A text with a 2-byte length at the element boundary `l` holds the first difference of both sides, inside
// its stored length, but further from its start than the short check looks: the differing byte decides
// unless the text ended before it (the prefix is found again: cheaper here than keeping it).
__attribute__((noinline)) int CompareInsideLongText(const char* lhs, size_t lhsSize, const char* rhs, size_t rhsSize,
                                                    size_t l, unsigned mode)
{
    const size_t same = CommonPrefix(lhs, rhs, lhsSize < rhsSize ? lhsSize : rhsSize);
    if (HasZeroBetween(lhs, l + 3, same))
        return CompareFrom(lhs, lhsSize, rhs, rhsSize, l, mode);
    return ByteOrder(lhs, rhs, same);
}
} // namespace

// Elements whose bytes are identical on both sides compare equal, so they are skipped without decoding;
// the element holding the first difference often decides by that difference alone. The walk handles the
// common kinds of keys (texts with a length, numbers, UUIDs) itself, with a branch per kind so that the
// next element's offset is known before the tag is loaded; any other kind goes to the full rules.
int ConstTupleDetail::Compare(const char* lhs, size_t lhsSize, const char* rhs, size_t rhsSize, bool caseSensitive,
                              int depth)
{
    const size_t shorter = lhsSize < rhsSize ? lhsSize : rhsSize;
    const size_t same = CommonPrefix(lhs, rhs, shorter);
    size_t l = 0;
    while (l < same)
    {
        // Here the element at l starts with the same tag on both sides. A chain of tests rather than a
        // switch: no jump table to address, and the likely kinds come first.
        const uint8_t tag = static_cast<uint8_t>(lhs[l]);
        size_t next;
        if (tag == 1)
        {
            if (same - l < 3)
                break; // the length fields differ
            const size_t length = Load16(lhs + l + 1);
            if (length == 0)
                break; // runs to its terminator: the full rules find its end
            next = l + length + 4;
            if (next <= same)
            {
                l = next;
                continue;
            }
            // The difference lies inside the text (or its terminator's place), which has one length on
            // both sides: the differing byte decides unless the text ended before it.
            if (!caseSensitive || next > shorter)
                break;
            const int zero = ZeroBetweenShort(lhs, l + 3, same);
            if (zero < 0)
                return CompareInsideLongText(lhs, lhsSize, rhs, rhsSize, l, Mode(caseSensitive, depth));
            if (zero != 0)
                break;
            return ByteOrder(lhs, rhs, same);
        }
        if (tag == 2)
            next = l + 2;
        else if (tag == 3)
            next = l + 5;
        else if (tag == 6)
            next = l + 17;
        else if (tag == 4)
            next = l + 9;
        else
            return CompareFromBoundary(lhs, lhsSize, rhs, rhsSize, l, Mode(caseSensitive, depth));
        if (next <= same)
        {
            l = next;
            continue;
        }
        // The difference lies inside a number or UUID of one kind on both sides.
        if (next > shorter)
            break; // malformed: the full rules refuse it
        if (tag == 6)
            return ByteOrder(lhs, rhs, same);
        const uint64_t a = tag == 2   ? static_cast<uint8_t>(lhs[l + 1])
                           : tag == 3 ? Load32(lhs + l + 1)
                                      : Load64(lhs + l + 1);
        const uint64_t b = tag == 2   ? static_cast<uint8_t>(rhs[l + 1])
                           : tag == 3 ? Load32(rhs + l + 1)
                                      : Load64(rhs + l + 1);
        return a < b ? -1 : 1;
    }
    return CompareFrom(lhs, lhsSize, rhs, rhsSize, l, Mode(caseSensitive, depth));
}

int TupleElementProto::Compare(const TupleElementProto& lhs, const TupleElementProto& rhs, bool caseSensitive)
{
    // An element with no bytes at all reads as tag 0 (Invalid).
    static const char kNoElement = 0;
    const char* l = lhs.m_available ? lhs.m_at : &kNoElement;
    const char* r = rhs.m_available ? rhs.m_at : &kNoElement;
    return CompareSized(l, Size(lhs), r, Size(rhs), caseSensitive, 0);
}
