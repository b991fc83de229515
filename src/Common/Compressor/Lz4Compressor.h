#pragma once
// LZ4 block compression (no frame, no header). The destination of Compress should be at least
// LZ4_compressBound(input) bytes to hold incompressible input.
//
// Keeps no state between calls apart from the acceleration factor; concurrent calls on one compressor
// are safe as long as nobody changes the factor meanwhile.

#include "Common/Compressor/BufferCompressor.h"

class Lz4Compressor : public BufferCompressor
{
public:
    static constexpr const char* COMPRESSOR_NAME = "lz4";

    explicit Lz4Compressor(int32_t accelerationFactor = 1) : m_accelerationFactor(accelerationFactor) {}

    // "lz4", or "lz4 (acceleration N)" for a factor other than 1.
    std::string GetName() const override;
    // A `size` beyond the source, or an input too large for one LZ4 block, throws
    // InvalidArgumentException: neither is a data error.
    MemRange Compress(const BufferBase& source, MutableBufferBase& destination, size_t size = 0) const override;
    MemRange Decompress(const BufferBase& source, MutableBufferBase& destination, size_t size = 0) const override;
    int32_t GetAccelerationFactor() const override { return m_accelerationFactor; }
    void SetAccelerationFactor(int32_t factor) override { m_accelerationFactor = factor; }

private:
    int32_t m_accelerationFactor;
};
