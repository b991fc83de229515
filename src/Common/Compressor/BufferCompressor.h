#pragma once
// Block compression behind one small interface (block compression and transport compression).
//
// Compress and Decompress write into the destination's own memory from offset 0, with the destination's
// size as the limit, and never grow it. They report data problems through the returned range, never by
// throwing: an empty range means the output did not fit (Compress) or the input was not valid compressed
// data or did not fit (Decompress). A `size` of 0 means the whole source.

#include <cstdint>
#include <string>

#include "Common/Buffers/BasicMutableBuffer.h"

class BufferCompressor
{
public:
    virtual ~BufferCompressor() = default;
    virtual std::string GetName() const = 0;
    virtual MemRange Compress(const BufferBase& source, MutableBufferBase& destination, size_t size = 0) const = 0;
    virtual MemRange Decompress(const BufferBase& source, MutableBufferBase& destination, size_t size = 0) const = 0;
    virtual int32_t GetAccelerationFactor() const = 0;
    virtual void SetAccelerationFactor(int32_t factor) = 0;
};
