#pragma once
// TupleElement: one decoded (or to-be-encoded) tuple element. It is a small value that does not own what
// it points to: a decoded String, MemRange or sub-tuple element views the tuple's bytes and lives only as
// long as they do; an element made from a std::string views that string.
//
// Values and the kinds they become:
//   uint8_t -> UInt8; uint32_t, bool -> UInt32; uint64_t, int64_t (its bits) -> UInt64;
//   Version, FileId -> Version; Uuid -> Uuid; ConstTuple, Tuple -> Tuple; MemRange -> MemRange;
//   std::string, std::string_view -> String of their size;
//   const char* without a length -> String counting the terminating 0 byte (strlen + 1);
//   the TupleElement*Type markers -> Any, Min, Max, Empty, AnySuffix.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Common/BasicTypes/Uuid.h"
#include "Common/BasicTypes/Version.h"
#include "Common/Buffers/Range.h"
#include "Common/Tuple/TupleElementType.h"

class ConstTuple;

class TupleElement
{
public:
    // The (length, pointer) pair of a String element.
    struct Data
    {
        static constexpr size_t kNoLength = ~size_t(0);

        size_t length = 0;
        const char* ptr = nullptr;

        Data() = default;
        // Without a length the text is zero-terminated and its terminator is counted: strlen + 1.
        Data(const char* text, size_t len = kNoLength);
        Data(const std::string& text) : length(text.size()), ptr(text.c_str()) {}
        // An empty view carries no pointer: its bytes need not be zero-terminated, and a length of 0 with a
        // pointer would make the writer look for a terminator behind it.
        Data(std::string_view text) : length(text.size()), ptr(text.empty() ? nullptr : text.data()) {}
    };

    TupleElement() : m_type(TupleElementType::Invalid) { m_scalar = 0; }

    TupleElement(uint8_t value) : m_type(TupleElementType::UInt8) { m_scalar = value; }
    TupleElement(uint32_t value) : m_type(TupleElementType::UInt32) { m_scalar = value; }
    TupleElement(bool value) : m_type(TupleElementType::UInt32) { m_scalar = value ? 1 : 0; }
    TupleElement(unsigned long value) : m_type(TupleElementType::UInt64) { m_scalar = value; }
    TupleElement(unsigned long long value) : m_type(TupleElementType::UInt64) { m_scalar = value; }
    TupleElement(long value) : m_type(TupleElementType::UInt64) { m_scalar = static_cast<uint64_t>(value); }
    TupleElement(long long value) : m_type(TupleElementType::UInt64) { m_scalar = static_cast<uint64_t>(value); }
    TupleElement(const Version& version) : m_type(TupleElementType::Version)
    {
        m_version.counter = version.GetValue();
        m_version.node = version.GetNodeId();
    }
    TupleElement(const Uuid& uuid) : m_type(TupleElementType::Uuid) { std::memcpy(m_uuid, uuid.data, 16); }
    TupleElement(const ConstTuple& tuple);
    TupleElement(const MemRange& range) : m_type(TupleElementType::MemRange)
    {
        m_view.length = range.Size();
        m_view.ptr = range.Size() ? range.Data() : nullptr;
    }
    TupleElement(const Data& text) : m_type(TupleElementType::String)
    {
        m_view.length = text.length;
        m_view.ptr = text.ptr;
    }
    TupleElement(const std::string& text) : TupleElement(Data(text)) {}
    TupleElement(std::string_view text) : TupleElement(Data(text)) {}
    TupleElement(const char* text) : TupleElement(Data(text)) {}

    TupleElement(TupleElementAnyType) : m_type(TupleElementType::Any) { m_scalar = 0; }
    TupleElement(TupleElementMinType) : m_type(TupleElementType::Min) { m_scalar = 0; }
    TupleElement(TupleElementMaxType) : m_type(TupleElementType::Max) { m_scalar = 0; }
    TupleElement(TupleElementEmptyType) : m_type(TupleElementType::Empty) { m_scalar = 0; }
    TupleElement(TupleElementAnySuffixType) : m_type(TupleElementType::AnySuffix) { m_scalar = 0; }

    // Decoding: a view element of the given kind over (length, ptr).
    static TupleElement MakeView(TupleElementType type, size_t length, const char* ptr)
    {
        TupleElement e;
        e.m_type = type;
        e.m_view.length = length;
        e.m_view.ptr = ptr;
        return e;
    }
    static TupleElement MakeScalar(TupleElementType type, uint64_t value)
    {
        TupleElement e;
        e.m_type = type;
        e.m_scalar = value;
        return e;
    }
    static TupleElement MakeMarker(TupleElementType type)
    {
        TupleElement e;
        e.m_type = type;
        return e;
    }

    TupleElementType GetType() const { return m_type; }

    // The value of a UInt8, UInt32 or UInt64 element; std::runtime_error for any other kind.
    uint64_t ScalarAsUint64() const;
    // The bytes of a String or MemRange element, exactly its length; std::runtime_error otherwise.
    std::string TextAsString() const;
    // The sub-tuple over the element's (length, pointer) view.
    ConstTuple AsTuple() const;
    // The byte range over the element's view; null pointer when the length is 0.
    MemRange AsMemRange() const;
    // The version of a Version element; std::runtime_error otherwise.
    Version AsVersion() const;
    // The UUID of a Uuid element; std::runtime_error otherwise.
    Uuid AsUuid() const;

    // The (length, pointer) view of String, MemRange and Tuple elements.
    size_t GetLength() const { return m_view.length; }
    const char* GetPointer() const { return m_view.ptr; }
    uint64_t GetScalar() const { return m_scalar; }
    const uint8_t* GetUuidBytes() const { return m_uuid; }

    std::string ToPrettyString() const;

private:
    friend class TupleElementProto;

    TupleElementType m_type;
    union
    {
        uint64_t m_scalar;
        struct
        {
            size_t length;
            const char* ptr;
        } m_view;
        struct
        {
            uint64_t counter;
            uint32_t node;
        } m_version;
        uint8_t m_uuid[16];
    };
};

std::ostream& operator<<(std::ostream& os, const TupleElement& element);
