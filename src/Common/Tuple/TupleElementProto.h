#pragma once
// TupleElementProto: one encoded tuple element as it lies in a buffer, and the rules that write, size,
// decode and order encoded elements. Every stored key is a run of such elements, so these bytes and this
// order are shared with every key store, with peers and with stored data.
//
// Encoded element = tag byte + payload. All integers, lengths included, are little-endian; no alignment.
//
//   tag  kind        payload                            size      tag  kind        payload            size
//    0   Invalid     (nothing, not even the tag)        0          9   Any         -                  1
//    1   String      u16 L, L text bytes, 0 byte        L+4       10   Min         -                  1
//    2   UInt8       1 byte                             2         11   Max         -                  1
//    3   UInt32      4 bytes                            5         12   Empty       -                  1
//    4   UInt64      8 bytes                            9         13   String8     u8 L, text, 0      L+3
//    5   Version     counter u64, node u32 (key st. 3)  13        14   String32    u32 L, text, 0     L+6
//    6   Uuid        16 bytes                           17        15   Tuple8      u8 L, L bytes      L+2
//    7   Tuple       u16 L, L bytes of a tuple          L+3       16   Tuple32     u32 L, L bytes     L+5
//    8   MemRange    u16 L, L raw bytes                 L+3       17   MemRange8   u8 L, L bytes      L+2
//                                                                 18   MemRange32  u32 L, L bytes     L+5
//  255   AnySuffix   -                                  1        19..254 unknown: size 0, Invalid
//
// A stored text length of 0 means the text runs to the first 0 byte of the payload.
//
// Allocation modes differ only for String, Tuple and MemRange: Fixed always writes tags 1, 7, 8 (lengths up
// to 65535); Adaptive picks the 8-, 16- or 32-bit length form by size (up to 2^32 - 1). A fixed-mode String
// or MemRange longer than 65535 bytes is refused (InvalidArgumentException) rather than cut short: cutting
// would make two different long keys encode to the same bytes.
//
// Order of kinds: Invalid < Min < Empty < numbers (by value, across widths) < Uuid (bytes) < strings
// (0-terminated, byte-wise or case-insensitive) < sub-tuples < byte ranges (shorter first) < Version (node,
// then counter) < Max; Any equals everything; AnySuffix and unknown tags cannot be compared.
//
// Reading is bounded: sizes, decoding and comparison never look past the bytes the caller gives, and an
// element that claims more bytes than there are throws KeyValueParseException.
//
// All functions are pure and may be used from any thread.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Common/Buffers/Range.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Tuple/TupleElement.h"

namespace TupleBytes
{
inline uint16_t Load16(const char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap16(v);
    return v;
}
inline uint32_t Load32(const char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    return v;
}
inline uint64_t Load64(const char* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}
inline void Store16(char* p, uint16_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
}
inline void Store32(char* p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline void Store64(char* p, uint64_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}
} // namespace TupleBytes

// Deepest nesting of sub-tuples that comparison and printing follow; deeper bytes are refused as malformed
// instead of exhausting the stack.
constexpr int kMaxTupleNesting = 128;

// The comparison code of a (left tag, right tag) pair: -1, 0, 1 are results; 2 text, 3 sub-tuple, 4..12
// numbers (4 + 3 * width(right) + width(left), widths u8 0, u32 1, u64 2), 13 UUID, 14 byte range, 15 Version.
extern const int8_t ComparisonMatrix[19][19];

class TupleElementProto
{
public:
    enum AllocationType
    {
        Fixed = 0,
        Adaptive = 1,
    };

    // An element starting at `at`, with `available` bytes from there to the end of its tuple.
    TupleElementProto(const char* at, size_t available) : m_at(at), m_available(available) {}

    const char* Data() const { return m_at; }
    size_t Available() const { return m_available; }
    uint8_t Tag() const { return m_available ? static_cast<uint8_t>(m_at[0]) : 0; }

    // Bytes the element will take in mode A; throws InvalidArgumentException for what the mode refuses.
    template <AllocationType A> static size_t NeededSize(const TupleElement& element);
    // Writes the element at `at`, which must hold NeededSize<A>(element) bytes; returns the byte after it.
    template <AllocationType A> static char* Init(char* at, const TupleElement& element);

    static size_t NeededTupleSizeFixed(size_t size);
    // The length when it is at most 65535; a longer one is refused with InvalidArgumentException.
    static size_t TrimFixedSizeTupleElement(size_t length);

    // The encoded size read from the tag and length field; 0 for tag 0, unknown tags and no bytes. Throws
    // KeyValueParseException when the element would run past the available bytes.
    static size_t Size(const TupleElementProto& proto) { return SizeAt(proto.m_at, proto.m_available); }
    static size_t SizeAt(const char* at, size_t available);

    // Decodes into a view of the encoded bytes (checked as Size is).
    static TupleElement ToTupleElement(const TupleElementProto& proto);
    // The same for an element whose Size() the caller has just taken: `size` must be that value.
    static TupleElement ToTupleElement(const TupleElementProto& proto, size_t size);

    // Negative, 0 or positive. A tag above 18 on either side throws InvalidArgumentException
    // "Invalid key element type".
    static int Compare(const TupleElementProto& lhs, const TupleElementProto& rhs, bool caseSensitive);

    // Compares two elements of known (checked) sizes, each with at least its tag byte; `depth` counts the
    // sub-tuples entered so far.
    static int CompareSized(const char* lhs, size_t lhsSize, const char* rhs, size_t rhsSize, bool caseSensitive,
                            int depth);

private:
    const char* m_at;
    size_t m_available;
};

class AdaptiveSize
{
public:
    static size_t NeededStringSizeAdaptive(const char* text, size_t length);
    // Also serves sub-tuples.
    static size_t NeededMemRangeSizeAdaptive(size_t length);
    static char* InitStringAdaptive(char* at, const MemRange& text);
    static char* InitTupleAdaptive(char* at, const MemRange& tuple);
    static char* InitMemRangeAdaptive(char* at, const MemRange& bytes);
};

// Compares two 0-terminated texts (each bounded by its size in bytes): byte-wise unsigned, or ignoring case
// with the Unicode-aware UTF-8 comparison.
int CompareStringTupleElements(const char* lhs, size_t lhsMax, const char* rhs, size_t rhsMax, bool caseSensitive);

// ---- inline size rules (hot in every builder) -------------------------------------------------------------

namespace TupleElementDetail
{
[[noreturn]] void ThrowMalformed(const char* at, size_t available, size_t needed);
[[noreturn]] void ThrowTooLongFixed(size_t length);
[[noreturn]] void ThrowTooLargeFixedSubTuple(size_t size);
[[noreturn]] void ThrowTooLargeAdaptive(size_t length);

// The effective length of a String element: a null text gives 0, a length of 0 with a text the text's
// length up to its first 0 byte.
inline size_t EffectiveStringLength(const TupleElement& element)
{
    if (element.GetPointer() == nullptr)
        return 0;
    if (element.GetLength() == 0)
        return std::strlen(element.GetPointer());
    return element.GetLength();
}

inline size_t FixedScalarSize(TupleElementType type)
{
    switch (type)
    {
    case TupleElementType::UInt8:
        return 2;
    case TupleElementType::UInt32:
        return 5;
    case TupleElementType::UInt64:
        return 9;
    case TupleElementType::Uuid:
        return 17;
    case TupleElementType::Version:
        return 1 + Version::GetByteLength();
    case TupleElementType::Any:
    case TupleElementType::Min:
    case TupleElementType::Max:
    case TupleElementType::Empty:
    case TupleElementType::AnySuffix:
        return 1;
    default:
        return 0;
    }
}
} // namespace TupleElementDetail

inline size_t TupleElementProto::NeededTupleSizeFixed(size_t size)
{
    if (size > 0xFFFF)
        TupleElementDetail::ThrowTooLargeFixedSubTuple(size);
    return size + 3;
}

inline size_t TupleElementProto::TrimFixedSizeTupleElement(size_t length)
{
    if (length > 0xFFFF)
        TupleElementDetail::ThrowTooLongFixed(length);
    return length;
}

inline size_t AdaptiveSize::NeededMemRangeSizeAdaptive(size_t length)
{
    if (length <= 0xFF)
        return length + 2;
    if (length <= 0xFFFF)
        return length + 3;
    if (length <= 0xFFFFFFFFull)
        return length + 5;
    TupleElementDetail::ThrowTooLargeAdaptive(length);
}

inline size_t AdaptiveSize::NeededStringSizeAdaptive(const char* text, size_t length)
{
    if (text == nullptr)
        length = 0;
    else if (length == 0)
        length = std::strlen(text);
    if (length <= 0xFF)
        return length + 3;
    if (length <= 0xFFFF)
        return length + 4;
    if (length <= 0xFFFFFFFFull)
        return length + 6;
    TupleElementDetail::ThrowTooLargeAdaptive(length);
}

template <> inline size_t TupleElementProto::NeededSize<TupleElementProto::Fixed>(const TupleElement& element)
{
    switch (element.GetType())
    {
    case TupleElementType::String:
        return TrimFixedSizeTupleElement(TupleElementDetail::EffectiveStringLength(element)) + 4;
    case TupleElementType::MemRange:
        return TrimFixedSizeTupleElement(element.GetLength()) + 3;
    case TupleElementType::Tuple:
        return NeededTupleSizeFixed(element.GetLength());
    default:
        return TupleElementDetail::FixedScalarSize(element.GetType());
    }
}

template <> inline size_t TupleElementProto::NeededSize<TupleElementProto::Adaptive>(const TupleElement& element)
{
    switch (element.GetType())
    {
    case TupleElementType::String:
        return AdaptiveSize::NeededStringSizeAdaptive(element.GetPointer(), element.GetLength());
    case TupleElementType::MemRange:
    case TupleElementType::Tuple:
        return AdaptiveSize::NeededMemRangeSizeAdaptive(element.GetLength());
    default:
        return TupleElementDetail::FixedScalarSize(element.GetType());
    }
}

template <> char* TupleElementProto::Init<TupleElementProto::Fixed>(char* at, const TupleElement& element);
template <> char* TupleElementProto::Init<TupleElementProto::Adaptive>(char* at, const TupleElement& element);

// Encoded size by tag: 0 for tag 0 and unknown tags, the size of fixed-size kinds, and kLengthCarrying for
// tags whose size follows from their length field. Version elements are 13 bytes: the key-stack version is
// always 3 (CurrentKeyStackVersion()).
constexpr uint8_t kLengthCarrying = 0xFF;

constexpr std::array<uint8_t, 256> MakeTupleTagSizes()
{
    std::array<uint8_t, 256> sizes{}; // tag 0 and unknown tags: 0
    sizes[2] = 2;
    sizes[3] = 5;
    sizes[4] = 9;
    sizes[5] = 13;
    sizes[6] = 17;
    for (int marker : {9, 10, 11, 12, 255})
        sizes[marker] = 1;
    for (int lengthTag : {1, 7, 8, 13, 14, 15, 16, 17, 18})
        sizes[lengthTag] = kLengthCarrying;
    return sizes;
}
inline constexpr std::array<uint8_t, 256> kTupleTagSizes = MakeTupleTagSizes();
static_assert(kTupleTagSizes[5] == 1 + Version::GetByteLength(CurrentKeyStackVersion()));

namespace TupleElementDetail
{
// Header (tag + length field) of the length-carrying tags, 0 for all others.
constexpr std::array<uint8_t, 256> MakeHeaderSizes()
{
    std::array<uint8_t, 256> sizes{};
    for (int tag : {1, 7, 8})
        sizes[tag] = 3;
    for (int tag : {13, 15, 17})
        sizes[tag] = 2;
    for (int tag : {14, 16, 18})
        sizes[tag] = 5;
    return sizes;
}
inline constexpr std::array<uint8_t, 256> kHeaderSizes = MakeHeaderSizes();

// Tags 1, 13 and 14.
inline bool IsTextTag(uint8_t tag)
{
    return tag < 32 && ((0x6002u >> tag) & 1u) != 0;
}

// A text stored with length 0: it runs to the first 0 byte after the header.
size_t TerminatedTextSize(const char* at, size_t available, size_t header);

// The size of an element whose tag carries a length field (strings, sub-tuples, byte ranges).
inline size_t LengthCarryingSize(const char* at, size_t available)
{
    const uint8_t tag = static_cast<uint8_t>(at[0]);
    const size_t header = kHeaderSizes[tag];
    if (available < header) [[unlikely]]
        ThrowMalformed(at, available, header);
    const size_t length = header == 3 ? TupleBytes::Load16(at + 1)
                                      : (header == 2 ? static_cast<uint8_t>(at[1]) : TupleBytes::Load32(at + 1));
    const bool text = IsTextTag(tag);
    if (text && length == 0) [[unlikely]]
        return TerminatedTextSize(at, available, header);
    const size_t size = header + length + (text ? 1 : 0);
    if (size > available) [[unlikely]]
        ThrowMalformed(at, available, size);
    return size;
}
} // namespace TupleElementDetail

inline size_t TupleElementProto::SizeAt(const char* at, size_t available)
{
    if (available == 0)
        return 0;
    const uint8_t fixed = kTupleTagSizes[static_cast<uint8_t>(at[0])];
    if (fixed == kLengthCarrying)
        return TupleElementDetail::LengthCarryingSize(at, available);
    if (fixed > available) [[unlikely]]
        TupleElementDetail::ThrowMalformed(at, available, fixed);
    return fixed;
}

inline TupleElement TupleElementProto::ToTupleElement(const TupleElementProto& proto)
{
    return ToTupleElement(proto, Size(proto));
}

inline TupleElement TupleElementProto::ToTupleElement(const TupleElementProto& proto, size_t size)
{
    if (size == 0)
        return TupleElement();
    const char* at = proto.m_at;
    const uint8_t tag = static_cast<uint8_t>(at[0]);
    switch (tag)
    {
    case 2:
        return TupleElement::MakeScalar(TupleElementType::UInt8, static_cast<uint8_t>(at[1]));
    case 3:
        return TupleElement::MakeScalar(TupleElementType::UInt32, TupleBytes::Load32(at + 1));
    case 4:
        return TupleElement::MakeScalar(TupleElementType::UInt64, TupleBytes::Load64(at + 1));
    case 5:
        return TupleElement(Version::Deserialize(MemRange(at + 1, size - 1)));
    case 6:
    {
        Uuid uuid;
        std::memcpy(uuid.data, at + 1, 16);
        return TupleElement(uuid);
    }
    case 9:
    case 10:
    case 11:
    case 12:
    case 255:
        return TupleElement::MakeMarker(static_cast<TupleElementType>(tag));
    default:
        break;
    }
    // Length-carrying tags: the view starts after the length field and has the stored length.
    const size_t header = TupleElementDetail::kHeaderSizes[tag];
    const size_t length = header == 3 ? TupleBytes::Load16(at + 1)
                                      : (header == 2 ? static_cast<uint8_t>(at[1]) : TupleBytes::Load32(at + 1));
    TupleElementType kind;
    switch (tag)
    {
    case 1:
    case 13:
    case 14:
        kind = TupleElementType::String;
        break;
    case 7:
    case 15:
    case 16:
        kind = TupleElementType::Tuple;
        break;
    default:
        kind = TupleElementType::MemRange;
        break;
    }
    return TupleElement::MakeView(kind, length, at + header);
}
