#pragma once
// The metadata-operation block and the checks every put and truncate passes. The operation is a
// FileMetadataOperation stored in a block's aux map under "metadata" as its serialised bytes.
//
// Request checks, in order (only the last block is inspected):
//   1. no blocks                                            AssertionFailedException "Empty blocks"
//   2. the last block is the metadata block among others    "The metadata block should be alone in a put
//                                                           request"
//   3. puts only: the last block has no data and is not the metadata block
//                                                           "Only the metadata block can be empty"

#include <map>
#include <string>

#include "BlockStore/Common/Block.h"
#include "BlockStore/Common/PutRequest.h"
#include "Metadata/FileMetadataOperation.h"

namespace BlockStore
{

void CheckPutBlocks(const PutRequest* request);
void CheckTruncateBlocks(const PutRequest* request);
// Whether the request's last block is the metadata block; the block list must not be empty.
bool IsMetadataOperation(const PutRequest* request);
// Whether the buffer is allocated and its aux map holds "metadata".
bool HasMetadataOperation(const Block& block);
AuxData MetaOperationToAuxData(const FileMetadataOperation& operation);
// Block METADATA_BLOCK_ID, data size 0, the operation in its aux area (header size field 0).
Block CreateMetadataOperationBlock(const FileMetadataOperation& operation, BlockBufferAllocator* allocator);
// Sets "metadata" (replacing an older one, keeping the other keys) and writes the map back.
void SetMetadataOperation(Block* block, const FileMetadataOperation& operation);
// False (block unchanged) for an unallocated buffer or a map without "metadata"; else erases it.
bool RemoveMetadataOperation(Block* block);
// False for an unallocated buffer or a map without "metadata"; else deserialises into `out`.
bool GetMetadataOperation(const Block& block, FileMetadataOperation* out);

} // namespace BlockStore
