#include "Common/Buffers/MutableBuffer.h"

#include "Common/Profile/ProfileScope.h"

#include <cstring>
#include <utility>

MutableBuffer::MutableBuffer(size_t size)
{
    if (size != 0)
    {
        m_data = new char[size];
        m_size = size;
    }
}

MutableBuffer::MutableBuffer(const char* data, size_t size) : MutableBuffer(size)
{
    if (size != 0)
        std::memcpy(m_data, data, size);
}

MutableBuffer::MutableBuffer(const MutableBuffer& other) : MutableBuffer(other.m_data, other.m_size) {}

MutableBuffer::MutableBuffer(MutableBuffer&& other) noexcept
{
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
}

MutableBuffer& MutableBuffer::operator=(const MutableBuffer& other)
{
    if (this != &other)
    {
        MutableBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

MutableBuffer& MutableBuffer::operator=(MutableBuffer&& other) noexcept
{
    if (this != &other)
    {
        delete[] m_data;
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MutableBuffer::~MutableBuffer()
{
    delete[] m_data;
}

void MutableBuffer::Clear()
{
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
}

void MutableBuffer::SetBufferSize(size_t size)
{
    VELOR_PROFILE_FUNCTION();
    if (size == m_size)
        return;
    // Allocate first: if that throws, the old block stays in place.
    char* block = size ? new char[size] : nullptr;
    const size_t keep = size < m_size ? size : m_size;
    if (keep != 0)
        std::memcpy(block, m_data, keep);
    delete[] m_data;
    m_data = block;
    m_size = size;
}

char* MutableBuffer::Release() noexcept
{
    m_size = 0;
    return std::exchange(m_data, nullptr);
}
