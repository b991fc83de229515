#include "Common/Buffers/BasicMutableBuffer.h"

#include <cstring>
#include <stdexcept>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"

size_t BasicMutableBuffer::GetBufferPrepare(size_t offset, size_t length) const
{
    if (offset > m_size)
        VELOR_THROW(std::out_of_range("The offset should not be greater than size"), offset, m_size);
    if (length == 0)
        return m_size - offset;
    if (length > m_size - offset)
        VELOR_THROW(std::out_of_range("Offset plus len should not exceed size"), offset, length, m_size);
    return length;
}

MemRange BasicMutableBuffer::GetBuffer(size_t offset, size_t length)
{
    const size_t effective = GetBufferPrepare(offset, length);
    return MemRange(m_data + offset, effective);
}

size_t BasicMutableBuffer::CopyPrepare(const MemRange& source, size_t offset, size_t length)
{
    VELOR_PROFILE_FUNCTION();
    if (length == 0)
        length = source.Size();
    else if (length > source.Size())
        VELOR_THROW(std::out_of_range("len cannot be greater than the size of the source buffer"), length,
                    source.Size());
    if (offset + length < offset)
        VELOR_THROW(std::out_of_range("Offset plus len should not exceed size"), offset, length, m_size);
    if (offset + length > m_size)
        SetBufferSize(offset + length);
    return length;
}

MemRange BasicMutableBuffer::CopyImpl(const MemRange& source, size_t offset, size_t length)
{
    VELOR_PROFILE_FUNCTION();
    if (length != 0)
        std::memmove(m_data + offset, source.Data(), length);
    return MemRange(m_data + offset, length);
}

MemRange BasicMutableBuffer::Copy(const MemRange& source, size_t offset, size_t length)
{
    length = CopyPrepare(source, offset, length);
    return CopyImpl(source, offset, length);
}

MemRange BasicMutableBuffer::Fill(char byte, size_t offset, size_t length)
{
    if (length == 0)
    {
        if (offset >= m_size)
            return MemRange(m_data + (offset > m_size ? m_size : offset), 0);
        length = m_size - offset;
    }
    if (offset + length < offset)
        VELOR_THROW(std::out_of_range("Offset plus len should not exceed size"), offset, length, m_size);
    if (offset + length > m_size)
        SetBufferSize(offset + length);
    std::memset(m_data + offset, static_cast<unsigned char>(byte), length);
    return MemRange(m_data + offset, length);
}

char& BasicMutableBuffer::operator[](size_t index)
{
    if (index >= m_size)
        SetBufferSize(index + 1);
    return m_data[index];
}

void BasicMutableBuffer::Clear()
{
    m_data = nullptr;
    m_size = 0;
}

void BasicMutableBuffer::Resize(size_t size)
{
    SetBufferSize(size);
}

void BasicMutableBuffer::SetBufferSize(size_t size)
{
    if (size > m_size)
        VELOR_THROW(std::out_of_range("This buffer cannot be expanded!"), size, m_size);
    if (size < m_size)
        VELOR_THROW(NotImplementedException("This operation is not implemented."));
}
