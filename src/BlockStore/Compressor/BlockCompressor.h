#pragma once
// BlockStore::BlockCompressor: the block-chain stage (actor "Compressor") that LZ4-compresses block data on
// the way down and decompresses it on the way up, above the crypto store.
//
//   Put / Truncate:  enabled -> each block with data is compressed into a pool buffer of its size; when it
//                    got smaller the block takes it with aux "compr_scheme" (the compressor's name) and
//                    "raw_size" (the plain size); otherwise it stays plain without both keys
//   Get:             the next stage first; every block marked "compr_scheme" is decompressed (also while
//                    compression is off) and loses both keys; other aux keys stay
//
// Blocks of at least "DestageThreshold" bytes run as thread-pool tasks, at most "Concurrency" at once;
// smaller ones inline. A failed operation waits for every task it started before the error goes on.
//
// Errors (CompressionException, logged "Compress failed: " / "Decompress failed: " with the file id and
// the block ids added): "raw_size" missing, not a number or above the block size -> "Decompress failed:
// uncompressed size is missing or invalid."; below the stored size -> "... smaller than the compressed
// size."; a decompressed size other than "raw_size" -> "... uncompressed size mismatch." unless
// "IgnoreDecompressionErrors" (then "Decompress failed! The data returned is unreliable!" and the bytes
// the decompressor did not produce are zero). Every decompression error first sends the invalidation
// target a fire-and-forget Invalidate(file, [id, id + 1), true) for the failed block.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Actors/CallableActor.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/Common/StageTaskSlots.h"
#include "BlockStore/Compressor/BlockCompressorControl.h"
#include "Common/Compressor/BufferCompressor.h"
#include "ConfigManager/ConfigManagerBase.h"

namespace BlockStore
{

class BlockCompressor : public CallableActor<BlockStoreBase, BlockCompressorControl, Config::Configurable>
{
public:
    static constexpr const char* ACTOR_NAME = "Compressor";
    // (stored size, plain size) of one block.
    using Sizes = std::pair<uint64_t, uint64_t>;

    BlockCompressor(std::unique_ptr<BufferCompressor> compressor, std::shared_ptr<ActorRefBase> next,
                    std::shared_ptr<ActorRefBase> invalidationTarget, BlockBufferAllocator* allocator);
    ~BlockCompressor() override;

    // BlockStoreBase
    void Put(PutRequest* request) override;
    std::vector<Block> Get(GetRequest* request) override;
    void Truncate(TruncateRequest* request) override;
    void Delete(const FileId& fileId) override;
    void FlushAll() override;
    void Flush(const VecINodeIds& fileIds) override;

    void OnStart() override;
    void OnStop() override;

    // BlockCompressorControl
    CompressionInfo GetInfo() override;
    CompressorPerformance GetPerformance() override;

    // Config::Configurable
    void SetConfig(const Config::SettingList& settings) override;
    Config::EffectiveConfigMap GetVariableEffectiveConfig() override;
    Config::ConfigStatusList GetConfigStatus() override { return {}; }

    // The per-block work, also run on pool threads; each touches only its block, the compressor and the
    // allocator.
    static Sizes CompressBlock(const BufferCompressor& compressor, Block* block, BlockBufferAllocator* allocator);
    static Sizes DecompressBlock(const BufferCompressor& compressor, Block* block, bool ignoreErrors,
                                 BlockBufferAllocator* allocator);

private:
    using TaskFuture = std::shared_ptr<Future<Sizes>>;
    struct Task
    {
        TaskFuture future;
        Block* block;
    };

    void CompressRequest(PutRequest* request);
    void DecompressBlocks(std::vector<Block>& blocks, const FileId& fileId);
    void AwaitTasks(const std::vector<Task>& tasks) const;
    void RecordCompressed(const FileId& fileId, const Block& block, const Sizes& sizes);
    void RecordDecompressed(const FileId& fileId, const Block& block, const Sizes& sizes);

    void SetEnabled(bool enabled);
    void SetConcurrency(uint32_t n);
    void SetDestageThreshold(uint32_t n);
    void SetAccelerationFactor(uint32_t factor);
    void SetIgnoreDecompressionErrors(bool ignore);

    std::unique_ptr<BufferCompressor> m_compressor;
    std::shared_ptr<ActorRefBase> m_next;
    std::shared_ptr<ActorRefBase> m_invalidationTarget;
    BlockBufferAllocator* m_allocator;
    bool m_enabled = true;
    std::string m_compressorName;
    uint32_t m_destageThreshold = 0;
    bool m_ignoreDecompressionErrors = false;
    CompressorPerformance m_performance;
    StageTaskSlots m_slots;
};

} // namespace BlockStore
