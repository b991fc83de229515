#include "BlockStore/LogStore/Helpers/LayoutHealHelper.h"

#include "BlockStore/LogStore/Helpers/BrokenLayoutException.h"
#include "BlockStore/LogStore/Helpers/LayoutCommonHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutReadHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutWriteHelper.h"
#include "BlockStore/LogStore/ObjectStoreAccessor.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "ObjectLayout/ObjectSerializer.h"

using ObjectLayout::Descriptor;
using ObjectLayout::Pointer;

namespace BlockStore
{

HealResult LayoutHealHelper::TryHeal(const Pointer& pointer, const HealingStrategy& strategy,
                                     Layout::ManagerContext* context, ObjectStoreRetryStrategy retryStrategy)
{
    Descriptor cached = LayoutReadHelper::GetCachedDescriptorSafe(pointer, context);
    if (!cached.Empty())
        return HealResult::Success(std::move(cached));
    HealingData data = strategy.prepare(pointer, context, retryStrategy);
    if (data.ready)
    {
        HealResult result = strategy.heal(pointer, context, data, retryStrategy);
        if (result.success)
            return result;
        return HealResult::Failure("Healing strategy failed: " + result.message);
    }
    cached = LayoutReadHelper::GetCachedDescriptorSafe(pointer, context);
    if (!cached.Empty())
        return HealResult::Success(std::move(cached));
    return HealResult::Failure("Healing strategy not applicable");
}

uint64_t LayoutHealHelper::CalculateOwnDataSize(const Uuid& physId, const ObjectLayout::LayoutDescriptors& descriptors,
                                                uint64_t dataOffset)
{
    uint64_t end = dataOffset;
    for (const Descriptor& descriptor : descriptors)
        for (const Pointer& p : descriptor.GetPointers())
            if (p.IsData() && p.physId == physId)
                end = std::max<uint64_t>(end, uint64_t(p.data.offset) + p.data.size);
    return end - dataOffset;
}

void LayoutHealHelper::CheckOwnDataSize(const Uuid& physId, uint64_t dataSize, Layout::ManagerContext* context)
{
    // The log store writes one block per object: its own data never exceeds the largest stored block. A
    // log store without a block size reads no blocks, so it takes no data region either.
    uint64_t limit = context->MaxStoredBlockSize();
    if (dataSize > limit)
        VELOR_THROW(BrokenLayoutException("Object data exceeds the largest stored block"), "opId=", context->contextId,
                    "physId=", ToString(physId), "dataSize=", dataSize, "limit=", limit);
}

HealingData LayoutHealHelper::PrepareV2ToV3Upgrade(const Pointer& pointer, Layout::ManagerContext* context,
                                                   ObjectStoreRetryStrategy retryStrategy)
{
    try
    {
        // Sizes from the object are bounded before a buffer or a read is sized from them.
        ObjectLayout::ObjectSerializer::ValidateHeaderSize(pointer);
        MutableBuffer header(pointer.descr.headerSize);
        MemRange bytes = LayoutReadHelper::ReadPhysicalObjectHeader(pointer.physId, &header, context, retryStrategy);
        if (bytes.IsEmpty())
            return HealingData::NotReady();
        auto parsed = LayoutReadHelper::ParseObjectHeader(bytes);
        if (parsed.layoutVersion == ObjectLayoutV3)
        {
            auto descriptors = LayoutReadHelper::DeserializeDescriptors(
                ObjectLayout::SerializationContext::From(context->volmarkVersion), bytes, parsed);
            LayoutReadHelper::FillCache(pointer.physId, descriptors, context);
            return HealingData::NotReady();
        }
        if (parsed.layoutVersion != ObjectLayoutV2)
            return HealingData::NotReady();
        HealingData data;
        data.descriptors = LayoutReadHelper::DeserializeDescriptors(
            ObjectLayout::SerializationContext{VolmarkV7, ObjectLayoutV2}, bytes, parsed);
        uint64_t dataOffset = parsed.dataOffset;
        // Only this object's own blocks size its data region: pointers into other objects name bytes
        // that are not here.
        uint64_t dataSize = CalculateOwnDataSize(pointer.physId, data.descriptors, dataOffset);
        if (dataSize > 0)
        {
            for (const Descriptor& descriptor : data.descriptors)
                for (const Pointer& p : descriptor.GetPointers())
                    if (p.IsData() && p.physId == pointer.physId && p.data.offset < dataOffset)
                        VELOR_THROW(BrokenLayoutException("Block pointer offset is invalid"), "offset=", p.data.offset,
                                    "dataBlocksOffset=", dataOffset);
            CheckOwnDataSize(pointer.physId, dataSize, context);
            data.data.SetBufferSize(dataSize);
            GetObjectOptions options;
            options.retryStrategy = retryStrategy;
            MemRange read = context->objectStore->GetObject(
                context->bucketName,
                ObjectLayout::LayoutKvHelperBase::CreateObjectKey(pointer.physId, context->objectPrefix), &data.data,
                dataOffset, options);
            // Unread bytes must never be written back as block data.
            if (read.Size() != dataSize)
                return HealingData::NotReady();
        }
        data.ready = true;
        return data;
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(*context->logger, "[", context->contextId,
                    "] Healing not applicable, physId=", ToString(pointer.physId),
                    ", error=", GetExceptionShortWhat(e));
        return HealingData::NotReady();
    }
}

HealResult LayoutHealHelper::UpgradeV2ToV3(const Pointer& pointer, HealingData& data, Layout::ManagerContext* context,
                                           ObjectStoreRetryStrategy)
{
    try
    {
        HealResult result = ValidateHealedObject(pointer, data.descriptors, context);
        if (!result.success)
            return result;
        if (!WriteHealedObjectToCloud(pointer.physId, data.descriptors, data.data.ToMemRange(), context))
            LOG_WARNING(*context->logger, "[", context->contextId,
                        "] Healing cloud write failed, physId=", ToString(pointer.physId));
        LayoutReadHelper::FillCache(pointer.physId, data.descriptors, context);
        LOG_DEBUG(*context->logger, "[", context->contextId,
                  "] Descriptor healed V2->V3, physId=", ToString(pointer.physId));
        return HealResult::Success(data.descriptors[pointer.descr.index]);
    }
    catch (const std::exception& e)
    {
        return HealResult::Failure("Healing upload failed: " + std::string(GetExceptionShortWhat(e)));
    }
}

HealResult LayoutHealHelper::ValidateHealedObject(const Pointer& pointer,
                                                  const ObjectLayout::LayoutDescriptors& descriptors,
                                                  Layout::ManagerContext* context)
{
    if (descriptors.empty())
        return HealResult::Failure("Descriptors are empty");
    try
    {
        uint32_t index = pointer.descr.index;
        if (index >= descriptors.size())
            VELOR_THROW(BrokenLayoutException("Descriptor index out of bounds"), "opId=", context->contextId,
                        "physId=", ToString(pointer.physId), "index=", index, "size=", descriptors.size());
        if (descriptors[index].Empty())
            VELOR_THROW(BrokenLayoutException("Healed descriptor is empty"), "opId=", context->contextId,
                        "physId=", ToString(pointer.physId), "index=", index);
        int check = LayoutCommonHelper::CheckPhysicalObjectConsistency(pointer.physId, descriptors);
        if (check != 0)
            VELOR_THROW(BrokenLayoutException("Physical object consistency check failed"), "opId=", context->contextId,
                        "physId=", ToString(pointer.physId), "index=", index, "checkResult=", check);
        return HealResult::Success(descriptors[index]);
    }
    catch (const BrokenLayoutException& e)
    {
        return HealResult::Failure(GetExceptionShortWhat(e));
    }
}

bool LayoutHealHelper::WriteHealedObjectToCloud(const Uuid& physId, const ObjectLayout::LayoutDescriptors& descriptors,
                                                const MemRange& data, Layout::ManagerContext* context)
{
    try
    {
        auto serialization = ObjectLayout::SerializationContext::From(context->volmarkVersion);
        MutableBuffer buffer(LayoutWriteHelper::CalculateTotalObjectSize(descriptors, data));
        MemRange object = LayoutWriteHelper::SerializeObjectWithRawData(serialization, descriptors, data, &buffer);
        LayoutWriteHelper::WritePhysicalObject(physId, object, context, ObjectStoreRetryStrategy::NoRetry);
        return true;
    }
    catch (const std::exception& e)
    {
        LOG_WARNING(*context->logger, "[", context->contextId, "] Object cloud write failed, physId=", ToString(physId),
                    ", error=", GetExceptionShortWhat(e));
        return false;
    }
}

HealingStrategy CreateObjectLayoutV2ToV3Upgrader()
{
    HealingStrategy strategy;
    strategy.version = VolmarkV7;
    strategy.name = "ObjectLayoutV2ToV3Upgrade";
    strategy.prepare = &LayoutHealHelper::PrepareV2ToV3Upgrade;
    strategy.heal =
        [](const Pointer& pointer, Layout::ManagerContext* context, HealingData& data, ObjectStoreRetryStrategy)
    { return LayoutHealHelper::UpgradeV2ToV3(pointer, data, context, ObjectStoreRetryStrategy::NoRetry); };
    return strategy;
}

} // namespace BlockStore
