#pragma once
// BlockStore::LayoutTruncateHelper: a truncation to n blocks becomes a new root and, usually, a new
// descriptor-only object holding shortened copies of the descriptors on the path to block n - 1. Blocks
// past the end are not rewritten; they stop being referenced and the old root becomes a garbage marker.
//
//   TruncateLayout -> TruncateFromPointer -> TruncateDescriptorChain (cut each level at the new last
//   block; drop root levels that keep one pointer) -> ZeroOutParentPointers / SkipSinglePointerRoots ->
//   TruncateNonZero (root = Descr to descriptor 0 of the new object, noData)
//
// An empty range means no object to upload. Stateless; runs under the file's write mutex.

#include <cstdint>

#include "BlockStore/LogStore/Helpers/LayoutContext.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Buffers/Range.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

namespace BlockStore
{

class LayoutTruncateHelper
{
public:
    static MemRange AwaitTruncate(const Uuid& physId, const FileId& fileId, uint32_t blockCount, MutableBuffer* buffer,
                                  Layout::ManagerContext* context);
    static MemRange AwaitTruncate(Layout::TruncateContext* context);
    static void TruncateLayout(Layout::TruncateContext* context);
    static void TruncateFromPointer(const ObjectLayout::Pointer& root, const Version& version,
                                    Layout::TruncateContext* context, ObjectStoreRetryStrategy retryStrategy);
    static bool TruncateDescriptorChain(const ObjectLayout::Pointer& root, ObjectLayout::Pointer* newRoot,
                                        Layout::TruncateContext* context, ObjectStoreRetryStrategy retryStrategy);
    static void ZeroOutParentPointers(const ObjectLayout::Descriptor& emptied, Layout::TruncateContext* context);
    static void SkipSinglePointerRoots(ObjectLayout::Pointer* newRoot, Layout::TruncateContext* context,
                                       ObjectStoreRetryStrategy retryStrategy);
    static ObjectLayout::Pointer TruncateNonZero(const Version& version, Layout::TruncateContext* context);
};

} // namespace BlockStore
