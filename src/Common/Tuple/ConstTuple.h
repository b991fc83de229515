#pragma once
// ConstTuple: a read-only view of encoded tuple bytes (a run of elements end to end, no header, no count).
// It owns nothing and must not outlive the bytes it views.
//
// Elements are found by walking: advance by each element's size; a size of 0 (tag 0 or an unknown tag) ends
// the walk. An element that claims more bytes than the view holds makes the walk throw
// KeyValueParseException, so no operation here reads outside the view.
//
// Order (Compare): element by element with the typed element order; a proper prefix sorts first, so the
// empty tuple sorts before every other one. Key stores use it case-sensitively or case-insensitively.
//
// Plain value, no locking; any number of threads may read one view.

#include <cstddef>
#include <ostream>
#include <string>

#include "Common/Buffers/Range.h"
#include "Common/Tuple/TupleElement.h"

class Tuple;

class ConstTuple
{
public:
    ConstTuple() = default;
    ConstTuple(const char* data, size_t size) : m_data(const_cast<char*>(data)), m_size(size) {}
    explicit ConstTuple(const std::string& bytes) : ConstTuple(bytes.data(), bytes.size()) {}
    explicit ConstTuple(const MemRange& bytes) : ConstTuple(bytes.Data(), bytes.Size()) {}
    ConstTuple(const ConstTuple&) = default;
    ConstTuple& operator=(const ConstTuple&) = default;
    virtual ~ConstTuple() = default;

    const char* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    MemRange ToMemRange() const { return MemRange(m_data, m_size); }
    std::string ToString() const { return m_size ? std::string(m_data, m_size) : std::string(); }

    // Elements met while walking; an element of size 0 counts as one and ends the walk.
    size_t ElementCount() const;
    // The element at `index`; std::out_of_range "elementIndex too big" past the end.
    TupleElement Get(size_t index) const;
    // From the element at `pos` to the end (empty at pos == ElementCount()).
    ConstTuple SubTuple(size_t pos) const;
    // `count` elements from `pos`.
    ConstTuple SubTuple(size_t pos, size_t count) const;

    // -1, 0 or a value from the element comparison.
    int Compare(const ConstTuple& other, bool caseSensitive = true) const;

    std::string ToPrettyString() const;

    // Bytes are equal (not the typed order: use Compare for that).
    bool BytesEqual(const ConstTuple& other) const
    {
        return m_size == other.m_size && (m_size == 0 || std::memcmp(m_data, other.m_data, m_size) == 0);
    }

protected:
    char* m_data = nullptr;
    size_t m_size = 0;
};

std::ostream& operator<<(std::ostream& os, const ConstTuple& tuple);

namespace ConstTupleDetail
{
int Compare(const char* lhs, size_t lhsSize, const char* rhs, size_t rhsSize, bool caseSensitive, int depth);
std::string ToPrettyString(const char* data, size_t size, int depth);
// Upper-case hexadecimal, two digits per byte, no separator.
std::string ToHex(const char* data, size_t size);
} // namespace ConstTupleDetail

// Inline: every key store comparison enters here, so the comparison is one call deep.
inline int ConstTuple::Compare(const ConstTuple& other, bool caseSensitive) const
{
    return ConstTupleDetail::Compare(m_data, m_size, other.m_data, other.m_size, caseSensitive, 0);
}
