#pragma once
// Range<T>: a borrowed run of elements (pointer and length) that owns nothing. MemRange is the byte form
// used wherever raw bytes are handed around without copying.
//
// A range never outlives the memory it points into; that is the caller's obligation. Moving a range leaves
// the source empty (null pointer, length 0). Ranges carry no constness: a range made from const memory must
// not be written through.

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "Common/Exception/Exception.h"

template <class T> class Range
{
public:
    constexpr Range() noexcept = default;
    constexpr Range(const T* data, size_t size) noexcept : m_data(const_cast<T*>(data)), m_size(size) {}

    // The sub-range [offset, offset + length) of `other`; throws std::out_of_range when it does not fit.
    Range(const Range& other, size_t offset, size_t length) : m_data(other.m_data), m_size(length)
    {
        if (offset > other.m_size || length > other.m_size - offset)
            VELOR_THROW(std::out_of_range("Offset and length exceed the original range's size"), offset, length,
                        other.m_size);
        m_data = other.m_data + offset;
    }

    constexpr Range(const Range&) noexcept = default;
    constexpr Range& operator=(const Range&) noexcept = default;
    constexpr Range(Range&& other) noexcept : m_data(other.m_data), m_size(other.m_size)
    {
        other.m_data = nullptr;
        other.m_size = 0;
    }
    constexpr Range& operator=(Range&& other) noexcept
    {
        if (this != &other)
        {
            m_data = other.m_data;
            m_size = other.m_size;
            other.m_data = nullptr;
            other.m_size = 0;
        }
        return *this;
    }

    constexpr T* Data() const noexcept { return m_data; }
    constexpr size_t Size() const noexcept { return m_size; }
    constexpr bool IsEmpty() const noexcept { return m_size == 0; }
    constexpr T* begin() const noexcept { return m_data; }
    constexpr T* end() const noexcept { return m_data + m_size; }

    // Throws std::bad_cast unless a V fits between `offset` and the end. Readers call it before reading a
    // fixed-width value at an offset.
    template <class V> void VerifySize(size_t offset) const
    {
        if (offset > m_size || m_size - offset < sizeof(V))
            VELOR_THROW(std::bad_cast());
    }

    std::basic_string<T> ToString() const
    {
        return m_data ? std::basic_string<T>(m_data, m_size) : std::basic_string<T>();
    }

private:
    T* m_data = nullptr;
    size_t m_size = 0;
};

using MemRange = Range<char>;

inline MemRange ToMemRange(std::string_view text) noexcept
{
    return MemRange(text.data(), text.size());
}
