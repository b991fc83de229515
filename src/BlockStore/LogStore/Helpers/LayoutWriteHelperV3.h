#pragma once
// BlockStore::LayoutWriteHelperV3: the layout writer of VolmarkV3 volmarks. It differs from
// LayoutWriteHelper in three steps and shares the rest (ExtendLayoutDown, CreateLowerLevelDescriptor,
// AddMarkerForBlockReplace, FixLayoutPointers, AwaitCommit):
//
//   Data root           block 0: garbage marker for the old root; other blocks: a new level-1 root whose
//                       slot 0 is the old data pointer
//   path copy           every descriptor reached is appended, a root that does not cover the block too
//   raising the root    one new descriptor per missing level, each pointing to the one below: no gaps
//
// Stateless; runs under the file's write mutex.

#include <cstdint>

#include "BlockStore/LogStore/Helpers/LayoutContext.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

namespace BlockStore
{

class LayoutWriteHelperV3
{
public:
    static MemRange AwaitWrite(const Uuid& physId, PutRequest* request, MutableBuffer* buffer,
                               Layout::ManagerContext* context);
    static void AwaitCommit(const FileId& fileId, Layout::ManagerContext* context);

    static void PrepareLayout(Layout::WriteContext* context);
    static int32_t PrepareBlockLayoutDescriptorRoot(const ObjectLayout::Pointer& root, const Layout::BlockInfo& block,
                                                    Layout::WriteContext* context,
                                                    ObjectStoreRetryStrategy retryStrategy);
    static int32_t PrepareBlockLayoutDataRoot(const ObjectLayout::Pointer& root, const Layout::BlockInfo& block,
                                              Layout::WriteContext* context);
    static int32_t ExtendLayoutUp(int32_t rootIndex, const Layout::BlockInfo& block, Layout::WriteContext* context);
};

} // namespace BlockStore
