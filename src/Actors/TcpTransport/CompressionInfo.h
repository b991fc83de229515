#pragma once
// What the transport reports about frame compression: the compressor's flag and byte counters (all 0, and
// the configuration's flag, when no compressor is installed). A plain value.

#include <cstdint>

struct CompressionInfo
{
    bool enabled = false;
    uint64_t compressedBytesIn = 0;
    uint64_t uncompressedBytesIn = 0;
    uint64_t totalBytesIn = 0;
    uint64_t compressedBytesOut = 0;
    uint64_t uncompressedBytesOut = 0;
    uint64_t totalBytesOut = 0;
};
