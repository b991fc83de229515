#pragma once
// BlockStore::LayoutCommonHelper: what the layout writers share on a Layout::Context. Stateless.
//
// GetDescriptor finds a descriptor wherever it lives, in this order: the new object (the context's own
// table), the descriptor cache, the uncommitted layouts of earlier operations of the file, the cloud.
// InsertDescriptor appends to the new object's table and links the descriptor into every parent (one
// level up, same file) of the table that covers its start. UpdateUncommittedLayout hands the context's
// descriptors, root and markers to the operation's uncommitted layout and empties the context.
//
// CheckChild is the guard of every descent: a child must be of a lower level than its parent and lie
// inside the parent's slot it was reached through, so a damaged or crafted tree cannot make a walk loop.

#include <cstdint>
#include <vector>

#include "BlockStore/LogStore/Helpers/LayoutContext.h"
#include "Common/Buffers/Range.h"
#include "ObjectLayout/Descriptor.h"
#include "ObjectStore/Interfaces/ObjectStoreTypes.h"

namespace BlockStore
{

class LayoutCommonHelper
{
public:
    static ObjectLayout::Pointer GetCurrentRootPointer(const FileId& fileId, Layout::Context* context);
    static ObjectLayout::Pointer GetGlobalRootPointer(const FileId& fileId, Layout::Context* context);
    static void SetRootPointer(const ObjectLayout::Pointer& pointer, Layout::Context* context);
    // The start of a single-block write: refuses an empty first block, returns the file's current root
    // (the global one when the operation has none yet) and the version the write's pointers carry (the
    // root's, or one past the global root's).
    static ObjectLayout::Pointer PrepareWriteRoot(Layout::WriteContext* context, Version* version);

    static ObjectLayout::Descriptor GetDescriptor(const ObjectLayout::Pointer& pointer, Layout::Context* context,
                                                  ObjectStoreRetryStrategy retryStrategy);
    static ObjectLayout::Descriptor GetUncommittedDescriptor(const ObjectLayout::Pointer& pointer,
                                                             Layout::Context* context);
    // InsertDescriptor when the descriptor has pointers, else BrokenLayoutException.
    static uint16_t PrepareDescriptor(const ObjectLayout::Descriptor& descriptor, const ObjectLayout::Pointer& pointer,
                                      Layout::Context* context);
    static uint16_t InsertDescriptor(const ObjectLayout::Descriptor& descriptor, Layout::Context* context);
    static void FixDescriptorsAboveLevelOne(uint32_t dataOffset, Layout::Context* context);
    static MemRange SerializePhysicalObject(Layout::Context* context, const std::vector<MemRange>& blocks);
    static void UpdateUncommittedLayout(Layout::Context* context);
    static void AddMarkerForDescriptorOnlyObject(const ObjectLayout::Pointer& pointer, Layout::Context* context);
    static void CheckNewRootsCurrentPhysId(Layout::Context*) {}
    static void CheckNewRootDuplicatePhysId(Layout::Context*) {}
    static int CheckPhysicalObjectConsistency(const Uuid& physId, const ObjectLayout::LayoutDescriptors& descriptors);
    static uint64_t CalculateDataBlocksSize(const ObjectLayout::LayoutDescriptors& descriptors, uint64_t dataOffset);

    // Throws BrokenLayoutException unless `child` (reached through `slot` of `parent`) is of a lower level
    // than the parent and inside that slot.
    static void CheckChild(const ObjectLayout::Descriptor& parent, int32_t slot, const ObjectLayout::Descriptor& child,
                           const ObjectLayout::Pointer& pointer, uint64_t contextId);
    // The deepest walk a tree allows.
    static constexpr int MAX_WALK_STEPS = ObjectLayout::Descriptor::MAX_LEVEL;
};

} // namespace BlockStore
