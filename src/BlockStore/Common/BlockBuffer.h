#pragma once
// BlockStore::BlockBuffer: the memory of one block, one raw pool buffer holding the aux area and the data.
//
//   raw buffer (from the allocator, AUX_SIZE + block size bytes)
//   +--------------------------+--------------------------------------+ - - - - - - - +
//   | aux area: 1024 bytes     | data: Size() bytes (<= block size)    | unused room   |
//   +--------------------------+--------------------------------------+ - - - - - - - +
//   ^ aux view                 ^ data view (the inherited buffer)
//   ^ raw view: 1024 + Size() bytes
//
// Invariants: unallocated exactly when the raw view holds no memory (then all three views are empty);
// the data size never exceeds the allocator's block size; the buffer owns its pool buffer and gives it
// back when destroyed or when it takes another buffer's memory. Moving hands the views over without
// copying; copies are explicit (Clone). Nothing is cleared unless an operation says so.
//
// A buffer is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "BlockStore/Common/BlockBufferAllocator.h"
#include "Common/Buffers/BasicMutableBuffer.h"

namespace BlockStore
{

class BlockBuffer : public BasicMutableBuffer
{
public:
    explicit BlockBuffer(BlockBufferAllocator* allocator = nullptr) : m_allocator(allocator) {}
    // Alloc(dataSize), then ClearAuxBuffer(); the data bytes are not cleared.
    BlockBuffer(size_t dataSize, BlockBufferAllocator* allocator);
    // Clone(data, aux).
    BlockBuffer(const MemRange& data, const MemRange& aux, BlockBufferAllocator* allocator);
    BlockBuffer(BlockBuffer&& other) noexcept : m_allocator(nullptr) { TakeOver(other); }
    BlockBuffer& operator=(BlockBuffer&& other) noexcept
    {
        Absorb(std::move(other));
        return *this;
    }
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;
    ~BlockBuffer() override
    {
        if (IsAllocated() && m_allocator)
            m_allocator->Release(m_raw.MutableData());
    }

    // Gives this buffer's memory back, then takes over the other's views and allocator; the other is left
    // unallocated and without allocator.
    void Absorb(BlockBuffer&& other) noexcept
    {
        if (this == &other)
            return;
        ReleaseMemory();
        TakeOver(other);
    }

    // A buffer on the same allocator with copies of the aux area and the data (no allocator: an empty
    // buffer without allocator; unallocated: an unallocated buffer). The copy is one memcpy of the raw
    // view into a fresh pool buffer: the data size is within the block size of this same allocator.
    BlockBuffer Clone() const
    {
        BlockBuffer copy(m_allocator);
        if (m_allocator && IsAllocated())
        {
            copy.SetViews(m_allocator->Allocate(), m_size);
            std::memcpy(copy.m_raw.MutableData(), m_raw.Data(), m_raw.Size());
        }
        return copy;
    }
    // With either range non-empty: sized to data.Size(), the aux bytes (at most 1024) copied to the start of
    // the raw buffer and the data bytes behind the aux area. With both empty: the memory goes back.
    void Clone(const MemRange& data, const MemRange& aux);

    BasicMutableBuffer GetAuxBuffer() const { return m_aux; }
    BasicMutableBuffer GetRawBuffer() const { return m_raw; }
    // A view from the end of the aux area to the end of the raw view.
    BasicMutableBuffer GetDataBuffer() const;
    // Clears the aux area and returns its view. InvalidStateException when unallocated.
    BasicMutableBuffer AllocateAuxBuffer();
    // Makes the raw size `rawSize` (allocating when needed; contents stay in place) and returns the raw view.
    BasicMutableBuffer AllocateRawBuffer(size_t rawSize);

    static constexpr size_t GetAuxSize() { return BlockBufferAllocator::AUX_SIZE; }
    bool IsAllocated() const { return m_raw.Data() != nullptr; }
    BlockBufferAllocator* GetAllocator() const { return m_allocator; }

    // Takes one pool buffer for `dataSize` data bytes. InvalidStateException "The current state is not
    // valid for this operation." (detail "Already allocated!") on an allocated buffer.
    void Alloc(size_t dataSize);
    // InvalidArgumentException "Requested size is larger than the block data size" (block size, size).
    void ValidateSize(size_t dataSize, size_t unused = 0) const;

    // Unallocated: Alloc and ClearAuxBuffer. Otherwise a new data size within the block size; memory never
    // moves and shrinking keeps the bytes.
    void SetBufferSize(size_t dataSize) override;
    // SetBufferSize, zeroing the bytes a growth exposes.
    void Resize(size_t dataSize) override;
    // As BasicMutableBuffer::Copy (growing within the block size); a gap between the old end and `offset`
    // is zeroed.
    MemRange Copy(const MemRange& source, size_t offset, size_t length = 0) override;

    // Zeroes `length` data bytes from `offset` (0: up to the block size); nothing when that passes the
    // block size or the buffer is unallocated.
    virtual void ClearData(size_t offset, size_t length);
    // Zeroes the 1024 bytes of the aux area.
    virtual void ClearAuxBuffer();

private:
    void SetViews(char* raw, size_t dataSize)
    {
        m_raw = BasicMutableBuffer(raw, GetAuxSize() + dataSize);
        m_aux = BasicMutableBuffer(raw, GetAuxSize());
        m_data = raw + GetAuxSize();
        m_size = dataSize;
    }
    void ReleaseMemory() noexcept;
    // Takes the other's views and allocator, leaving it unallocated and without allocator; this buffer
    // holds no memory.
    void TakeOver(BlockBuffer& other) noexcept
    {
        m_data = other.m_data;
        m_size = other.m_size;
        m_aux = other.m_aux;
        m_raw = other.m_raw;
        m_allocator = other.m_allocator;
        other.m_data = nullptr;
        other.m_size = 0;
        other.m_aux = BasicMutableBuffer();
        other.m_raw = BasicMutableBuffer();
        other.m_allocator = nullptr;
    }
    uint64_t BlockSize() const { return m_allocator ? m_allocator->GetBlockSize() : 0; }

    BasicMutableBuffer m_aux;
    BasicMutableBuffer m_raw;
    BlockBufferAllocator* m_allocator;
};

} // namespace BlockStore
