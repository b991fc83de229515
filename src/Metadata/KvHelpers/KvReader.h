#pragma once
// KvReader: the checked reader behind every metadata record parser. Records arrive from other nodes
// through the hub, so a parser must not trust their shape: it decodes the tuple once, then asks for each
// element by position and kind. Every refusal throws KeyValueParseException ("Error parsing expected key
// or value structure.") with two details, the parser's label and the failed check, so a malformed record
// never reads past its bytes or hands back a wrong value.
//
// Kinds accepted per accessor (any length form of the encoding):
//   Bytes          byte range (tags 8, 17, 18)
//   BytesOrString  byte range or string (legacy records wrote some fields as strings)
//   Sub            sub-tuple (tags 7, 15, 16)
//   U8, U32, U64   exactly that integer width
//   Ver, Id, Link  Version element
//   UuidAt         UUID element
//   Str            string
//
// The tuple and the bytes it views must outlive the reader and every view it hands out. Key tests that
// must answer false rather than throw use the Is... helpers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Common/BasicTypes/Uuid.h"
#include "Common/FileId/FileId.h"
#include "Common/FileId/LinkId.h"
#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/TupleElement.h"

class KvReader
{
public:
    static constexpr size_t kInline = 12;

    // Decodes the elements of `tuple` (a malformed element throws KeyValueParseException here).
    KvReader(const ConstTuple& tuple, const char* label);

    size_t Count() const { return m_count; }
    const char* Label() const { return m_label; }

    // "<what>.ElementCount() != n" when the count differs.
    void RequireCount(size_t n, const char* check) const;
    // "<what>.ElementCount() < n" when fewer.
    void RequireAtLeast(size_t n, const char* check) const;

    const TupleElement& At(size_t index) const;
    TupleElementType KindAt(size_t index) const { return At(index).GetType(); }
    bool IsEmptyAt(size_t index) const { return KindAt(index) == TupleElementType::Empty; }

    uint8_t U8(size_t index) const;
    uint32_t U32(size_t index) const;
    uint64_t U64(size_t index) const;
    Version Ver(size_t index) const;
    FileId Id(size_t index) const { return FileId(Ver(index)); }
    LinkId Link(size_t index) const { return LinkId(Ver(index)); }
    Uuid UuidAt(size_t index) const;
    MemRange Bytes(size_t index) const;
    MemRange BytesOrString(size_t index) const;
    // A byte range of exactly `size` bytes.
    MemRange BytesOfSize(size_t index, size_t size) const;
    ConstTuple Sub(size_t index) const;
    std::string Str(size_t index) const;

    [[noreturn]] void Fail(const std::string& check) const;
    [[noreturn]] static void Fail(const char* label, const std::string& check);

private:
    [[noreturn]] void FailKind(size_t index, const char* expected) const;

    const char* m_label;
    size_t m_count = 0;
    std::array<TupleElement, kInline> m_elements;
};

// Shape tests that never throw: element `index` exists and is a u8 equal to `value`, and so on. They walk
// the tuple without decoding payloads of other elements; a malformed tuple answers false.
namespace KvShape
{
// The number of elements, or SIZE_MAX when the tuple is malformed.
size_t CountElements(const ConstTuple& tuple);
bool IsU8(const ConstTuple& tuple, size_t index, uint8_t value);
// Element `index` is a u8; its value in *out.
bool ReadU8(const ConstTuple& tuple, size_t index, uint8_t* out);
} // namespace KvShape
