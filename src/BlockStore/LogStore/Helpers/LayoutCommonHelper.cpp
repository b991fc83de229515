#include "BlockStore/LogStore/Helpers/LayoutCommonHelper.h"

#include <boost/numeric/conversion/cast.hpp>

#include "BlockStore/LogStore/Helpers/BrokenLayoutException.h"
#include "BlockStore/LogStore/Helpers/LayoutReadHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutRootHelper.h"
#include "BlockStore/LogStore/Helpers/UncommittedLayout.h"
#include "Common/Exception/CommonExceptions.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "ObjectLayout/ObjectSerializer.h"

using ObjectLayout::Descriptor;
using ObjectLayout::Pointer;
using ObjectLayout::PointerType;

namespace BlockStore
{

namespace
{
constexpr size_t MAX_CONTEXT_DESCRIPTORS = 65536;
}

Pointer LayoutCommonHelper::GetCurrentRootPointer(const FileId&, Layout::Context* context)
{
    return context->rootPointer.IsUninitialized() ? Pointer() : context->rootPointer;
}

Pointer LayoutCommonHelper::PrepareWriteRoot(Layout::WriteContext* context, Version* version)
{
    const Block& first = context->request->blocks.front();
    if (first.buffer.Size() == 0)
        VELOR_THROW(InvalidArgumentException("Given PutRequest should not contain empty blocks!"));
    uint64_t counter = 0;
    Pointer root = GetCurrentRootPointer(context->fileId, context);
    if (root == Pointer())
    {
        root = GetGlobalRootPointer(context->fileId, context);
        counter = root.version.GetValue() + 1;
    }
    else
        counter = root.version.GetValue();
    *version = Version(context->manager->nodeId, counter);
    return root;
}

Pointer LayoutCommonHelper::GetGlobalRootPointer(const FileId& fileId, Layout::Context* context)
{
    Layout::UncommittedLayout* layout = context->manager->uncommittedLayout;
    if (layout && !layout->rootPointer.IsUninitialized())
        return layout->rootPointer;
    return LayoutRootHelper::AwaitReadRoot(fileId, context->manager, FileLayoutManagerBase::LIVE_SNAPSHOT);
}

void LayoutCommonHelper::SetRootPointer(const Pointer& pointer, Layout::Context* context)
{
    context->rootPointer = pointer;
}

Descriptor LayoutCommonHelper::GetDescriptor(const Pointer& pointer, Layout::Context* context,
                                             ObjectStoreRetryStrategy retryStrategy)
{
    if (pointer.physId == context->physId)
    {
        if (pointer.descr.index >= context->descriptors.size())
            VELOR_THROW(BrokenLayoutException(), "opId=", context->manager->contextId, "logicalId=", context->fileId,
                        "pointer=", pointer.ToString());
        return context->descriptors[pointer.descr.index];
    }
    Descriptor cached = LayoutReadHelper::GetCachedDescriptorSafe(pointer, context->manager);
    if (!cached.Empty())
        return cached;
    Descriptor uncommitted = GetUncommittedDescriptor(pointer, context);
    if (!uncommitted.Empty())
        return uncommitted;
    return LayoutReadHelper::FetchDescriptorFromCloudSafe(pointer, context->manager, retryStrategy);
}

Descriptor LayoutCommonHelper::GetUncommittedDescriptor(const Pointer& pointer, Layout::Context* context)
{
    Layout::UncommittedLayout* layout = context->manager->uncommittedLayout;
    if (!layout)
        return Descriptor();
    auto found = layout->baseDescriptors.find(ObjectLayout::DescriptorId{pointer.physId, pointer.descr.index});
    if (found == layout->baseDescriptors.end())
        return Descriptor();
    return *found->second;
}

uint16_t LayoutCommonHelper::PrepareDescriptor(const Descriptor& descriptor, const Pointer& pointer,
                                               Layout::Context* context)
{
    if (descriptor.Empty())
        VELOR_THROW(BrokenLayoutException(), "opId=", context->manager->contextId, "logicalId=", context->fileId,
                    "pointer=", pointer.ToString());
    return InsertDescriptor(descriptor, context);
}

uint16_t LayoutCommonHelper::InsertDescriptor(const Descriptor& descriptor, Layout::Context* context)
{
    if (context->descriptors.size() >= MAX_CONTEXT_DESCRIPTORS)
        throw boost::numeric::positive_overflow();
    uint16_t index = static_cast<uint16_t>(context->descriptors.size());
    context->descriptors.push_back(descriptor);
    for (Descriptor& parent : context->descriptors)
    {
        if (parent.GetFileId() == descriptor.GetFileId() && parent.GetLevel() == descriptor.GetLevel() + 1)
            parent.UpdateBlockInfo(descriptor.GetStartBlock(), context->physId, Pointer::DescriptorInfo{index, 0});
    }
    return index;
}

void LayoutCommonHelper::FixDescriptorsAboveLevelOne(uint32_t dataOffset, Layout::Context* context)
{
    for (Descriptor& descriptor : context->descriptors)
    {
        if (descriptor.GetLevel() < 2)
            continue;
        for (uint16_t i = 0; i < descriptor.Size(); ++i)
        {
            Pointer pointer = descriptor.GetPointers()[i];
            if (!pointer.IsUninitialized() && pointer.physId == context->physId)
            {
                pointer.descr.headerSize = dataOffset;
                descriptor.SetPointer(i, pointer);
            }
        }
    }
}

MemRange LayoutCommonHelper::SerializePhysicalObject(Layout::Context* context, const std::vector<MemRange>& blocks)
{
    auto serialization = ObjectLayout::SerializationContext::From(context->manager->volmarkVersion);
    size_t dataOffset = 0;
    size_t end = ObjectLayout::ObjectSerializer::Serialize(serialization, context->descriptors, blocks, context->buffer,
                                                           0, &dataOffset);
    context->manager->layoutStats->totalLayoutWrites += 1;
    context->manager->layoutStats->totalLayoutBytesWritten += dataOffset;
    return MemRange(context->buffer->Data(), end);
}

void LayoutCommonHelper::UpdateUncommittedLayout(Layout::Context* context)
{
    Layout::UncommittedLayout* layout = context->manager->uncommittedLayout;
    for (size_t i = 0; i < context->descriptors.size(); ++i)
    {
        layout->newDescriptors.emplace(ObjectLayout::DescriptorId{context->physId, static_cast<uint32_t>(i)},
                                       std::make_shared<const Descriptor>(std::move(context->descriptors[i])));
    }
    layout->rootPointer = context->rootPointer;
    for (const Pointer& marker : context->garbageMarkers)
    {
        LOG_DEBUG(*context->manager->logger, ">>> CG marker processed: ", ToString(marker.physId));
        layout->garbageMarkers.emplace(marker, context->fileId);
    }
    context->descriptors.clear();
    context->rootPointer = Pointer();
    context->garbageMarkers.clear();
}

void LayoutCommonHelper::AddMarkerForDescriptorOnlyObject(const Pointer& pointer, Layout::Context* context)
{
    if (!pointer.noData)
        return;
    Pointer marker(pointer.physId, Pointer::BlockInfo{0, 0}, Version::Zero);
    LOG_DEBUG(*context->manager->logger, ">>> Add GC marker for unused descriptor-only object: ", marker.ToString());
    context->garbageMarkers.insert(marker);
}

int LayoutCommonHelper::CheckPhysicalObjectConsistency(const Uuid& physId,
                                                       const ObjectLayout::LayoutDescriptors& descriptors)
{
    for (const Descriptor& descriptor : descriptors)
    {
        bool seen = false;
        for (const Pointer& pointer : descriptor.GetPointers())
        {
            if (pointer.physId != physId)
                continue;
            if (seen)
                return 1;
            seen = true;
            if (pointer.IsDescr())
            {
                if (descriptor.GetLevel() == 1)
                    return 2;
                if (pointer.descr.index >= descriptors.size())
                    return 3;
                const Descriptor& child = descriptors[pointer.descr.index];
                if (child.GetLevel() + 1 != descriptor.GetLevel())
                    return 4;
                if (child.GetStartBlock() < descriptor.GetStartBlock() ||
                    child.GetStartBlock() >= descriptor.GetEndBlock())
                    return 5;
            }
            else if (pointer.IsData() && descriptor.GetLevel() != 1)
                return 2;
        }
    }
    return 0;
}

uint64_t LayoutCommonHelper::CalculateDataBlocksSize(const ObjectLayout::LayoutDescriptors& descriptors,
                                                     uint64_t dataOffset)
{
    uint64_t end = dataOffset;
    for (const Descriptor& descriptor : descriptors)
        for (const Pointer& pointer : descriptor.GetPointers())
            if (pointer.IsData())
                end = std::max<uint64_t>(end, uint64_t(pointer.data.offset) + pointer.data.size);
    return end - dataOffset;
}

void LayoutCommonHelper::CheckChild(const Descriptor& parent, int32_t slot, const Descriptor& child,
                                    const Pointer& pointer, uint64_t contextId)
{
    uint64_t slotStart = uint64_t(parent.GetStartBlock()) + uint64_t(slot) * parent.GetGranularity();
    uint64_t slotEnd = slotStart + parent.GetGranularity();
    if (slot < 0 || child.GetLevel() == 0 || child.GetLevel() >= parent.GetLevel() ||
        child.GetStartBlock() < slotStart || child.GetEndBlock() > slotEnd)
        VELOR_THROW(BrokenLayoutException(), "opId=", contextId, "pointer=", pointer.ToString(),
                    "parentLevel=", int(parent.GetLevel()), "childLevel=", int(child.GetLevel()),
                    "childStart=", child.GetStartBlock());
}

} // namespace BlockStore
