#pragma once
// TupleElementIterator: walks the elements of an encoded tuple one by one, decoding on Get(). Advancing
// moves by the current element's size; a size of 0 moves to the end. Reads are bounded by the tuple's
// length (a malformed element throws KeyValueParseException).

#include <cstddef>

#include "Common/Tuple/ConstTuple.h"
#include "Common/Tuple/TupleElementProto.h"

class TupleElementIterator
{
public:
    TupleElementIterator(const char* data, size_t size) : m_data(data), m_size(size), m_pos(0) {}
    explicit TupleElementIterator(const ConstTuple& tuple) : TupleElementIterator(tuple.Data(), tuple.Size()) {}

    bool IsValid() const { return m_pos < m_size; }
    size_t GetPosition() const { return m_pos; }

    // The element at the current position; std::out_of_range "TupleElementIterator past last element on
    // key: " + the tuple's pretty text at or past the end.
    TupleElement Get() const
    {
        if (m_pos >= m_size) [[unlikely]]
            ThrowPastEnd();
        return TupleElementProto::ToTupleElement(TupleElementProto(m_data + m_pos, m_size - m_pos));
    }
    TupleElementIterator& operator++()
    {
        if (m_pos < m_size)
        {
            const size_t s = TupleElementProto::SizeAt(m_data + m_pos, m_size - m_pos);
            m_pos = s == 0 ? m_size : m_pos + s;
        }
        return *this;
    }

private:
    [[noreturn]] void ThrowPastEnd() const;

    const char* m_data;
    size_t m_size;
    size_t m_pos;
};
