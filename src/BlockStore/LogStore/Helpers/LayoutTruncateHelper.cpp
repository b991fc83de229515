#include "BlockStore/LogStore/Helpers/LayoutTruncateHelper.h"

#include <boost/numeric/conversion/cast.hpp>

#include "BlockStore/LogStore/Helpers/BrokenLayoutException.h"
#include "BlockStore/LogStore/Helpers/LayoutCommonHelper.h"
#include "ObjectLayout/ObjectSerializer.h"

using ObjectLayout::Descriptor;
using ObjectLayout::Pointer;

namespace BlockStore
{

MemRange LayoutTruncateHelper::AwaitTruncate(const Uuid& physId, const FileId& fileId, uint32_t blockCount,
                                             MutableBuffer* buffer, Layout::ManagerContext* manager)
{
    Layout::TruncateContext context(physId, fileId, blockCount, buffer, manager);
    return AwaitTruncate(&context);
}

MemRange LayoutTruncateHelper::AwaitTruncate(Layout::TruncateContext* context)
{
    TruncateLayout(context);
    if (context->rootPointer.IsUninitialized())
        return MemRange();
    MemRange range;
    if (!context->descriptors.empty())
        range = LayoutCommonHelper::SerializePhysicalObject(context, {});
    LayoutCommonHelper::CheckNewRootDuplicatePhysId(context);
    LayoutCommonHelper::UpdateUncommittedLayout(context);
    return range;
}

void LayoutTruncateHelper::TruncateLayout(Layout::TruncateContext* context)
{
    uint64_t counter = 0;
    Pointer root = LayoutCommonHelper::GetCurrentRootPointer(context->fileId, context);
    if (root == Pointer())
    {
        root = LayoutCommonHelper::GetGlobalRootPointer(context->fileId, context);
        counter = root.version.GetValue() + 1;
    }
    else
        counter = root.version.GetValue();
    Version version(context->manager->nodeId, counter);
    if (root.IsNil())
        return;
    LayoutCommonHelper::AddMarkerForDescriptorOnlyObject(root, context);
    if (!root.physId.is_nil())
    {
        LOG_DEBUG(*context->manager->logger, ">>> Add GC marker for truncate: ", root.ToString(),
                  ", blockId: ", context->blockCount);
        context->garbageMarkers.insert(root);
    }
    TruncateFromPointer(root, version, context, ObjectStoreRetryStrategy::RetryUntilTimeout);
}

void LayoutTruncateHelper::TruncateFromPointer(const Pointer& root, const Version& version,
                                               Layout::TruncateContext* context, ObjectStoreRetryStrategy retryStrategy)
{
    Pointer newRoot;
    if (context->blockCount != 0)
    {
        if (!TruncateDescriptorChain(root, &newRoot, context, retryStrategy))
            return;
        if (!context->descriptors.empty())
            newRoot = TruncateNonZero(version, context);
        else if (!newRoot.IsUninitialized())
            newRoot.version = version;
    }
    if (newRoot.IsUninitialized())
        newRoot = Pointer(version);
    context->rootPointer = newRoot;
    if (!context->descriptors.empty())
        LayoutCommonHelper::FixDescriptorsAboveLevelOne(newRoot.descr.headerSize, context);
}

bool LayoutTruncateHelper::TruncateDescriptorChain(const Pointer& root, Pointer* newRoot,
                                                   Layout::TruncateContext* context,
                                                   ObjectStoreRetryStrategy retryStrategy)
{
    if (root.IsData())
        return false;
    uint32_t last = context->blockCount - 1;
    Pointer pointer = root;
    bool first = true;
    Descriptor parent;
    int32_t parentSlot = -1;
    int steps = 0;
    while (pointer.IsDescr())
    {
        if (++steps > LayoutCommonHelper::MAX_WALK_STEPS)
            VELOR_THROW(BrokenLayoutException(), "opId=", context->manager->contextId, "logicalId=", context->fileId,
                        "pointer=", pointer.ToString());
        Descriptor descriptor = LayoutCommonHelper::GetDescriptor(pointer, context, retryStrategy);
        if (parent.GetLevel() != 0)
        {
            if (descriptor.Empty())
                VELOR_THROW(BrokenLayoutException(), "opId=", context->manager->contextId,
                            "logicalId=", context->fileId, "pointer=", pointer.ToString());
            LayoutCommonHelper::CheckChild(parent, parentSlot, descriptor, pointer, context->manager->contextId);
        }
        int32_t slot = descriptor.GetPointerIndex(last);
        if (slot >= 0 && size_t(slot) < descriptor.Size())
        {
            descriptor.Truncate(static_cast<uint16_t>(slot + 1));
            first = false;
        }
        else if (first)
            return false;

        if (descriptor.Empty())
        {
            ZeroOutParentPointers(descriptor, context);
            SkipSinglePointerRoots(newRoot, context, retryStrategy);
            return true;
        }
        if (descriptor.Size() == 1 && context->descriptors.empty())
        {
            // Nothing above is kept and this level keeps only slot 0: drop the level.
            *newRoot = descriptor.GetPointers()[0];
            pointer = *newRoot;
            parentSlot = 0;
        }
        else
        {
            LayoutCommonHelper::PrepareDescriptor(descriptor, pointer, context);
            pointer = slot >= 0 ? descriptor.GetPointer(static_cast<uint16_t>(slot)) : Pointer();
            parentSlot = slot;
        }
        parent = std::move(descriptor);
    }
    return true;
}

void LayoutTruncateHelper::ZeroOutParentPointers(const Descriptor& emptied, Layout::TruncateContext* context)
{
    uint32_t start = emptied.GetStartBlock();
    for (size_t i = context->descriptors.size(); i-- > 0;)
    {
        Descriptor& descriptor = context->descriptors[i];
        int32_t slot = descriptor.GetPointerIndex(start);
        if (slot >= 0)
            descriptor.ClearPointer(static_cast<uint16_t>(slot));
        if (!descriptor.Empty())
            break;
        start = descriptor.GetStartBlock();
    }
    while (!context->descriptors.empty() && context->descriptors.back().Empty())
        context->descriptors.pop_back();
}

void LayoutTruncateHelper::SkipSinglePointerRoots(Pointer* newRoot, Layout::TruncateContext* context,
                                                  ObjectStoreRetryStrategy retryStrategy)
{
    if (context->descriptors.empty())
    {
        *newRoot = Pointer();
        return;
    }
    if (context->descriptors.front().Size() != 1)
        return;
    Pointer p = context->descriptors.front().GetPointers()[0];
    context->descriptors.clear();
    for (int steps = 0; p.IsDescr(); ++steps)
    {
        if (steps >= LayoutCommonHelper::MAX_WALK_STEPS)
            VELOR_THROW(BrokenLayoutException(), "opId=", context->manager->contextId, "logicalId=", context->fileId,
                        "pointer=", p.ToString());
        Descriptor descriptor = LayoutCommonHelper::GetDescriptor(p, context, retryStrategy);
        if (descriptor.Size() > 1)
            break;
        p = descriptor.Empty() ? Pointer() : descriptor.GetPointers()[0];
    }
    *newRoot = p;
}

Pointer LayoutTruncateHelper::TruncateNonZero(const Version& version, Layout::TruncateContext* context)
{
    uint64_t headerSize = ObjectLayout::ObjectSerializer::SERIALIZATION_HEADER_SIZE;
    for (const Descriptor& descriptor : context->descriptors)
        headerSize += ObjectLayout::DescriptorSerializer::CalculateSerializationSize(
            ObjectLayout::SerializationContext::From(context->manager->volmarkVersion), descriptor);
    Pointer root(context->physId, Pointer::DescriptorInfo{0, boost::numeric_cast<uint32_t>(headerSize)}, version);
    root.noData = true;
    return root;
}

} // namespace BlockStore
