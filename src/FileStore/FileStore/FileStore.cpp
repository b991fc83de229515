#include "FileStore/FileStore/FileStore.h"

#include <algorithm>
#include <cstring>

#include "BlockStore/Common/FileTooBigException.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "BlockStore/Common/OffsetToBlockUtils.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Time/TimeUnits.h"

namespace FileStore
{
namespace
{
constexpr uint64_t MAX_BLOCK_COUNT = 0xFFFFFFFFull;

[[noreturn]] void ThrowTooBig()
{
    VELOR_THROW(FileTooBigException("File size limit exceeded."));
}

uint64_t NowNanos()
{
    return static_cast<uint64_t>(Time::Nanos::SystemNow());
}
} // namespace

FileStore::FileStore(std::unique_ptr<FileNodeManagerExtended> manager, std::shared_ptr<TieringDataBuilderBase> tiering,
                     const Settings& settings, const Logger* logger, NodeId nodeId,
                     BlockStore::BlockBufferAllocator* allocator, uint32_t snapshotId)
    : m_manager(std::move(manager)), m_tiering(std::move(tiering)), m_settings(settings), m_logger(logger),
      m_nodeId(nodeId), m_allocator(allocator), m_snapshotId(snapshotId), m_blockSize(allocator->GetBlockSize())
{
}

FileStore::~FileStore() = default;

// ---- block arithmetic ------------------------------------------------------------------------------------

BlockInterval FileStore::ToBlockRangeChecked(const OffsetInterval& range, uint64_t blockSize)
{
    const uint64_t first = range.begin / blockSize;
    // The end divided by B taken upwards, without the overflow of (end + B - 1) near 2^64.
    const uint64_t end = range.end / blockSize + (range.end % blockSize != 0 ? 1 : 0);
    if (first > MAX_BLOCK_COUNT || end > MAX_BLOCK_COUNT)
        ThrowTooBig();
    return BlockInterval(static_cast<uint32_t>(first), static_cast<uint32_t>(end));
}

void FileStore::CheckBlockId(uint64_t blockId)
{
    if (blockId >= BlockStore::METADATA_BLOCK_ID)
        ThrowTooBig();
}

BlockInterval FileStore::ToBlockRange(const OffsetInterval& range) const
{
    if (range.end == 0)
        return BlockInterval();
    const BlockInterval blocks = ToBlockRangeChecked(range, m_blockSize);
    CheckBlockId(blocks.begin);
    CheckBlockId(uint64_t(blocks.end) - 1);
    return blocks;
}

OffsetInterval FileStore::CalculateByteRange(uint64_t offset, uint64_t fileSize, uint64_t length)
{
    if (offset >= fileSize)
        return OffsetInterval(0, 0);
    return OffsetInterval(offset, length >= fileSize - offset ? fileSize : offset + length);
}

BlockConstPointerVector FileStore::ToBlockPointers(const BlockVector& blocks)
{
    BlockConstPointerVector pointers;
    pointers.reserve(blocks.size());
    for (const BlockStore::Block& block : blocks)
        pointers.push_back(&block);
    return pointers;
}

BlockStore::Block FileStore::NewBlock(uint32_t id) const
{
    return BlockStore::Block(id, BlockStore::BlockBuffer(m_allocator));
}

// ---- reads -----------------------------------------------------------------------------------------------

PreparedGetOperation FileStore::PrepareGetRequest(const FileId& fileId, uint64_t offset, uint64_t length,
                                                  const SecureString& key, RequestOptions options,
                                                  const std::optional<FileMetadata>& metadata)
{
    VELOR_PROFILE_FUNCTION();
    const FileMetadata record = metadata ? *metadata : RequireMetadata(fileId);
    BlockInterval blocks;
    if (offset < record.size)
        blocks = ToBlockRange(CalculateByteRange(offset, record.size, length));
    PreparedGetOperation prepared;
    prepared.request = CreateGetRequest(fileId, key, options, record.size, blocks);
    prepared.operation = FileMetadataOperation::BuildUpdated(record.creationTime, record.updateTime, record.size,
                                                             record.size, record.tieringData);
    return prepared;
}

std::shared_ptr<BlockStore::GetRequest> FileStore::CreateGetRequest(const FileId& fileId, const SecureString& key,
                                                                    RequestOptions options, uint64_t fileSize,
                                                                    const BlockInterval& blocks) const
{
    if (blocks.IsEmpty())
        return nullptr;
    if (m_snapshotId != BlockStore::LIVE_SNAPSHOT_ID && options.Pin())
        VELOR_THROW(InvalidArgumentException("Pinning not supported for snapshots"));
    auto request = std::make_shared<BlockStore::GetRequest>();
    request->fileId = fileId;
    request->snapshotId = m_snapshotId;
    request->blocks = blocks;
    request->flags = options.Pin() ? BlockStore::GetRequest::PIN_BLOCKS : 0;
    request->sizeInBlocks = BlockStore::OffsetToBlockUtils::FileSizeToSizeInBlocks(fileSize, m_blockSize);
    request->cryptoKey = key;
    return request;
}

void FileStore::ProcessCachedBlocks(const BlockConstPointerVector& cached, const OffsetInterval& range,
                                    BasicMutableBuffer* buffer) const
{
    VELOR_PROFILE_FUNCTION();
    if (cached.empty() || range.IsEmpty())
        return;
    const uint64_t first = range.begin / m_blockSize;
    const uint64_t end = std::min<uint64_t>(range.end, (first + cached.size()) * m_blockSize);
    CopyFromBlocks(OffsetInterval(range.begin, end), cached, buffer, 0);
}

void FileStore::ProcessFetchedBlocks(uint64_t fileSize, uint64_t offset, uint32_t firstBlock,
                                     const BlockConstPointerVector& fetched, BasicMutableBuffer* buffer) const
{
    VELOR_PROFILE_FUNCTION();
    ConcatFetchedRange(CalculateByteRange(offset, fileSize, buffer->Size()), firstBlock, fetched, buffer);
}

void FileStore::ConcatFetchedRange(const OffsetInterval& range, uint32_t firstBlock,
                                   const BlockConstPointerVector& blocks, BasicMutableBuffer* buffer) const
{
    VELOR_PROFILE_FUNCTION();
    if (range.IsEmpty())
        return;
    const uint64_t start = std::max<uint64_t>(range.begin, uint64_t(firstBlock) * m_blockSize);
    if (start >= range.end)
        return;
    CopyFromBlocks(OffsetInterval(start, range.end), blocks, buffer, start - range.begin);
}

void FileStore::CopyFromBlocks(const OffsetInterval& range, const BlockConstPointerVector& blocks,
                               BasicMutableBuffer* buffer, uint64_t bufferOffset) const
{
    VELOR_PROFILE_FUNCTION();
    if (range.end == 0 || range.IsEmpty())
        return;
    if (bufferOffset + range.Length() > buffer->Size())
        VELOR_THROW(InvalidArgumentException("The buffer is smaller than the range read into it"),
                    bufferOffset + range.Length(), buffer->Size());
    const BlockInterval ids = ToBlockRange(range);
    char* out = buffer->MutableData() + bufferOffset;
    size_t next = 0;
    for (uint64_t id = ids.begin; id < ids.end; ++id)
    {
        const uint64_t blockStart = id * m_blockSize;
        const uint64_t partBegin = std::max(blockStart, range.begin);
        const uint64_t partEnd = std::min(blockStart + m_blockSize, range.end);
        const uint64_t length = partEnd - partBegin;
        while (next < blocks.size() && blocks[next]->id < id)
            ++next;
        uint64_t copied = 0;
        if (next < blocks.size() && blocks[next]->id == id)
        {
            const BlockStore::BlockBuffer& data = blocks[next++]->buffer;
            const uint64_t inBlock = partBegin - blockStart;
            if (data.Size() > inBlock)
            {
                copied = std::min<uint64_t>(length, data.Size() - inBlock);
                std::memcpy(out, data.Data() + inBlock, copied);
            }
        }
        // A hole or the end of a short block reads as zeros.
        std::memset(out + copied, 0, length - copied);
        out += length;
    }
}

MemRange FileStore::ProcessGetResult(const FileId&, uint64_t offset, const FileMetadataOperation& operation,
                                     BasicMutableBuffer* buffer)
{
    if (operation.fileSize <= offset)
        return MemRange(buffer->MutableData(), 0);
    const uint64_t end =
        std::min<uint64_t>(operation.fileSize,
                           buffer->Size() > operation.fileSize - offset ? operation.fileSize : offset + buffer->Size());
    return MemRange(buffer->MutableData(), end - offset);
}

// ---- writes ----------------------------------------------------------------------------------------------

PartialBoundaryBlocks FileStore::GetPartialBoundaryBlocks(const FileId& fileId, const OffsetInterval& range,
                                                          const SecureString& key, RequestOptions options)
{
    PartialBoundaryBlocks boundary;
    if (range.end == 0)
        return boundary;
    const BlockInterval blocks = ToBlockRange(range);
    if (blocks.IsEmpty())
        return boundary;
    const uint64_t size = GetFileSize(fileId, false);
    const std::vector<uint32_t> ids = GetPartialBoundaryBlockIds(range, size, blocks.begin, blocks.end - 1);
    boundary.requests = MakeInternalGetRequests(fileId, size, ids, key, options);
    return boundary;
}

std::vector<uint32_t> FileStore::GetPartialBoundaryBlockIds(const OffsetInterval& range, uint64_t fileSize,
                                                            uint32_t first, uint32_t last) const
{
    std::vector<uint32_t> ids;
    if (uint64_t(first) * m_blockSize >= fileSize)
        return ids;
    const bool firstTaken = range.begin % m_blockSize != 0;
    if (firstTaken)
        ids.push_back(first);
    if (range.end % m_blockSize != 0 && range.end < fileSize && !(firstTaken && first == last))
        ids.push_back(last);
    return ids;
}

GetRequestPtrs FileStore::MakeInternalGetRequests(const FileId& fileId, uint64_t fileSize,
                                                  const std::vector<uint32_t>& ids, const SecureString& key,
                                                  RequestOptions options) const
{
    GetRequestPtrs requests;
    for (const uint32_t id : ids)
    {
        auto request = std::make_shared<BlockStore::GetRequest>();
        request->fileId = fileId;
        request->snapshotId = BlockStore::LIVE_SNAPSHOT_ID;
        request->blocks = BlockInterval(id, id + 1);
        request->flags = BlockStore::GetRequest::INTERNAL | (options.Pin() ? BlockStore::GetRequest::PIN_BLOCKS : 0);
        request->sizeInBlocks = BlockStore::OffsetToBlockUtils::FileSizeToSizeInBlocks(fileSize, m_blockSize);
        request->cryptoKey = key;
        requests.push_back(std::move(request));
    }
    return requests;
}

PreparedPutOperation FileStore::PreparePutWithBlocksOperation(const FileId& fileId, MemRange data,
                                                              const SecureString& key, RequestOptions options,
                                                              const OffsetInterval& range, BlockVector fetched)
{
    VELOR_PROFILE_FUNCTION();
    const FileMetadata metadata = RequireMetadata(fileId);
    PreparedPutOperation prepared;
    prepared.request.blocks = PreparePutBlocks(range, std::move(fetched));
    prepared.operation = FillBlocksData(fileId, range, data, metadata, prepared.request.blocks);
    prepared.request.fileId = fileId;
    prepared.request.cryptoKey = key;
    prepared.request.flags = options.Pin() ? BlockStore::PutRequest::PIN_BLOCKS : 0;
    return prepared;
}

BlockVector FileStore::PreparePutBlocks(const OffsetInterval& range, BlockVector fetched) const
{
    VELOR_PROFILE_FUNCTION();
    const BlockInterval ids = ToBlockRange(range);
    BlockVector blocks;
    blocks.reserve(ids.Length());
    for (uint64_t id = ids.begin; id < ids.end; ++id)
    {
        auto found = std::find_if(fetched.begin(), fetched.end(),
                                  [&](const BlockStore::Block& block) { return block.id == id; });
        if (found != fetched.end())
            blocks.push_back(std::move(*found));
        else
            blocks.push_back(NewBlock(static_cast<uint32_t>(id)));
    }
    return blocks;
}

FileMetadataOperation FileStore::FillBlocksData(const FileId&, const OffsetInterval& range, MemRange data,
                                                const FileMetadata& metadata, BlockVector& blocks) const
{
    VELOR_PROFILE_FUNCTION();
    const uint64_t now = NowNanos();
    FileMetadataOperation operation =
        FileMetadataOperation::BuildUpdated(metadata.creationTime, now, range.begin, metadata.size,
                                            m_tiering->BuildData(StorageTiering::Producer::FileWrite));
    const BlockInterval ids = ToBlockRange(range);
    uint64_t consumed = 0;
    size_t index = 0;
    for (uint64_t id = ids.begin; id < ids.end && index < blocks.size(); ++id, ++index)
    {
        BlockStore::Block& block = blocks[index];
        const uint64_t blockStart = id * m_blockSize;
        const uint64_t partBegin = std::max(blockStart, range.begin);
        const uint64_t partEnd = std::min(blockStart + m_blockSize, range.end);
        const uint64_t length = partEnd - partBegin;
        block.buffer.Copy(MemRange(data.Data() + consumed, length), partBegin - blockStart, length);
        consumed += length;
        operation.blockSize = blockStart + block.buffer.Size();
        operation.fileSize = std::max(metadata.size, operation.blockSize);
        operation.updateTime += 1;
        BlockStore::SetMetadataOperation(&block, operation);
    }
    return operation;
}

PreparedPutOperation FileStore::PrepareEmptyPutOperation(const FileId& fileId, uint64_t offset, const SecureString& key,
                                                         RequestOptions options)
{
    // The new end must lie within the block id space, as any written byte must: a size past it would leave
    // a file that no read can reach.
    if (offset > 0)
        ToBlockRange(OffsetInterval(0, offset));
    FileMetadata metadata;
    const bool exists = GetMetadata(fileId, &metadata);
    const uint64_t now = NowNanos();
    const uint64_t createTime = exists ? metadata.creationTime : now;
    const uint64_t size = exists ? metadata.size : 0;
    PreparedPutOperation prepared;
    prepared.operation = FileMetadataOperation::BuildUpdated(createTime, now, offset, std::max(offset, size),
                                                             m_tiering->BuildData(StorageTiering::Producer::FileWrite));
    prepared.request = CreateSizeUpdatePutRequest(fileId, key, options, prepared.operation);
    return prepared;
}

BlockStore::PutRequest FileStore::CreateSizeUpdatePutRequest(const FileId& fileId, const SecureString& key,
                                                             RequestOptions options,
                                                             const FileMetadataOperation& operation) const
{
    BlockStore::PutRequest request;
    request.fileId = fileId;
    request.cryptoKey = key;
    request.flags = options.Pin() ? BlockStore::PutRequest::PIN_BLOCKS : 0;
    request.blocks.push_back(BlockStore::CreateMetadataOperationBlock(operation, m_allocator));
    return request;
}

FileStoreBase::PutOutcome FileStore::GetPutOutcome(bool pinRequested, bool pinned)
{
    if (!pinRequested)
        return FileStoreBase::PutOutcome::None;
    return pinned ? FileStoreBase::PutOutcome::Pinned : FileStoreBase::PutOutcome::NotPinned;
}

// ---- truncation and times --------------------------------------------------------------------------------

std::shared_ptr<BlockStore::GetRequest> FileStore::MakeGetRequestForTruncate(const FileId& fileId, uint64_t newSize,
                                                                             const SecureString& key) const
{
    if (newSize % m_blockSize == 0)
        return nullptr;
    const uint32_t id = static_cast<uint32_t>(newSize / m_blockSize);
    auto request = std::make_shared<BlockStore::GetRequest>();
    request->fileId = fileId;
    request->snapshotId = m_snapshotId;
    request->blocks = BlockInterval(id, id + 1);
    request->sizeInBlocks = BlockStore::OffsetToBlockUtils::FileSizeToSizeInBlocks(newSize, m_blockSize);
    request->cryptoKey = key;
    return request;
}

PreparedPutOperation FileStore::PrepareTruncateOperation(const FileId& fileId, uint64_t newSize, uint64_t createTime,
                                                         const SecureString& key, BlockVector fetched) const
{
    PreparedPutOperation prepared;
    prepared.operation = FileMetadataOperation::BuildUpdated(createTime, NowNanos(), newSize, newSize,
                                                             m_tiering->BuildData(StorageTiering::Producer::FileWrite));
    prepared.request.fileId = fileId;
    prepared.request.cryptoKey = key;
    prepared.request.blocks.push_back(DoPrepareTruncateBlock(prepared.operation, std::move(fetched)));
    return prepared;
}

BlockStore::Block FileStore::DoPrepareTruncateBlock(const FileMetadataOperation& operation, BlockVector fetched) const
{
    BlockStore::Block block = NewBlock(static_cast<uint32_t>(operation.fileSize / m_blockSize));
    const uint64_t rest = operation.fileSize % m_blockSize;
    if (rest != 0 && !fetched.empty())
    {
        block = std::move(fetched.front());
        block.buffer.Resize(rest);
    }
    BlockStore::SetMetadataOperation(&block, operation);
    return block;
}

PreparedPutOperation FileStore::PrepareUpdateTimeOperation(const FileId& fileId, uint64_t updateTime,
                                                           const SecureString& key)
{
    PreparedPutOperation prepared;
    prepared.operation = CreateTimeUpdateMetadataOp(fileId, updateTime);
    prepared.request.fileId = fileId;
    prepared.request.cryptoKey = key;
    prepared.request.blocks.push_back(BlockStore::CreateMetadataOperationBlock(prepared.operation, m_allocator));
    return prepared;
}

FileMetadataOperation FileStore::CreateTimeUpdateMetadataOp(const FileId& fileId, uint64_t updateTime)
{
    const FileMetadata metadata = RequireMetadata(fileId);
    FileMetadataOperation operation = FileMetadataOperation::BuildUpdated(
        metadata.creationTime, updateTime, metadata.size, metadata.size, metadata.tieringData);
    if (updateTime < operation.createTime)
        operation.createTime = updateTime;
    return operation;
}

// ---- metadata --------------------------------------------------------------------------------------------

FileMetadata FileStore::RequireMetadata(const FileId& fileId)
{
    FileMetadata metadata;
    if (!GetMetadata(fileId, &metadata))
        VELOR_THROW(InvalidKeyException("Invalid key."), fileId);
    return metadata;
}

bool FileStore::GetMetadata(const FileId& fileId, FileMetadata* out)
{
    VELOR_PROFILE_FUNCTION();
    return m_manager->GetFileMetadata(fileId, out);
}

uint64_t FileStore::GetFileSize(const FileId& fileId, bool mustExist)
{
    FileMetadata metadata;
    if (GetMetadata(fileId, &metadata))
        return metadata.size;
    if (mustExist)
        VELOR_THROW(InvalidKeyException("Invalid key."), fileId);
    return 0;
}

void FileStore::Create(const FileId& fileId)
{
    m_manager->Create(fileId);
}

void FileStore::Delete(const FileId& fileId)
{
    m_manager->Delete(fileId);
}

void FileStore::CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                                   const ObjectLayout::BasePointer& basePointer)
{
    VELOR_PROFILE_FUNCTION();
    m_manager->CreateFromMetadata(fileId, metadata, basePointer);
}

void FileStore::UpdateLocalMetadata(const FileId& fileId, const FileMetadataOperation& operation)
{
    VELOR_PROFILE_FUNCTION();
    m_manager->UpdateLocalMetadata(fileId, operation);
}

void FileStore::UpdateGlobalMetadata(const FileId& fileId, const FileMetadataOperation& operation)
{
    VELOR_PROFILE_FUNCTION();
    m_manager->UpdateGlobalMetadata(fileId, operation);
}

void FileStore::UpdateGlobalMetadataForTruncate(const FileId& fileId, FileMetadataOperation operation)
{
    VELOR_PROFILE_FUNCTION();
    operation.truncate = true;
    m_manager->UpdateGlobalMetadata(fileId, operation);
}

void FileStore::ClearLocalMetadata()
{
    VELOR_PROFILE_FUNCTION();
    m_manager->ClearLocalMetadata();
}

void FileStore::InvalidateCachedFiles(const VecINodeIds& fileIds)
{
    m_manager->InvalidateCache(fileIds);
}

bool FileStore::IsCached(const FileId& fileId)
{
    return m_manager->IsCached(fileId);
}

FsEntryState::RemoteData FileStore::GetRemoteUploadState(const FileId& fileId)
{
    const std::optional<FileNodeManagerExtended::AllMetadataRecords> records = m_manager->GetAllMetadataRecords(fileId);
    if (!records)
        return FsEntryState::No;
    uint64_t newest = records->globalMetadata.updateTime;
    bool otherNode = false;
    for (const MetadataRecord& record : records->localRecords)
    {
        newest = std::max(newest, record.metadata.updateTime);
        otherNode = otherNode || record.nodeId != m_nodeId;
    }
    if (!otherNode)
        return FsEntryState::No;
    const uint64_t now = NowNanos();
    const uint64_t elapsed = now > newest ? now - newest : 0;
    return elapsed > m_settings.stuckStateInterval ? FsEntryState::Stuck : FsEntryState::Yes;
}

} // namespace FileStore
