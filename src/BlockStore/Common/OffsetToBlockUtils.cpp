#include "BlockStore/Common/OffsetToBlockUtils.h"

#include "BlockStore/Common/FileTooBigException.h"

namespace BlockStore::OffsetToBlockUtils
{

uint32_t FileSizeToSizeInBlocks(uint64_t fileSize, uint64_t blockSize)
{
    if (blockSize == 0)
        VELOR_THROW(InvalidArgumentException("Block size must not be 0"));
    if (fileSize == 0)
        return 0;
    const uint64_t blocks = (fileSize - 1) / blockSize + 1;
    if (blocks > 0xFFFFFFFFull)
        VELOR_THROW(FileStore::FileTooBigException("File size limit exceeded."), fileSize, blockSize);
    return static_cast<uint32_t>(blocks);
}

} // namespace BlockStore::OffsetToBlockUtils
