#include "BlockStore/Common/BlockBuffer.h"

#include <algorithm>
#include <cstring>

#include "Common/Exception/CommonExceptions.h"

namespace BlockStore
{

BlockBuffer::BlockBuffer(size_t dataSize, BlockBufferAllocator* allocator) : m_allocator(allocator)
{
    Alloc(dataSize);
    ClearAuxBuffer();
}

BlockBuffer::BlockBuffer(const MemRange& data, const MemRange& aux, BlockBufferAllocator* allocator)
    : m_allocator(allocator)
{
    Clone(data, aux);
}

void BlockBuffer::ReleaseMemory() noexcept
{
    if (IsAllocated() && m_allocator)
        m_allocator->Release(m_raw.MutableData());
    m_raw = BasicMutableBuffer();
    m_aux = BasicMutableBuffer();
    m_data = nullptr;
    m_size = 0;
}

void BlockBuffer::Clone(const MemRange& data, const MemRange& aux)
{
    if (data.IsEmpty() && aux.IsEmpty())
    {
        ReleaseMemory();
        return;
    }
    ValidateSize(data.Size());
    SetBufferSize(data.Size());
    if (!aux.IsEmpty())
        std::memmove(m_raw.MutableData(), aux.Data(), std::min(aux.Size(), GetAuxSize()));
    if (!data.IsEmpty())
        std::memmove(m_data, data.Data(), data.Size());
}

BasicMutableBuffer BlockBuffer::GetDataBuffer() const
{
    if (!IsAllocated())
        return BasicMutableBuffer();
    return BasicMutableBuffer(const_cast<char*>(m_raw.Data()) + m_aux.Size(), m_raw.Size() - m_aux.Size());
}

BasicMutableBuffer BlockBuffer::AllocateAuxBuffer()
{
    if (!IsAllocated())
        VELOR_THROW(InvalidStateException("The current state is not valid for this operation."), "Not allocated!");
    ClearAuxBuffer();
    return m_aux;
}

BasicMutableBuffer BlockBuffer::AllocateRawBuffer(size_t rawSize)
{
    if (rawSize < GetAuxSize())
        VELOR_THROW(InvalidArgumentException("Requested size is smaller than the block aux buffer size"), BlockSize(),
                    rawSize);
    const size_t dataSize = rawSize - GetAuxSize();
    if (!IsAllocated())
    {
        Alloc(dataSize);
    }
    else if (dataSize != m_size)
    {
        ValidateSize(dataSize);
        SetViews(m_raw.MutableData(), dataSize);
    }
    return m_raw;
}

void BlockBuffer::Alloc(size_t dataSize)
{
    if (IsAllocated())
        VELOR_THROW(InvalidStateException("The current state is not valid for this operation."), "Already allocated!");
    ValidateSize(dataSize);
    if (!m_allocator)
        VELOR_THROW(InvalidStateException("The current state is not valid for this operation."), "No allocator!");
    SetViews(m_allocator->Allocate(), dataSize);
}

void BlockBuffer::ValidateSize(size_t dataSize, size_t) const
{
    if (dataSize > BlockSize())
        VELOR_THROW(InvalidArgumentException("Requested size is larger than the block data size"), BlockSize(),
                    dataSize);
}

void BlockBuffer::SetBufferSize(size_t dataSize)
{
    if (!IsAllocated())
    {
        Alloc(dataSize);
        ClearAuxBuffer();
        return;
    }
    if (dataSize == m_size)
        return;
    ValidateSize(dataSize);
    SetViews(m_raw.MutableData(), dataSize);
}

void BlockBuffer::Resize(size_t dataSize)
{
    const size_t oldSize = m_size;
    SetBufferSize(dataSize);
    if (dataSize > oldSize)
        ClearData(oldSize, dataSize - oldSize);
}

MemRange BlockBuffer::Copy(const MemRange& source, size_t offset, size_t length)
{
    const size_t oldSize = m_size;
    MemRange written = BasicMutableBuffer::Copy(source, offset, length);
    if (offset > oldSize)
        ClearData(oldSize, offset - oldSize);
    return written;
}

void BlockBuffer::ClearData(size_t offset, size_t length)
{
    if (!IsAllocated())
        return;
    const uint64_t blockSize = BlockSize();
    if (length == 0)
    {
        if (offset > blockSize)
            return;
        length = static_cast<size_t>(blockSize - offset);
    }
    if (offset > blockSize || length > blockSize - offset)
        return;
    std::memset(m_raw.MutableData() + GetAuxSize() + offset, 0, length);
}

void BlockBuffer::ClearAuxBuffer()
{
    if (IsAllocated())
        std::memset(m_raw.MutableData(), 0, GetAuxSize());
}

} // namespace BlockStore
