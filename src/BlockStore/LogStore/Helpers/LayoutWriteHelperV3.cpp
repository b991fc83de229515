#include "BlockStore/LogStore/Helpers/LayoutWriteHelperV3.h"

#include "BlockStore/LogStore/Helpers/BrokenLayoutException.h"
#include "BlockStore/LogStore/Helpers/LayoutCommonHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutWriteHelper.h"

using ObjectLayout::Descriptor;
using ObjectLayout::Pointer;

namespace BlockStore
{

MemRange LayoutWriteHelperV3::AwaitWrite(const Uuid& physId, PutRequest* request, MutableBuffer* buffer,
                                         Layout::ManagerContext* manager)
{
    Layout::WriteContext context(physId, request, buffer, manager);
    PrepareLayout(&context);
    std::vector<MemRange> blocks{request->blocks.front().buffer.GetRawBuffer().ToMemRange()};
    MemRange range = LayoutCommonHelper::SerializePhysicalObject(&context, blocks);
    LayoutCommonHelper::CheckNewRootsCurrentPhysId(&context);
    LayoutCommonHelper::CheckNewRootDuplicatePhysId(&context);
    LayoutCommonHelper::UpdateUncommittedLayout(&context);
    return range;
}

void LayoutWriteHelperV3::AwaitCommit(const FileId& fileId, Layout::ManagerContext* context)
{
    LayoutWriteHelper::AwaitCommit(fileId, context);
}

void LayoutWriteHelperV3::PrepareLayout(Layout::WriteContext* context)
{
    const Block& first = context->request->blocks.front();
    Version version;
    Pointer root = LayoutCommonHelper::PrepareWriteRoot(context, &version);

    LayoutCommonHelper::AddMarkerForDescriptorOnlyObject(root, context);
    Layout::BlockInfo block{context->fileId, first.id};
    ObjectStoreRetryStrategy retry = context->request->HasFlag(PutRequest::NO_RETRY)
                                         ? ObjectStoreRetryStrategy::NoRetry
                                         : ObjectStoreRetryStrategy::RetryUntilTimeout;
    int32_t rootIndex = -1;
    if (root.IsDescr())
        rootIndex = PrepareBlockLayoutDescriptorRoot(root, block, context, retry);
    else if (root.IsData())
        rootIndex = PrepareBlockLayoutDataRoot(root, block, context);
    rootIndex = ExtendLayoutUp(rootIndex, block, context);
    LayoutWriteHelper::ExtendLayoutDown(rootIndex, block, context);

    Pointer newRoot = rootIndex >= 0
                          ? Pointer(context->physId, Pointer::DescriptorInfo{uint32_t(rootIndex), 0}, version)
                          : Pointer(context->physId, Pointer::BlockInfo{0, 0}, version);
    LayoutCommonHelper::SetRootPointer(newRoot, context);
    context->request->versions.push_back(BlockVersion{block.blockId, version});
    LayoutWriteHelper::FixLayoutPointers(context);
}

int32_t LayoutWriteHelperV3::PrepareBlockLayoutDescriptorRoot(const Pointer& root, const Layout::BlockInfo& block,
                                                              Layout::WriteContext* context,
                                                              ObjectStoreRetryStrategy retryStrategy)
{
    Pointer pointer = root;
    Descriptor previous;
    int32_t previousSlot = -1;
    int32_t rootIndex = -1;
    int steps = 0;
    while (pointer.IsDescr())
    {
        if (++steps > LayoutCommonHelper::MAX_WALK_STEPS)
            VELOR_THROW(BrokenLayoutException(), "opId=", context->manager->contextId, "logicalId=", context->fileId,
                        "pointer=", pointer.ToString());
        Descriptor descriptor = LayoutCommonHelper::GetDescriptor(pointer, context, retryStrategy);
        if (previous.GetLevel() != 0 && !descriptor.Empty())
            LayoutCommonHelper::CheckChild(previous, previousSlot, descriptor, pointer, context->manager->contextId);
        uint16_t index = LayoutCommonHelper::PrepareDescriptor(descriptor, pointer, context);
        if (rootIndex < 0)
            rootIndex = index;
        previousSlot = descriptor.GetPointerIndex(block.blockId);
        pointer = descriptor.FindPointer(block.blockId);
        previous = std::move(descriptor);
    }
    return rootIndex;
}

int32_t LayoutWriteHelperV3::PrepareBlockLayoutDataRoot(const Pointer& root, const Layout::BlockInfo& block,
                                                        Layout::WriteContext* context)
{
    if (block.blockId == 0)
    {
        LOG_DEBUG(*context->manager->logger, ">>> Add GC marker for rewrite single-block file: ", root.ToString());
        context->garbageMarkers.insert(root);
        return -1;
    }
    Descriptor levelOne(1, block.fileId, 0);
    levelOne.Append(root);
    return LayoutCommonHelper::InsertDescriptor(levelOne, context);
}

int32_t LayoutWriteHelperV3::ExtendLayoutUp(int32_t rootIndex, const Layout::BlockInfo& block,
                                            Layout::WriteContext* context)
{
    if (block.blockId == 0)
        return rootIndex;
    uint8_t level = rootIndex >= 0 ? context->descriptors[rootIndex].GetLevel() : 0;
    uint64_t capacity = Descriptor::CalculateDescriptorCapacity(level);
    if (capacity > block.blockId)
        return rootIndex;
    while (capacity <= block.blockId)
    {
        ++level;
        capacity *= Descriptor::MAX_POINTERS;
        if (rootIndex < 0 && capacity <= block.blockId)
            continue;
        Descriptor parent(level, block.fileId, 0);
        if (rootIndex >= 0)
            parent.Append(
                Pointer(context->physId, Pointer::DescriptorInfo{static_cast<uint32_t>(rootIndex), 0}, Version::Zero));
        rootIndex = LayoutCommonHelper::InsertDescriptor(parent, context);
    }
    return rootIndex;
}

} // namespace BlockStore
