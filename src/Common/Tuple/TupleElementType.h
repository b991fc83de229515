#pragma once
// The tag byte of an encoded tuple element, and the marker values that become tag-only elements.

#include <cstdint>

enum class TupleElementType : uint8_t
{
    Invalid = 0,
    String = 1,
    UInt8 = 2,
    UInt32 = 3,
    UInt64 = 4,
    Version = 5,
    Uuid = 6,
    Tuple = 7,
    MemRange = 8,
    Any = 9,
    Min = 10,
    Max = 11,
    Empty = 12,
    String8 = 13,
    String32 = 14,
    Tuple8 = 15,
    Tuple32 = 16,
    MemRange8 = 17,
    MemRange32 = 18,
    AnySuffix = 255,
};

// Tags above this one are unknown to comparison (AnySuffix included).
constexpr uint8_t kLastComparableTupleTag = 18;

struct TupleElementAnyType
{
};
struct TupleElementMinType
{
};
struct TupleElementMaxType
{
};
struct TupleElementEmptyType
{
};
struct TupleElementAnySuffixType
{
};

inline constexpr TupleElementAnyType TupleElementAny{};
inline constexpr TupleElementMinType TupleElementMin{};
inline constexpr TupleElementMaxType TupleElementMax{};
inline constexpr TupleElementEmptyType TupleElementEmpty{};
inline constexpr TupleElementAnySuffixType TupleElementAnySuffix{};
