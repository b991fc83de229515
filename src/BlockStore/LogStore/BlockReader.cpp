#include "BlockStore/LogStore/BlockReader.h"

#include "Actors/ResumableActor.h"
#include "BlockStore/Common/BlockBufferAllocator.h"
#include "Common/Exception/Exception.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "ConfigManager/CommonConfigKeyHelper.h"
#include "Crypto/AESValue.h"
#include "Crypto/CryptoException.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "ObjectStore/Interfaces/HttpObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStore.h"

namespace BlockStore
{

using ObjectLayout::BasePointerType;

BlockReader::BlockReader(const ResumableActor* caller, Params params) : m_caller(caller), m_params(std::move(params)) {}

BlockReader::~BlockReader() = default;

GetObjectOptions BlockReader::OptionsFor(GetDataContext* context) const
{
    GetObjectOptions options;
    options.retryStrategy = context->options.retryStrategy;
    options.remoteCacheOnly = context->options.remoteCacheOnly;
    ReadMetadata& metadata = context->metadata.back();
    options.servedFromCache = &metadata.fromRemoteCache;
    options.cacheHit = &metadata.remoteCacheHit;
    return options;
}

BasicMutableBuffer* BlockReader::PrepareRead(GetDataContext* context, std::shared_ptr<Block> block,
                                             const BasicMutableBuffer& buffer, const BlockLayout& layout)
{
    context->buffers.push_back(std::make_shared<BasicMutableBuffer>(buffer));
    context->blocks.push_back(std::move(block));
    context->layouts.push_back(&layout);
    return context->buffers.back().get();
}

void BlockReader::ScheduleRead(const BlockLayout& layout, GetDataContext* context)
{
    if (!layout.physId.is_nil())
    {
        ScheduleRootPtrRead(layout, context);
        return;
    }
    switch (ObjectLayout::TypeOf(context->fileLayout.basePointer))
    {
    case BasePointerType::None:
        return;
    case BasePointerType::SingleObject:
        ScheduleSingleObjectPtrRead(layout, context);
        return;
    case BasePointerType::Http:
        ScheduleHttpPtrRead(layout, context);
        return;
    }
    VELOR_THROW(UnsupportedLayoutFeatureException("Unknown base pointer type: " +
                                                  std::to_string(context->fileLayout.basePointer.index())));
}

void BlockReader::ScheduleRootPtrRead(const BlockLayout& layout, GetDataContext* context)
{
    context->metadata.push_back(ReadMetadata{BasePointerType::None, false, false});
    std::shared_ptr<Block> block = Block::MakeAllocWithStandardAux(layout.blockId, layout.size, m_params.allocator);
    BasicMutableBuffer raw = block->buffer.GetRawBuffer();
    BasicMutableBuffer* target = PrepareRead(context, std::move(block), raw, layout);
    std::string key = ObjectLayout::LayoutKvHelperBase::CreateObjectKey(layout.physId, m_params.objectPrefix);
    context->futures.push_back(m_caller->Async(m_caller->GetCurrentPriority(), m_params.objectStore,
                                               &ObjectStore::GetObject, m_params.bucket, key, target, layout.offset,
                                               OptionsFor(context)));
    if (m_params.readCallback)
        m_params.readCallback(layout.size);
}

void BlockReader::ScheduleSingleObjectPtrRead(const BlockLayout& layout, GetDataContext* context)
{
    const auto& pointer = std::get<ObjectLayout::SingleObjectPointer>(context->fileLayout.basePointer);
    // Below VolmarkV9 there is no key to decrypt the URL with; reading the stored text as a URL would
    // send whatever it holds to whatever host it names.
    if (!m_params.commonKeyHelper)
        VELOR_THROW(UnsupportedLayoutFeatureException("Single-object base files need the common configuration key"),
                    layout.blockId);
    std::string url = m_params.commonKeyHelper->DecryptCommon(pointer.encryptedUrl, pointer.iv);
    ScheduleHttpObjectStoreRead(BasePointerType::SingleObject, layout, context, url, pointer.checksum);
}

void BlockReader::ScheduleHttpPtrRead(const BlockLayout& layout, GetDataContext* context)
{
    const auto& pointer = std::get<ObjectLayout::HttpPointer>(context->fileLayout.basePointer);
    std::string url = DecryptHttpUrl(pointer, context->cryptoKey);
    ScheduleHttpObjectStoreRead(BasePointerType::Http, layout, context, url, std::nullopt);
}

void BlockReader::ScheduleHttpObjectStoreRead(BasePointerType type, const BlockLayout& layout, GetDataContext* context,
                                              const std::string& url,
                                              const std::optional<std::string>& expectedChecksum)
{
    context->metadata.push_back(ReadMetadata{type, false, false});
    // External bytes are plain block data: no aux area is read.
    std::shared_ptr<Block> block = Block::MakeAllocNoAux(layout.blockId, layout.size, m_params.allocator);
    BasicMutableBuffer data = block->buffer.GetDataBuffer();
    BasicMutableBuffer* target = PrepareRead(context, std::move(block), data, layout);
    context->futures.push_back(m_caller->Async(m_caller->GetCurrentPriority(), m_params.objectStore,
                                               &HttpObjectStore::GetObject, url, expectedChecksum, target,
                                               layout.offset, OptionsFor(context)));
    if (m_params.readCallback)
        m_params.readCallback(layout.size);
}

std::string BlockReader::DecryptHttpUrl(const ObjectLayout::HttpPointer& pointer, const SecureString& cryptoKey) const
{
    if (cryptoKey.empty())
        VELOR_THROW(CryptoException("Missing crypto key"));
    AESValue value = AESValue::Deserialize(pointer.encryptedUrl);
    return m_crypto.Decrypt(value.ToMemRange(), AESCryptoKey(cryptoKey, value.iv));
}

void IoStatsAccumulator::Add(IOStats::GetStat* record, const ReadMetadata& metadata, uint64_t bytes)
{
    if (metadata.fromRemoteCache)
    {
        record->remoteCacheRequests += 1;
        record->remoteCacheBytes += bytes;
        if (metadata.remoteCacheHit)
            record->remoteCacheHits += 1;
        else
            record->remoteCacheMisses += 1;
    }
    else
    {
        record->directRequests += 1;
        record->directBytes += bytes;
    }
}

void IoStatsAccumulator::AccumulateGet(const ReadMetadata& metadata, uint64_t bytes)
{
    switch (metadata.type)
    {
    case BasePointerType::None:
        Add(&m_records[0], metadata, bytes);
        break;
    case BasePointerType::SingleObject:
        Add(&m_records[1], metadata, bytes);
        break;
    case BasePointerType::Http:
        Add(&m_records[1], metadata, bytes);
        Add(&m_records[2], metadata, bytes);
        break;
    }
}

} // namespace BlockStore
