#pragma once
// The read-only buffer family root.
//
//   BufferBase            the interface: Data, Size, IsEmpty, ToMemRange, begin, end
//   └ Buffer              a (pointer, size) view that does not own its bytes
//     └ MutableBufferBase  the writable interface (BasicMutableBuffer.h)
//
// Buffer::Compare is the order of byte-range tuple elements: byte-wise over the common length (unsigned),
// then the shorter first.

#include <cstddef>
#include <string>

#include "Common/Buffers/Range.h"

class BufferBase
{
public:
    virtual ~BufferBase() = default;
    virtual const char* Data() const = 0;
    virtual size_t Size() const = 0;
    virtual bool IsEmpty() const = 0;
    virtual MemRange ToMemRange() const = 0;
    virtual const char* begin() const = 0;
    virtual const char* end() const = 0;
};

class Buffer : public BufferBase
{
public:
    Buffer() = default;
    Buffer(const char* data, size_t size) : m_data(const_cast<char*>(data)), m_size(size) {}
    explicit Buffer(const MemRange& range) : m_data(range.Data()), m_size(range.Size()) {}

    const char* Data() const override { return m_data; }
    size_t Size() const override { return m_size; }
    bool IsEmpty() const override { return m_size == 0; }
    MemRange ToMemRange() const override { return MemRange(m_data, m_size); }
    const char* begin() const override { return m_data; }
    const char* end() const override { return m_data + m_size; }

    std::string ToString() const { return m_size ? std::string(m_data, m_size) : std::string(); }

    // Negative, 0 or positive: byte-wise (unsigned) over the common length, then the shorter one first.
    int Compare(const MemRange& other) const { return Compare(m_data, m_size, other.Data(), other.Size()); }
    static int Compare(const char* lhs, size_t lhsSize, const char* rhs, size_t rhsSize)
    {
        const size_t common = lhsSize < rhsSize ? lhsSize : rhsSize;
        if (common != 0)
        {
            // memcmp compares as unsigned char, which is the order required here.
            const int r = std::memcmp(lhs, rhs, common);
            if (r != 0)
                return r < 0 ? -1 : 1;
        }
        return lhsSize == rhsSize ? 0 : (lhsSize < rhsSize ? -1 : 1);
    }

protected:
    char* m_data = nullptr;
    size_t m_size = 0;
};
