#pragma once
// BlockStore::LayoutWriteHelper: one put of one block becomes one new cloud object holding the block and
// fresh copies of the descriptors on the path from the file's root to it; the new root goes to the
// operation's uncommitted layout and reaches the key store at commit (volmarks above VolmarkV3).
//
//   PrepareLayout
//     root Descr -> PrepareBlockLayoutDescriptorRoot   copy the path that covers the block (closing level
//                                                      gaps below slot 0, one level per pass)
//     ExtendLayoutUp                                   a new root at the block's level when the old one
//                                                      does not cover it; slot 0 keeps the old tree
//     ExtendLayoutDown                                 create the missing levels down to level 1 and place
//                                                      the block's data pointer
//     FixLayoutPointers                                header sizes and the block's offset, size, version
//   SerializePhysicalObject, UpdateUncommittedLayout
//
// A Data root (a file whose only block is block 0) raised above level 1 first gets a level-1 descriptor
// of its own in the new object holding the old data pointer: the old object's descriptor 0 may be any
// tree (truncation leaves such roots), so linking to it would bring truncated blocks back.
//
// Every descent checks that a child is of a lower level and inside its parent's slot, so stored objects
// cannot make a write loop or point it at a foreign table. Stateless; runs under the file's write mutex.

#include <cstdint>
#include <vector>

#include "BlockStore/LogStore/Helpers/LayoutContext.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "ObjectLayout/Descriptor.h"
#include "ObjectLayout/SerializationContext.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

namespace BlockStore
{

class LayoutWriteHelper
{
public:
    static MemRange AwaitWrite(const Uuid& physId, PutRequest* request, MutableBuffer* buffer,
                               Layout::ManagerContext* context);
    static void AwaitCommit(const FileId& fileId, Layout::ManagerContext* context);
    static void FlushUncommittedLayout(Layout::ManagerContext* context);

    static void PrepareLayout(Layout::WriteContext* context);
    static int32_t PrepareBlockLayoutDescriptorRoot(const ObjectLayout::Pointer& root, const Layout::BlockInfo& block,
                                                    Layout::WriteContext* context,
                                                    ObjectStoreRetryStrategy retryStrategy);
    static int32_t ExtendLayoutUp(const ObjectLayout::Pointer& root, int32_t rootIndex, const Layout::BlockInfo& block,
                                  Layout::WriteContext* context);
    static int32_t ExtendLayoutDown(int32_t rootIndex, const Layout::BlockInfo& block, Layout::Context* context);
    static uint16_t CreateLowerLevelDescriptor(const Layout::BlockInfo& block, uint16_t parentIndex,
                                               Layout::Context* context);
    static void AddMarkerForBlockReplace(uint16_t slot, const ObjectLayout::Descriptor* descriptor,
                                         Layout::Context* context);
    static void FixLayoutPointers(Layout::WriteContext* context);
    static std::vector<uint16_t> GetLevelOneDescriptors(Layout::Context* context);
    static void FixLevelOneDescriptorsForBlock(const Block& block, uint32_t dataOffset,
                                               const std::vector<uint16_t>& levelOne, Layout::WriteContext* context);

    // Writing of whole objects, used by healing.
    static uint64_t CalculateTotalObjectSize(const ObjectLayout::LayoutDescriptors& descriptors, const MemRange& data);
    static MemRange SerializeObjectWithRawData(const ObjectLayout::SerializationContext& context,
                                               const ObjectLayout::LayoutDescriptors& descriptors, const MemRange& data,
                                               MutableBuffer* buffer);
    static void WritePhysicalObject(const Uuid& physId, const MemRange& range, Layout::ManagerContext* context,
                                    ObjectStoreRetryStrategy retryStrategy);
};

} // namespace BlockStore
