#pragma once
// The few tuple operations the settings code needs, in one place: element tags normalised to their base
// kind, scalar and text reads, one-element value tuples and prefix ranges.

#include <cstdint>
#include <string>

#include "Common/Tuple/Tuple.h"

namespace Config::Detail::TupleAccess
{

// The tag of an element, with the 8- and 32-bit length forms reported as their base kind
// (String 1, Tuple 7, MemRange 8).
inline uint8_t Tag(const TupleElement& element)
{
    switch (element.GetType())
    {
    case TupleElementType::String8:
    case TupleElementType::String32:
        return static_cast<uint8_t>(TupleElementType::String);
    case TupleElementType::Tuple8:
    case TupleElementType::Tuple32:
        return static_cast<uint8_t>(TupleElementType::Tuple);
    case TupleElementType::MemRange8:
    case TupleElementType::MemRange32:
        return static_cast<uint8_t>(TupleElementType::MemRange);
    default:
        return static_cast<uint8_t>(element.GetType());
    }
}

inline bool IsEmptyMarker(const TupleElement& element)
{
    return element.GetType() == TupleElementType::Empty;
}

inline uint64_t Scalar(const TupleElement& element)
{
    return element.ScalarAsUint64();
}

// The bytes of a String or MemRange element, exactly its length. Texts here are always written with their
// length, so a value may hold any byte (the common key is 32 raw bytes), a final 0 byte included.
inline std::string Text(const TupleElement& element)
{
    return element.TextAsString();
}

inline ConstTuple Sub(const TupleElement& element)
{
    return element.AsTuple();
}

inline size_t Count(const ConstTuple& tuple)
{
    return tuple.ElementCount();
}
inline TupleElement At(const ConstTuple& tuple, size_t index)
{
    return tuple.Get(index);
}
inline std::string Pretty(const ConstTuple& tuple)
{
    return tuple.ToPrettyString();
}

inline void Append(Tuple* tuple, const TupleElement& element)
{
    tuple->Put(element);
}
inline void Append(Tuple* tuple, const std::string& text)
{
    tuple->Put(TupleElement(text));
}
inline void Append(Tuple* tuple, uint8_t value)
{
    tuple->Put(TupleElement(value));
}
inline void Append(Tuple* tuple, uint32_t value)
{
    tuple->Put(TupleElement(value));
}
inline void AppendEmpty(Tuple* tuple)
{
    tuple->Put(TupleElement(TupleElementEmptyType{}));
}

inline Tuple MakeOne(const TupleElement& element)
{
    Tuple tuple;
    tuple.Put(element);
    return tuple;
}
inline Tuple MakeOne(const std::string& text)
{
    return MakeOne(TupleElement(text));
}
inline Tuple MakeOne(uint32_t value)
{
    return MakeOne(TupleElement(value));
}
inline Tuple MakeOne(uint64_t value)
{
    return MakeOne(TupleElement(static_cast<unsigned long long>(value)));
}
inline Tuple MakeOneSubTuple(const ConstTuple& list)
{
    return MakeOne(TupleElement(list));
}

// The encoded bytes of a tuple, and a tuple over such bytes.
inline std::string Bytes(const ConstTuple& tuple)
{
    return std::string(tuple.Data(), tuple.Size());
}
inline Tuple FromBytes(const std::string& bytes)
{
    return Tuple(ConstTuple(bytes));
}

} // namespace Config::Detail::TupleAccess
