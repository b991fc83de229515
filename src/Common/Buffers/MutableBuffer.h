#pragma once
// MutableBuffer: a growable buffer over heap memory it owns. Its size is its capacity; SetBufferSize moves
// the content to a new block of exactly the new size (no spare room is kept, bytes beyond the old size are
// not initialised). If the allocation fails the buffer keeps its old block.
//
// Copying copies the bytes; moving hands the block over and leaves the source empty.

#include <cstddef>

#include "Common/Buffers/BasicMutableBuffer.h"

class MutableBuffer : public BasicMutableBuffer
{
public:
    MutableBuffer() = default;
    explicit MutableBuffer(size_t size);
    MutableBuffer(const char* data, size_t size);
    explicit MutableBuffer(const MemRange& range) : MutableBuffer(range.Data(), range.Size()) {}
    MutableBuffer(const MutableBuffer& other);
    MutableBuffer(MutableBuffer&& other) noexcept;
    MutableBuffer& operator=(const MutableBuffer& other);
    MutableBuffer& operator=(MutableBuffer&& other) noexcept;
    ~MutableBuffer() override;

    // Frees the memory; the buffer becomes empty.
    void Clear() override;
    void SetBufferSize(size_t size) override;

    // Hands the block to the caller (who frees it with delete[]) and leaves the buffer empty.
    char* Release() noexcept;
};
