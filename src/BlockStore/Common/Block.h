#pragma once
// BlockStore::Block: one block of one file, its index and its buffer. Moved, never copied: a moved-from
// block has the id INVALID_BLOCK_ID (0xFFFFFFFF) and an unallocated buffer.
//
// Block i holds the file bytes from i x block size on. METADATA_BLOCK_ID (0xFFFFFFFE) is not a data
// block: it names the metadata-operation block (no data, the operation in its aux data).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "BlockStore/Common/AuxDataHeader.h"
#include "BlockStore/Common/BlockBuffer.h"

namespace BlockStore
{

constexpr uint32_t METADATA_BLOCK_ID = 0xFFFFFFFE;
constexpr uint32_t INVALID_BLOCK_ID = 0xFFFFFFFF;
// The spelling of the shared types list.
constexpr uint32_t MetadataBlockId = METADATA_BLOCK_ID;

struct Block
{
    uint32_t id = INVALID_BLOCK_ID;
    BlockBuffer buffer;

    Block() = default;
    explicit Block(BlockBufferAllocator* allocator) : buffer(allocator) {}
    Block(uint32_t blockId, BlockBuffer&& blockBuffer) : id(blockId), buffer(std::move(blockBuffer)) {}
    Block(Block&& other) noexcept : id(std::exchange(other.id, INVALID_BLOCK_ID)), buffer(std::move(other.buffer)) {}
    Block& operator=(Block&& other) noexcept
    {
        if (this != &other)
        {
            id = std::exchange(other.id, INVALID_BLOCK_ID);
            buffer = std::move(other.buffer);
        }
        return *this;
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // A block whose raw size is `rawSize` (aux area included); the aux area is not cleared: the caller fills
    // aux and data from stored bytes.
    static std::shared_ptr<Block> MakeAllocWithStandardAux(uint32_t id, size_t rawSize,
                                                           BlockBufferAllocator* allocator);
    // A block of `dataSize` data bytes with a zeroed aux area (the data is not cleared).
    static std::shared_ptr<Block> MakeAllocNoAux(uint32_t id, size_t dataSize, BlockBufferAllocator* allocator);

    // Writes the map into the aux area (allocating a data size of 0 first when unallocated), with the raw
    // size as the header's size field; the rest of the area is zero. A header longer than the area throws
    // std::out_of_range "This buffer cannot be expanded!" and leaves the area as it was.
    void SetAuxData(const AuxData& auxData);
    // The empty map for an unallocated buffer, else the map of the aux area.
    AuxData GetAuxData() const;
};

} // namespace BlockStore
