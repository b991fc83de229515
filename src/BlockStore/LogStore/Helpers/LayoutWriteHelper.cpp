#include "BlockStore/LogStore/Helpers/LayoutWriteHelper.h"

#include <cstring>

#include <boost/numeric/conversion/cast.hpp>

#include "BlockStore/LogStore/Helpers/BrokenLayoutException.h"
#include "BlockStore/LogStore/Helpers/LayoutCommonHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutRootHelper.h"
#include "BlockStore/LogStore/Helpers/UncommittedLayout.h"
#include "BlockStore/LogStore/ObjectStoreAccessor.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "ObjectLayout/ObjectSerializer.h"

using ObjectLayout::Descriptor;
using ObjectLayout::Pointer;

namespace BlockStore
{

namespace
{

ObjectStoreRetryStrategy RetryOf(const PutRequest* request)
{
    return request && request->HasFlag(PutRequest::NO_RETRY) ? ObjectStoreRetryStrategy::NoRetry
                                                             : ObjectStoreRetryStrategy::RetryUntilTimeout;
}

Pointer NewDataPlaceholder(const Layout::Context* context)
{
    return Pointer(context->physId, Pointer::BlockInfo{0, 0}, Version::Zero);
}

} // namespace

MemRange LayoutWriteHelper::AwaitWrite(const Uuid& physId, PutRequest* request, MutableBuffer* buffer,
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

void LayoutWriteHelper::PrepareLayout(Layout::WriteContext* context)
{
    const Block& first = context->request->blocks.front();
    Version version;
    Pointer root = LayoutCommonHelper::PrepareWriteRoot(context, &version);

    LayoutCommonHelper::AddMarkerForDescriptorOnlyObject(root, context);
    Layout::BlockInfo block{context->fileId, first.id};
    int32_t rootIndex = -1;
    if (root.IsDescr())
        rootIndex = PrepareBlockLayoutDescriptorRoot(root, block, context, RetryOf(context->request));
    else if (root.IsData() && block.blockId == 0)
    {
        LOG_DEBUG(*context->manager->logger,
                  ">>> Add GC marker for rewrite single-block file: ", ToString(root.physId));
        context->garbageMarkers.insert(root);
    }
    rootIndex = ExtendLayoutUp(root, rootIndex, block, context);
    ExtendLayoutDown(rootIndex, block, context);

    Pointer newRoot = rootIndex >= 0
                          ? Pointer(context->physId, Pointer::DescriptorInfo{uint32_t(rootIndex), 0}, version)
                          : Pointer(context->physId, Pointer::BlockInfo{0, 0}, version);
    LayoutCommonHelper::SetRootPointer(newRoot, context);
    context->request->versions.push_back(BlockVersion{block.blockId, version});
    FixLayoutPointers(context);
}

int32_t LayoutWriteHelper::PrepareBlockLayoutDescriptorRoot(const Pointer& root, const Layout::BlockInfo& block,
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
        if (previous.GetLevel() != 0)
        {
            if (descriptor.Empty())
                VELOR_THROW(BrokenLayoutException(), "opId=", context->manager->contextId,
                            "logicalId=", context->fileId, "pointer=", pointer.ToString());
            LayoutCommonHelper::CheckChild(previous, previousSlot, descriptor, pointer, context->manager->contextId);
            if (previous.GetLevel() > descriptor.GetLevel() + 1)
            {
                // A root raised by several levels at once left a gap below its slot 0: put one level
                // back in between, holding the pointer just followed.
                uint64_t slotStart =
                    uint64_t(previous.GetStartBlock()) + uint64_t(previousSlot) * previous.GetGranularity();
                Descriptor between(previous.GetLevel() - 1, previous.GetFileId(), static_cast<uint32_t>(slotStart));
                between.SetPointer(static_cast<uint16_t>(between.GetPointerIndex(descriptor.GetStartBlock())), pointer);
                descriptor = std::move(between);
            }
        }
        int32_t slot = descriptor.GetPointerIndex(block.blockId);
        Pointer next;
        if (slot >= 0)
        {
            next = descriptor.GetPointer(static_cast<uint16_t>(slot));
            uint16_t index = LayoutCommonHelper::PrepareDescriptor(descriptor, pointer, context);
            if (rootIndex < 0)
                rootIndex = index;
        }
        previous = std::move(descriptor);
        previousSlot = slot;
        pointer = next;
    }
    return rootIndex;
}

int32_t LayoutWriteHelper::ExtendLayoutUp(const Pointer& root, int32_t rootIndex, const Layout::BlockInfo& block,
                                          Layout::WriteContext* context)
{
    if (rootIndex >= 0)
        return rootIndex;
    if (block.blockId == 0)
        return -1;
    uint8_t level = Descriptor::CalculateLevelFor(block.blockId);
    Descriptor newRoot(level, block.fileId, 0);
    if (level == 1)
    {
        if (root.IsData())
            newRoot.Append(root);
    }
    else if (root.IsData())
    {
        // The old single-block object's descriptor 0 need not be a level-1 descriptor of block 0 alone:
        // give block 0 a level-1 descriptor of its own here, holding the old data pointer unchanged.
        Descriptor levelOne(1, block.fileId, 0);
        levelOne.Append(root);
        uint16_t index = LayoutCommonHelper::InsertDescriptor(levelOne, context);
        newRoot.Append(Pointer(context->physId, Pointer::DescriptorInfo{index, 0}, Version::Zero));
    }
    else if (root.IsDescr())
    {
        Pointer old = root;
        old.version = Version::Zero;
        old.noData = false;
        newRoot.Append(old);
    }
    return LayoutCommonHelper::InsertDescriptor(newRoot, context);
}

int32_t LayoutWriteHelper::ExtendLayoutDown(int32_t rootIndex, const Layout::BlockInfo& block, Layout::Context* context)
{
    if (rootIndex < 0)
    {
        Descriptor levelOne(1, block.fileId, 0);
        AddMarkerForBlockReplace(static_cast<uint16_t>(block.blockId), &levelOne, context);
        levelOne.SetPointer(static_cast<uint16_t>(block.blockId), NewDataPlaceholder(context));
        LayoutCommonHelper::InsertDescriptor(levelOne, context);
        return rootIndex;
    }
    uint32_t index = static_cast<uint32_t>(rootIndex);
    for (int steps = 0; context->descriptors[index].GetLevel() >= 2; ++steps)
    {
        const Descriptor& parent = context->descriptors[index];
        Pointer pointer = parent.FindPointer(block.blockId);
        if (steps >= LayoutCommonHelper::MAX_WALK_STEPS)
            VELOR_THROW(BrokenLayoutException(), "opId=", context->manager->contextId, "logicalId=", context->fileId,
                        "pointer=", pointer.ToString());
        if (pointer.IsUninitialized())
        {
            index = CreateLowerLevelDescriptor(block, static_cast<uint16_t>(index), context);
            continue;
        }
        // The path was copied into the new object: anything else is a damaged tree.
        if (pointer.physId != context->physId || pointer.descr.index >= context->descriptors.size())
            VELOR_THROW(BrokenLayoutException(), "opId=", context->manager->contextId, "logicalId=", context->fileId,
                        "pointer=", pointer.ToString());
        const Descriptor& child = context->descriptors[pointer.descr.index];
        LayoutCommonHelper::CheckChild(parent, parent.GetPointerIndex(block.blockId), child, pointer,
                                       context->manager->contextId);
        index = pointer.descr.index;
    }
    Descriptor& levelOne = context->descriptors[index];
    if (levelOne.GetPointerIndex(block.blockId) < 0)
        VELOR_THROW(BrokenLayoutException(), "opId=", context->manager->contextId, "logicalId=", context->fileId,
                    "blockId=", block.blockId);
    uint16_t slot = static_cast<uint16_t>(block.blockId - levelOne.GetStartBlock());
    AddMarkerForBlockReplace(slot, &levelOne, context);
    levelOne.SetPointer(slot, NewDataPlaceholder(context));
    return rootIndex;
}

uint16_t LayoutWriteHelper::CreateLowerLevelDescriptor(const Layout::BlockInfo& block, uint16_t parentIndex,
                                                       Layout::Context* context)
{
    Descriptor& parent = context->descriptors[parentIndex];
    uint64_t granularity = parent.GetGranularity();
    uint64_t slot = (uint64_t(block.blockId) - parent.GetStartBlock()) / granularity;
    if (slot >= 65536)
        throw boost::numeric::positive_overflow();
    uint32_t childIndex = static_cast<uint32_t>(context->descriptors.size());
    parent.SetPointer(static_cast<uint16_t>(slot),
                      Pointer(context->physId, Pointer::DescriptorInfo{childIndex, 0}, Version::Zero));
    uint32_t childStart = static_cast<uint32_t>(parent.GetStartBlock() + slot * granularity);
    Descriptor child(parent.GetLevel() - 1, block.fileId, childStart);
    return LayoutCommonHelper::InsertDescriptor(child, context);
}

void LayoutWriteHelper::AddMarkerForBlockReplace(uint16_t slot, const Descriptor* descriptor, Layout::Context* context)
{
    Pointer old = slot < descriptor->Size() ? descriptor->GetPointers()[slot] : Pointer();
    if (old.IsUninitialized())
        return;
    LOG_DEBUG(*context->manager->logger, ">>> Add GC marker for block replace: ", old.ToString(), " index=", slot,
              " level=", int(descriptor->GetLevel()));
    context->garbageMarkers.insert(old);
}

void LayoutWriteHelper::FixLayoutPointers(Layout::WriteContext* context)
{
    uint64_t headerSize = ObjectLayout::ObjectSerializer::SERIALIZATION_HEADER_SIZE;
    auto serialization = ObjectLayout::SerializationContext::From(context->manager->volmarkVersion);
    for (const Descriptor& descriptor : context->descriptors)
        headerSize += ObjectLayout::DescriptorSerializer::CalculateSerializationSize(serialization, descriptor);
    uint32_t dataOffset = boost::numeric_cast<uint32_t>(headerSize);
    LayoutCommonHelper::FixDescriptorsAboveLevelOne(dataOffset, context);
    FixLevelOneDescriptorsForBlock(context->request->blocks.front(), dataOffset, GetLevelOneDescriptors(context),
                                   context);
    uint32_t rawSize = boost::numeric_cast<uint32_t>(context->request->blocks.front().buffer.GetRawBuffer().Size());
    if (context->rootPointer.IsDescr())
        context->rootPointer.descr.headerSize = dataOffset;
    else if (context->rootPointer.IsData())
    {
        context->rootPointer.data.offset = dataOffset;
        context->rootPointer.data.size = rawSize;
    }
}

std::vector<uint16_t> LayoutWriteHelper::GetLevelOneDescriptors(Layout::Context* context)
{
    std::vector<uint16_t> indices;
    for (size_t i = 0; i < context->descriptors.size(); ++i)
        if (context->descriptors[i].GetLevel() == 1)
            indices.push_back(static_cast<uint16_t>(i));
    return indices;
}

void LayoutWriteHelper::FixLevelOneDescriptorsForBlock(const Block& block, uint32_t dataOffset,
                                                       const std::vector<uint16_t>& levelOne,
                                                       Layout::WriteContext* context)
{
    uint32_t rawSize = boost::numeric_cast<uint32_t>(block.buffer.GetRawBuffer().Size());
    for (uint16_t index : levelOne)
    {
        Descriptor& descriptor = context->descriptors[index];
        if (descriptor.GetFileId() != context->fileId)
            continue;
        Pointer pointer = descriptor.FindPointer(block.id);
        if (!pointer.IsData() || pointer.physId != context->physId)
            continue;
        descriptor.UpdateBlockInfo(block.id, context->physId, Pointer::BlockInfo{dataOffset, rawSize},
                                   context->rootPointer.version);
        return;
    }
}

void LayoutWriteHelper::AwaitCommit(const FileId& fileId, Layout::ManagerContext* context)
{
    Layout::UncommittedLayout* layout = context->uncommittedLayout;
    if (!layout->rootPointer.IsUninitialized())
        LayoutRootHelper::AwaitWrite(fileId, layout->rootPointer, context);
    FlushUncommittedLayout(context);
}

void LayoutWriteHelper::FlushUncommittedLayout(Layout::ManagerContext* context)
{
    Layout::UncommittedLayout* layout = context->uncommittedLayout;
    layout->baseDescriptors.clear();
    for (auto it = layout->newDescriptors.begin(); it != layout->newDescriptors.end();)
    {
        context->descriptorCache->Put(it->first, *it->second);
        it = layout->newDescriptors.erase(it);
    }
    layout->rootPointer = Pointer();
}

uint64_t LayoutWriteHelper::CalculateTotalObjectSize(const ObjectLayout::LayoutDescriptors& descriptors,
                                                     const MemRange& data)
{
    uint64_t size = ObjectLayout::ObjectSerializer::SERIALIZATION_HEADER_SIZE;
    for (const Descriptor& descriptor : descriptors)
        size += ObjectLayout::DescriptorSerializer::CalculateSerializationSize(descriptor);
    return size + data.Size();
}

MemRange LayoutWriteHelper::SerializeObjectWithRawData(const ObjectLayout::SerializationContext& context,
                                                       const ObjectLayout::LayoutDescriptors& descriptors,
                                                       const MemRange& data, MutableBuffer* buffer)
{
    size_t end = ObjectLayout::ObjectSerializer::Serialize(context, descriptors, {data}, buffer, 0);
    return MemRange(buffer->Data(), end);
}

void LayoutWriteHelper::WritePhysicalObject(const Uuid& physId, const MemRange& range, Layout::ManagerContext* context,
                                            ObjectStoreRetryStrategy retryStrategy)
{
    context->objectStore->PutObject(context->bucketName,
                                    ObjectLayout::LayoutKvHelperBase::CreateObjectKey(physId, context->objectPrefix),
                                    range, retryStrategy);
}

} // namespace BlockStore
