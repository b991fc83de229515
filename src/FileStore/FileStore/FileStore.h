#pragma once
// FileStore::FileStore: the synchronous core of the file store actor. It maps byte ranges of a file onto
// blocks of the volmark's block size B (block i holds the bytes [i*B, (i+1)*B)), prepares the requests
// of the block chain and the metadata operation every write carries in its blocks, copies returned blocks
// into the caller's buffer, and passes the per-file metadata calls to the file node manager it owns. It
// sends nothing: the actor holds the range locks and takes the prepared requests down the chain.
//
//   block ids   0 .. 0xFFFFFFFD data; 0xFFFFFFFE the metadata block (no data, an operation only); no byte
//               at or past 0xFFFFFFFE * B is read or written ("File size limit exceeded.", before any
//               request is made, also for an empty write or a growing SetEndOfFile)
//
//   read        PrepareGetRequest -> (actor: memory cache, chain) -> ProcessCachedBlocks /
//               ProcessFetchedBlocks -> ProcessGetResult (cut at the end of the file; holes read as zeros)
//   write       GetPartialBoundaryBlocks (the edge blocks whose old bytes survive) -> (actor: fetch) ->
//               PreparePutWithBlocksOperation: one block per id of the range, the k-th stamped with
//               update time now + k and the file as it stands after that block
//   empty write PrepareEmptyPutOperation: the metadata block; the file grows to the offset, never shrinks
//   truncation  MakeGetRequestForTruncate -> (actor: fetch) -> PrepareTruncateOperation: exactly one block,
//               the new last block cut at the new end (an empty block newSize / B on a block boundary)
//
// One instance serves the live volmark or one snapshot; used only from its actor's coroutines.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "BlockStore/Common/Block.h"
#include "BlockStore/Common/BlockBufferAllocator.h"
#include "BlockStore/Common/GetRequest.h"
#include "BlockStore/Common/PutRequest.h"
#include "Common/BasicTypes/Interval.h"
#include "Common/Logger/Logger.h"
#include "FileStore/FileStore/FileStoreBase.h"
#include "Metadata/FileNodeManagerExtended.h"
#include "Metadata/TieringData/Builder/TieringDataBuilder.h"

namespace FileStore
{

using OffsetInterval = Interval<uint64_t>;
using BlockInterval = Interval<uint32_t>;
using BlockVector = std::vector<BlockStore::Block>;
using BlockConstPointerVector = std::vector<const BlockStore::Block*>;
using GetRequestPtrs = std::vector<std::shared_ptr<BlockStore::GetRequest>>;

struct PreparedGetOperation
{
    // The file's record as it stood: its size in both blockSize and fileSize.
    FileMetadataOperation operation;
    // Absent when no block is to be read.
    std::shared_ptr<BlockStore::GetRequest> request;
};

struct PreparedPutOperation
{
    FileMetadataOperation operation;
    BlockStore::PutRequest request;
};

struct PartialBoundaryBlocks
{
    GetRequestPtrs requests;
};

class FileStore
{
public:
    struct Settings
    {
        // How long the newest change of a file may lie in the past before another node's pending upload of
        // it counts as stuck, in nanoseconds.
        uint64_t stuckStateInterval = 0;
    };

    static constexpr uint32_t MAX_DATA_BLOCK_ID = 0xFFFFFFFD;

    FileStore(std::unique_ptr<FileNodeManagerExtended> manager, std::shared_ptr<TieringDataBuilderBase> tiering,
              const Settings& settings, const Logger* logger, NodeId nodeId,
              BlockStore::BlockBufferAllocator* allocator, uint32_t snapshotId);
    virtual ~FileStore();

    void SetSettings(const Settings& settings) { m_settings = settings; }
    const Settings& GetSettings() const { return m_settings; }
    uint64_t GetBlockSize() const { return m_blockSize; }
    uint32_t GetSnapshotId() const { return m_snapshotId; }
    FileNodeManagerExtended& GetFileNodeManager() { return *m_manager; }

    // Block arithmetic.
    static BlockInterval ToBlockRangeChecked(const OffsetInterval& range, uint64_t blockSize);
    static void CheckBlockId(uint64_t blockId);
    BlockInterval ToBlockRange(const OffsetInterval& range) const;
    static OffsetInterval CalculateByteRange(uint64_t offset, uint64_t fileSize, uint64_t length);
    static BlockConstPointerVector ToBlockPointers(const BlockVector& blocks);

    // Reads.
    PreparedGetOperation PrepareGetRequest(const FileId& fileId, uint64_t offset, uint64_t length,
                                           const SecureString& key, RequestOptions options,
                                           const std::optional<FileMetadata>& metadata = std::nullopt);
    std::shared_ptr<BlockStore::GetRequest> CreateGetRequest(const FileId& fileId, const SecureString& key,
                                                             RequestOptions options, uint64_t fileSize,
                                                             const BlockInterval& blocks) const;
    void ProcessCachedBlocks(const BlockConstPointerVector& cached, const OffsetInterval& range,
                             BasicMutableBuffer* buffer) const;
    void ProcessFetchedBlocks(uint64_t fileSize, uint64_t offset, uint32_t firstBlock,
                              const BlockConstPointerVector& fetched, BasicMutableBuffer* buffer) const;
    void ConcatFetchedRange(const OffsetInterval& range, uint32_t firstBlock, const BlockConstPointerVector& blocks,
                            BasicMutableBuffer* buffer) const;
    // Copies the range from the blocks (ascending ids) into the buffer from `bufferOffset` on; holes and
    // short blocks read as zeros.
    void CopyFromBlocks(const OffsetInterval& range, const BlockConstPointerVector& blocks, BasicMutableBuffer* buffer,
                        uint64_t bufferOffset = 0) const;
    static MemRange ProcessGetResult(const FileId& fileId, uint64_t offset, const FileMetadataOperation& operation,
                                     BasicMutableBuffer* buffer);

    // Writes.
    PartialBoundaryBlocks GetPartialBoundaryBlocks(const FileId& fileId, const OffsetInterval& range,
                                                   const SecureString& key, RequestOptions options);
    std::vector<uint32_t> GetPartialBoundaryBlockIds(const OffsetInterval& range, uint64_t fileSize, uint32_t first,
                                                     uint32_t last) const;
    GetRequestPtrs MakeInternalGetRequests(const FileId& fileId, uint64_t fileSize, const std::vector<uint32_t>& ids,
                                           const SecureString& key, RequestOptions options) const;
    PreparedPutOperation PreparePutWithBlocksOperation(const FileId& fileId, MemRange data, const SecureString& key,
                                                       RequestOptions options, const OffsetInterval& range,
                                                       BlockVector fetched);
    BlockVector PreparePutBlocks(const OffsetInterval& range, BlockVector fetched) const;
    FileMetadataOperation FillBlocksData(const FileId& fileId, const OffsetInterval& range, MemRange data,
                                         const FileMetadata& metadata, BlockVector& blocks) const;
    PreparedPutOperation PrepareEmptyPutOperation(const FileId& fileId, uint64_t offset, const SecureString& key,
                                                  RequestOptions options);
    BlockStore::PutRequest CreateSizeUpdatePutRequest(const FileId& fileId, const SecureString& key,
                                                      RequestOptions options,
                                                      const FileMetadataOperation& operation) const;
    static FileStoreBase::PutOutcome GetPutOutcome(bool pinRequested, bool pinned);

    // Truncation and times.
    std::shared_ptr<BlockStore::GetRequest> MakeGetRequestForTruncate(const FileId& fileId, uint64_t newSize,
                                                                      const SecureString& key) const;
    PreparedPutOperation PrepareTruncateOperation(const FileId& fileId, uint64_t newSize, uint64_t createTime,
                                                  const SecureString& key, BlockVector fetched) const;
    BlockStore::Block DoPrepareTruncateBlock(const FileMetadataOperation& operation, BlockVector fetched) const;
    PreparedPutOperation PrepareUpdateTimeOperation(const FileId& fileId, uint64_t updateTime, const SecureString& key);
    FileMetadataOperation CreateTimeUpdateMetadataOp(const FileId& fileId, uint64_t updateTime);

    // Metadata, passed to the file node manager.
    bool GetMetadata(const FileId& fileId, FileMetadata* out);
    // The record's size; 0 for a file without record unless it must exist (then "Invalid key.").
    virtual uint64_t GetFileSize(const FileId& fileId, bool mustExist);
    void Create(const FileId& fileId);
    void Delete(const FileId& fileId);
    void CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                            const ObjectLayout::BasePointer& basePointer);
    void UpdateLocalMetadata(const FileId& fileId, const FileMetadataOperation& operation);
    void UpdateGlobalMetadata(const FileId& fileId, const FileMetadataOperation& operation);
    void UpdateGlobalMetadataForTruncate(const FileId& fileId, FileMetadataOperation operation);
    void ClearLocalMetadata();
    void InvalidateCachedFiles(const VecINodeIds& fileIds);
    bool IsCached(const FileId& fileId);
    FsEntryState::RemoteData GetRemoteUploadState(const FileId& fileId);

private:
    FileMetadata RequireMetadata(const FileId& fileId);
    BlockStore::Block NewBlock(uint32_t id) const;

    std::unique_ptr<FileNodeManagerExtended> m_manager;
    std::shared_ptr<TieringDataBuilderBase> m_tiering;
    Settings m_settings;
    const Logger* m_logger;
    NodeId m_nodeId;
    BlockStore::BlockBufferAllocator* m_allocator;
    uint32_t m_snapshotId;
    uint64_t m_blockSize;
};

} // namespace FileStore
