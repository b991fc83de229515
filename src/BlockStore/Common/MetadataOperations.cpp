#include "BlockStore/Common/MetadataOperations.h"

#include <cstring>

#include "Common/Exception/CommonExceptions.h"

namespace BlockStore
{
namespace
{
void CheckBlocks(const PutRequest* request, bool put)
{
    if (request->blocks.empty())
        VELOR_THROW(AssertionFailedException("Empty blocks"));
    const Block& last = request->blocks.back();
    const bool metadata = last.id == METADATA_BLOCK_ID;
    if (metadata && request->blocks.size() >= 2)
        VELOR_THROW(AssertionFailedException("The metadata block should be alone in a put request"));
    if (put && !metadata && last.buffer.IsEmpty())
        VELOR_THROW(AssertionFailedException("Only the metadata block can be empty"));
}
} // namespace

void CheckPutBlocks(const PutRequest* request)
{
    CheckBlocks(request, true);
}

void CheckTruncateBlocks(const PutRequest* request)
{
    CheckBlocks(request, false);
}

bool IsMetadataOperation(const PutRequest* request)
{
    VELOR_ASSERT(!request->blocks.empty());
    return request->blocks.back().id == METADATA_BLOCK_ID;
}

bool HasMetadataOperation(const Block& block)
{
    return block.buffer.IsAllocated() && block.GetAuxData().count(AuxKeys::METADATA) != 0;
}

AuxData MetaOperationToAuxData(const FileMetadataOperation& operation)
{
    return AuxData{{AuxKeys::METADATA, operation.Serialize()}};
}

Block CreateMetadataOperationBlock(const FileMetadataOperation& operation, BlockBufferAllocator* allocator)
{
    Block block(METADATA_BLOCK_ID, BlockBuffer(size_t(0), allocator));
    const std::unique_ptr<MutableBuffer> header = AuxDataWriter::SerializeHeader(MetaOperationToAuxData(operation), 0);
    BasicMutableBuffer aux = block.buffer.GetAuxBuffer();
    aux.Copy(header->ToMemRange(), 0);
    return block;
}

void SetMetadataOperation(Block* block, const FileMetadataOperation& operation)
{
    AuxData aux = block->GetAuxData();
    aux[AuxKeys::METADATA] = operation.Serialize();
    block->SetAuxData(aux);
}

bool RemoveMetadataOperation(Block* block)
{
    if (!block->buffer.IsAllocated())
        return false;
    AuxData aux = block->GetAuxData();
    if (aux.erase(AuxKeys::METADATA) == 0)
        return false;
    block->SetAuxData(aux);
    return true;
}

bool GetMetadataOperation(const Block& block, FileMetadataOperation* out)
{
    if (!block.buffer.IsAllocated())
        return false;
    const AuxData aux = block.GetAuxData();
    const auto found = aux.find(AuxKeys::METADATA);
    if (found == aux.end())
        return false;
    *out = FileMetadataOperation::Deserialize(found->second);
    return true;
}

} // namespace BlockStore
