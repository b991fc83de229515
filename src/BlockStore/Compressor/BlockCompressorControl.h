#pragma once
// BlockStore::BlockCompressorControl: the compressor stage's diagnostics interface and its records.

#include <cstdint>
#include <string>

namespace BlockStore
{

struct CompressionInfo
{
    bool enabled = false;
    std::string compressorName;
    uint32_t concurrency = 0;
    uint32_t destageThreshold = 0;
    bool ignoreDecompressionErrors = false;
};

// Only blocks whose stored size differs from their plain size enter the byte totals.
struct CompressorPerformance
{
    uint64_t totalCompressedBytesRead = 0;
    uint64_t totalUncompressedBytesRead = 0;
    uint64_t totalCompressedBytesWritten = 0;
    uint64_t totalUncompressedBytesWritten = 0;
    uint64_t totalCompressedBytes = 0;
    uint64_t totalUncompressedBytes = 0;
    uint32_t concurrentCompresses = 0;
    uint32_t concurrentDecompresses = 0;
};

class BlockCompressorControl
{
public:
    virtual ~BlockCompressorControl() = default;
    virtual CompressionInfo GetInfo() = 0;
    virtual CompressorPerformance GetPerformance() = 0;
};

} // namespace BlockStore
