#include "BlockStore/Common/Block.h"

#include <cstring>

namespace BlockStore
{

std::shared_ptr<Block> Block::MakeAllocWithStandardAux(uint32_t id, size_t rawSize, BlockBufferAllocator* allocator)
{
    auto block = std::make_shared<Block>(allocator);
    block->id = id;
    block->buffer.AllocateRawBuffer(rawSize);
    return block;
}

std::shared_ptr<Block> Block::MakeAllocNoAux(uint32_t id, size_t dataSize, BlockBufferAllocator* allocator)
{
    auto block = std::make_shared<Block>(allocator);
    block->id = id;
    block->buffer.Alloc(dataSize);
    block->buffer.ClearAuxBuffer();
    return block;
}

void Block::SetAuxData(const AuxData& auxData)
{
    if (!buffer.IsAllocated())
        buffer.SetBufferSize(0);
    const std::unique_ptr<MutableBuffer> header = AuxDataWriter::SerializeHeader(auxData, buffer.GetRawBuffer().Size());
    BasicMutableBuffer aux = buffer.GetAuxBuffer();
    if (header->Size() > aux.Size())
        aux.Copy(header->ToMemRange(), 0); // throws "This buffer cannot be expanded!" before writing
    buffer.ClearAuxBuffer();
    if (!header->IsEmpty())
        std::memcpy(aux.MutableData(), header->Data(), header->Size());
}

AuxData Block::GetAuxData() const
{
    if (!buffer.IsAllocated())
        return {};
    return AuxDataHelper::DeserializeHeader(buffer.GetAuxBuffer().ToMemRange());
}

} // namespace BlockStore
