#pragma once
// Block arithmetic shared by the file store and the stages.

#include <cstdint>

namespace BlockStore::OffsetToBlockUtils
{

// 0 for size 0, else (fileSize - 1) / blockSize + 1. FileStore::FileTooBigException "File size limit
// exceeded." when the count does not fit in 32 bits; InvalidArgumentException for a block size of 0.
uint32_t FileSizeToSizeInBlocks(uint64_t fileSize, uint64_t blockSize);

} // namespace BlockStore::OffsetToBlockUtils
