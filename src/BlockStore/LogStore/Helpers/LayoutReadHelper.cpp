#include "BlockStore/LogStore/Helpers/LayoutReadHelper.h"

#include <algorithm>

#include "BlockStore/LogStore/Helpers/BrokenLayoutException.h"
#include "BlockStore/LogStore/Helpers/LayoutCommonHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutHealHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutRootHelper.h"
#include "BlockStore/LogStore/ObjectStoreAccessor.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Buffers/SerializationException.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "ObjectLayout/ObjectSerializer.h"
#include "ObjectStore/ObjectStoreExceptions.h"

using ObjectLayout::Descriptor;
using ObjectLayout::Pointer;

namespace BlockStore
{

FileLayout LayoutReadHelper::AwaitRead(const GetRequest& request, Layout::ManagerContext* context)
{
    ObjectLayout::Info info = LayoutRootHelper::AwaitReadInfo(request.fileId, context, request.snapshotId);
    FileLayout layout;
    layout.blocks = ReadLayout(info, request, context);
    layout.basePointer = std::move(info.basePointer);
    layout.extFileSize = info.extFileSize;
    return layout;
}

std::vector<BlockLayout> LayoutReadHelper::ReadLayout(const ObjectLayout::Info& info, const GetRequest& request,
                                                      Layout::ManagerContext* context)
{
    uint32_t first = request.blocks.begin;
    uint32_t limit = request.blocks.end;
    uint32_t end = request.maxBlocks == 0
                       ? limit
                       : static_cast<uint32_t>(std::min<uint64_t>(uint64_t(first) + request.maxBlocks, limit));
    ObjectStoreRetryStrategy retry = request.HasFlag(GetRequest::NO_RETRY)
                                         ? ObjectStoreRetryStrategy::NoRetry
                                         : ObjectStoreRetryStrategy::RetryUntilTimeout;
    bool hasBase = !std::holds_alternative<ObjectLayout::NoBasePointer>(info.basePointer);
    std::vector<BlockLayout> blocks;
    for (uint32_t block = first; block < end; ++block)
    {
        bool stop = false;
        BlockLayout layout = ReadBlockLayout(info, block, &stop, context, retry);
        if (stop)
            break;
        if (!layout.physId.is_nil() || (hasBase && layout.size != 0))
            blocks.push_back(layout);
    }
    return blocks;
}

BlockLayout LayoutReadHelper::ReadBlockLayout(const ObjectLayout::Info& info, uint32_t blockId, bool* end,
                                              Layout::ManagerContext* context, ObjectStoreRetryStrategy retryStrategy)
{
    bool treeEnd = true;
    bool baseEnd = true;
    BlockLayout answer;
    answer.blockId = blockId;
    if (info.rootPointer)
    {
        const Pointer& root = *info.rootPointer;
        if (root.IsData())
        {
            if (blockId == 0)
            {
                CheckDataPointer(root, blockId, context);
                answer = BlockLayout{0, root.physId, root.data.offset, root.data.size, root.version};
                treeEnd = false;
            }
        }
        else if (!root.IsNil())
            answer = ReadBlockLayoutDescriptorRootPointer(root, blockId, &treeEnd, context, retryStrategy);
    }
    if (answer.physId.is_nil() && !std::holds_alternative<ObjectLayout::NoBasePointer>(info.basePointer))
        answer = ReadBlockLayoutBasePointer(info.basePointer, info.extFileSize, blockId, context->blockSize, &baseEnd);
    if (end)
        *end = treeEnd && baseEnd;
    return answer;
}

BlockLayout LayoutReadHelper::ReadBlockLayoutDescriptorRootPointer(const Pointer& root, uint32_t blockId, bool* end,
                                                                   Layout::ManagerContext* context,
                                                                   ObjectStoreRetryStrategy retryStrategy)
{
    if (end)
        *end = true;
    Pointer current = root;
    ObjectLayout::LayoutPath path;
    int steps = 0;
    while (current.IsDescr())
    {
        Descriptor descriptor = GetDescriptor(current, context, retryStrategy);
        if (descriptor.Empty() || ++steps > LayoutCommonHelper::MAX_WALK_STEPS)
        {
            path.push_back({current, std::move(descriptor)});
            VELOR_THROW(BrokenLayoutException(), "opId=", context->contextId, "blockId=", blockId,
                        "layoutPath=", ObjectLayout::ToString(path));
        }
        if (!path.empty())
        {
            const Descriptor& parent = path.back().descriptor;
            LayoutCommonHelper::CheckChild(parent, parent.GetPointerIndex(blockId), descriptor, current,
                                           context->contextId);
        }
        int32_t slot = descriptor.GetPointerIndex(blockId);
        if (end && *end && slot >= 0)
        {
            size_t count = descriptor.Size();
            size_t bound = descriptor.GetLevel() > 1 ? count - 1 : count;
            if (size_t(slot) < bound)
                *end = false;
        }
        Pointer next = descriptor.FindPointer(blockId);
        path.push_back({current, std::move(descriptor)});
        current = next;
    }
    BlockLayout answer;
    answer.blockId = blockId;
    if (!current.IsUninitialized())
    {
        CheckDataPointer(current, blockId, context);
        answer.physId = current.physId;
        answer.offset = current.data.offset;
        answer.size = current.data.size;
        answer.version = current.version;
    }
    return answer;
}

void LayoutReadHelper::CheckDataPointer(const Pointer& pointer, uint32_t blockId, Layout::ManagerContext* context)
{
    // A block's read buffer is sized from its stored size: no stored block is larger than the layout's.
    uint64_t limit = context->MaxStoredBlockSize();
    if (limit != 0 && pointer.data.size > limit)
        VELOR_THROW(BrokenLayoutException("Block pointer size exceeds the largest stored block"),
                    "opId=", context->contextId, "blockId=", blockId, "pointer=", pointer.ToString(), "limit=", limit);
}

BlockLayout LayoutReadHelper::ReadBlockLayoutBasePointer(const ObjectLayout::BasePointer& base, uint64_t extFileSize,
                                                         uint32_t blockId, uint64_t blockSize, bool* end)
{
    if (base.index() != 1 && base.index() != 2)
        VELOR_THROW(UnsupportedLayoutFeatureException("Unknown base pointer type: " + std::to_string(base.index())));
    BlockLayout answer;
    answer.blockId = blockId;
    uint64_t offset = blockSize * blockId;
    if (offset < extFileSize)
    {
        *end = false;
        answer.offset = offset;
        answer.size = std::min(blockSize, extFileSize - offset);
    }
    else
        *end = true;
    return answer;
}

Descriptor LayoutReadHelper::GetDescriptor(const Pointer& pointer, Layout::ManagerContext* context,
                                           ObjectStoreRetryStrategy retryStrategy)
{
    Descriptor cached = GetCachedDescriptorSafe(pointer, context);
    if (!cached.Empty())
    {
        context->layoutStats->totalLayoutHits += 1;
        return cached;
    }
    context->layoutStats->totalLayoutMisses += 1;
    return FetchDescriptorFromCloudSafe(pointer, context, retryStrategy);
}

Descriptor LayoutReadHelper::GetCachedDescriptorSafe(const Pointer& pointer, Layout::ManagerContext* context)
{
    auto found = context->descriptorCache->Find(ObjectLayout::DescriptorId{pointer.physId, pointer.descr.index});
    if (found == context->descriptorCache->end())
        return Descriptor();
    return found->second;
}

Descriptor LayoutReadHelper::FetchDescriptorFromCloudSafe(const Pointer& pointer, Layout::ManagerContext* context,
                                                          ObjectStoreRetryStrategy retryStrategy)
{
    // The header size comes from the parent descriptor (or the root record): a value the format does not
    // allow would size the buffer and the read. Healing cannot mend it, since the fault is not in this
    // object.
    try
    {
        ObjectLayout::ObjectSerializer::ValidateHeaderSize(pointer);
    }
    catch (const SerializationException& e)
    {
        LOG_WARNING(*context->logger, "[", context->contextId, "] Descriptor pointer refused, ",
                    GetExceptionShortWhat(e));
        return Descriptor();
    }
    try
    {
        MutableBuffer buffer(pointer.descr.headerSize);
        std::string key = ObjectLayout::LayoutKvHelperBase::CreateObjectKey(pointer.physId, context->objectPrefix);
        GetObjectOptions options;
        options.retryStrategy = retryStrategy;
        MemRange bytes = context->objectStore->GetObject(context->bucketName, key, &buffer, 0, options);
        context->layoutStats->totalLayoutReads += 1;
        context->layoutStats->totalLayoutBytesRead += pointer.descr.headerSize;
        return DeserializeDescriptor(pointer, bytes, context);
    }
    catch (const ObjectStoreException& e)
    {
        // A store that is slow or away is not a broken layout: let the caller retry.
        if (e.IsRetriable())
            throw;
        return Descriptor();
    }
    catch (const InvalidArgumentException&)
    {
        return Descriptor();
    }
    catch (const SerializationException&)
    {
        if (!context->healingStrategy)
            return Descriptor();
    }
    HealResult healed = LayoutHealHelper::TryHeal(pointer, *context->healingStrategy, context, retryStrategy);
    if (healed.success)
        return std::move(healed.descriptor);
    LOG_WARNING(*context->logger, "[", context->contextId,
                "] Descriptor healing failed, physId=", ToString(pointer.physId), ", index=", pointer.descr.index,
                ", error=", healed.message);
    return Descriptor();
}

Descriptor LayoutReadHelper::DeserializeDescriptor(const Pointer& pointer, const MemRange& bytes,
                                                   Layout::ManagerContext* context)
{
    ObjectLayout::LayoutDescriptors descriptors;
    DeserializeDescriptors(pointer.physId, bytes, &descriptors, context);
    if (pointer.descr.index >= descriptors.size())
        VELOR_THROW(InvalidArgumentException(), pointer.descr.index, descriptors.size());
    return descriptors[pointer.descr.index];
}

void LayoutReadHelper::DeserializeDescriptors(const Uuid& physId, const MemRange& bytes,
                                              ObjectLayout::LayoutDescriptors* descriptors,
                                              Layout::ManagerContext* context)
{
    ObjectLayout::ObjectSerializer::Deserialize(ObjectLayout::SerializationContext::From(context->volmarkVersion),
                                                bytes, descriptors, 0);
    FillCache(physId, *descriptors, context);
}

ObjectLayout::LayoutDescriptors
LayoutReadHelper::DeserializeDescriptors(const ObjectLayout::SerializationContext& context, const MemRange& bytes,
                                         const ObjectLayout::ObjectSerializer::ObjectHeader& header)
{
    MemRange table(bytes, 0, header.dataOffset);
    ObjectLayout::LayoutDescriptors descriptors;
    ObjectLayout::ObjectSerializer::Deserialize(context, table, &descriptors, 0);
    return descriptors;
}

ObjectLayout::ObjectSerializer::ObjectHeader LayoutReadHelper::ParseObjectHeader(const MemRange& bytes)
{
    ObjectLayout::ObjectSerializer::ObjectHeader header;
    ObjectLayout::ObjectSerializer::Deserialize(bytes, &header, 0);
    return header;
}

MemRange LayoutReadHelper::ReadPhysicalObjectHeader(const Uuid& physId, BasicMutableBuffer* buffer,
                                                    Layout::ManagerContext* context,
                                                    ObjectStoreRetryStrategy retryStrategy)
{
    GetObjectOptions options;
    options.retryStrategy = retryStrategy;
    return context->objectStore->GetObject(
        context->bucketName, ObjectLayout::LayoutKvHelperBase::CreateObjectKey(physId, context->objectPrefix), buffer,
        0, options);
}

void LayoutReadHelper::FillCache(const Uuid& physId, const ObjectLayout::LayoutDescriptors& descriptors,
                                 Layout::ManagerContext* context)
{
    for (size_t i = 0; i < descriptors.size(); ++i)
        context->descriptorCache->Put(ObjectLayout::DescriptorId{physId, static_cast<uint32_t>(i)}, descriptors[i]);
}

void LayoutReadHelper::AwaitGetBlockVersions(BlockVersionRequest* request, Layout::ManagerContext* context,
                                             ObjectStoreRetryStrategy retryStrategy)
{
    ObjectLayout::Info info =
        LayoutRootHelper::AwaitReadInfo(request->fileId, context, FileLayoutManagerBase::LIVE_SNAPSHOT);
    for (BlockVersion& item : request->versions)
        item.version = ReadBlockLayout(info, item.blockId, nullptr, context, retryStrategy).version;
}

} // namespace BlockStore
