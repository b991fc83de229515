#include "BlockStore/Compressor/BlockCompressor.h"

#include <charconv>
#include <cstring>

#include "BlockStore/Common/StageErrors.h"
#include "BlockStore/Common/StageSettings.h"
#include "BlockStore/Compressor/CompressionException.h"
#include "BlockStore/Compressor/CompressorSettings.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/Singleton.h"
#include "ConfigManager/ConfigManager.h"

namespace BlockStore
{
namespace
{
const Logger& ProcessLogger()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}

void DropCompressionKeys(AuxData* aux)
{
    aux->erase(AuxKeys::COMPR_SCHEME);
    aux->erase(AuxKeys::RAW_SIZE);
}

// "raw_size" as an unsigned decimal number; false when missing, empty or not entirely digits.
bool ParseRawSize(const AuxData& aux, uint64_t* value)
{
    const auto found = aux.find(AuxKeys::RAW_SIZE);
    if (found == aux.end() || found->second.empty())
        return false;
    const std::string& text = found->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return error == std::errc() && end == text.data() + text.size();
}
} // namespace

BlockCompressor::BlockCompressor(std::unique_ptr<BufferCompressor> compressor, std::shared_ptr<ActorRefBase> next,
                                 std::shared_ptr<ActorRefBase> invalidationTarget, BlockBufferAllocator* allocator)
    : m_compressor(std::move(compressor)), m_next(std::move(next)), m_invalidationTarget(std::move(invalidationTarget)),
      m_allocator(allocator), m_slots(this)
{
}

BlockCompressor::~BlockCompressor() = default;

void BlockCompressor::OnStart()
{
    SetConfig(LoadStageSettings(GetHost()->GetName(), Config::GetCompressorSettings()));
}

void BlockCompressor::OnStop()
{
    m_slots.AwaitIdle();
    CallableActorBase::OnStop();
}

void BlockCompressor::Put(PutRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    CompressRequest(request);
    Await(GetCurrentPriority(), m_next, &BlockStoreBase::Put, request);
}

void BlockCompressor::Truncate(TruncateRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    CompressRequest(request);
    Await(GetCurrentPriority(), m_next, &BlockStoreBase::Truncate, request);
}

std::vector<Block> BlockCompressor::Get(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    std::vector<Block> blocks = Await(GetCurrentPriority(), m_next, &BlockStoreBase::Get, request);
    try
    {
        DecompressBlocks(blocks, request->fileId);
    }
    catch (CompressionException& e)
    {
        AddExceptionDetails(e, request->fileId, request->blocks.begin, request->blocks.end);
        LOG_ERROR(GetLogger(), "Decompress failed: ", ExceptionText(e));
        throw;
    }
    return blocks;
}

void BlockCompressor::Delete(const FileId& fileId)
{
    VELOR_PROFILE_FUNCTION();
    Await(GetCurrentPriority(), m_next, &BlockStoreBase::Delete, fileId);
}

void BlockCompressor::FlushAll()
{
    VELOR_PROFILE_FUNCTION();
    Await(GetCurrentPriority(), m_next, &BlockStoreBase::FlushAll);
}

void BlockCompressor::Flush(const VecINodeIds& fileIds)
{
    VELOR_PROFILE_FUNCTION();
    Await(GetCurrentPriority(), m_next, &BlockStoreBase::Flush, fileIds);
}

void BlockCompressor::CompressRequest(PutRequest* request)
{
    if (!m_enabled)
        return;
    std::vector<Task> tasks;
    try
    {
        for (Block& block : request->blocks)
        {
            if (block.buffer.Size() >= m_destageThreshold)
            {
                m_slots.AwaitSlot();
                ++m_performance.concurrentCompresses;
                Block* target = &block;
                tasks.push_back(
                    Task{m_slots.Launch([this, target] { return CompressBlock(*m_compressor, target, m_allocator); }),
                         target});
            }
            else if (!block.buffer.IsEmpty())
            {
                ++m_performance.concurrentCompresses;
                Sizes sizes;
                try
                {
                    sizes = CompressBlock(*m_compressor, &block, m_allocator);
                }
                catch (...)
                {
                    --m_performance.concurrentCompresses;
                    throw;
                }
                RecordCompressed(request->fileId, block, sizes);
            }
        }
        AwaitTasks(tasks);
        while (!tasks.empty())
        {
            Task task = std::move(tasks.front());
            tasks.erase(tasks.begin());
            Sizes sizes;
            try
            {
                sizes = task.future->Get();
            }
            catch (...)
            {
                --m_performance.concurrentCompresses;
                throw;
            }
            RecordCompressed(request->fileId, *task.block, sizes);
        }
    }
    catch (CompressionException& e)
    {
        AwaitTasks(tasks);
        m_performance.concurrentCompresses -= static_cast<uint32_t>(tasks.size());
        AddExceptionDetails(e, request->fileId, request->blocks.front().id, request->blocks.back().id);
        LOG_ERROR(GetLogger(), "Compress failed: ", ExceptionText(e));
        throw;
    }
    catch (...)
    {
        AwaitTasks(tasks);
        m_performance.concurrentCompresses -= static_cast<uint32_t>(tasks.size());
        throw;
    }
}

void BlockCompressor::DecompressBlocks(std::vector<Block>& blocks, const FileId& fileId)
{
    uint32_t failedId = INVALID_BLOCK_ID;
    std::vector<Task> tasks;
    const bool ignore = m_ignoreDecompressionErrors;
    try
    {
        for (Block& block : blocks)
        {
            if (block.buffer.Size() >= m_destageThreshold)
            {
                m_slots.AwaitSlot();
                ++m_performance.concurrentDecompresses;
                Block* target = &block;
                tasks.push_back(
                    Task{m_slots.Launch([this, target, ignore]
                                        { return DecompressBlock(*m_compressor, target, ignore, m_allocator); }),
                         target});
            }
            else if (!block.buffer.IsEmpty())
            {
                ++m_performance.concurrentDecompresses;
                failedId = block.id;
                Sizes sizes;
                try
                {
                    sizes = DecompressBlock(*m_compressor, &block, ignore, m_allocator);
                }
                catch (...)
                {
                    --m_performance.concurrentDecompresses;
                    throw;
                }
                RecordDecompressed(fileId, block, sizes);
            }
        }
        AwaitTasks(tasks);
        while (!tasks.empty())
        {
            Task task = std::move(tasks.front());
            tasks.erase(tasks.begin());
            failedId = task.block->id;
            Sizes sizes;
            try
            {
                sizes = task.future->Get();
            }
            catch (...)
            {
                --m_performance.concurrentDecompresses;
                throw;
            }
            RecordDecompressed(fileId, *task.block, sizes);
        }
    }
    catch (const CompressionException&)
    {
        if (m_invalidationTarget && failedId != INVALID_BLOCK_ID)
            Async(GetCurrentPriority(), m_invalidationTarget, &BlockStoreInvalidate::Invalidate, fileId,
                  BlockInterval(failedId, failedId + 1), true);
        AwaitTasks(tasks);
        m_performance.concurrentDecompresses -= static_cast<uint32_t>(tasks.size());
        throw;
    }
    catch (...)
    {
        AwaitTasks(tasks);
        m_performance.concurrentDecompresses -= static_cast<uint32_t>(tasks.size());
        throw;
    }
}

void BlockCompressor::AwaitTasks(const std::vector<Task>& tasks) const
{
    std::vector<std::shared_ptr<FutureMessage>> futures;
    futures.reserve(tasks.size());
    for (const Task& task : tasks)
        futures.push_back(task.future);
    AwaitAll(futures.begin(), futures.end());
}

void BlockCompressor::RecordCompressed(const FileId& fileId, const Block& block, const Sizes& sizes)
{
    if (sizes.first != sizes.second)
    {
        m_performance.totalCompressedBytesWritten += sizes.first;
        m_performance.totalUncompressedBytesWritten += sizes.second;
        LOG_TRACE(GetLogger(), "Compressed: ", fileId, ", ", block.id, ", ", sizes.first, ", ", sizes.second);
    }
    --m_performance.concurrentCompresses;
}

void BlockCompressor::RecordDecompressed(const FileId& fileId, const Block& block, const Sizes& sizes)
{
    if (sizes.first != sizes.second)
    {
        m_performance.totalCompressedBytesRead += sizes.first;
        m_performance.totalUncompressedBytesRead += sizes.second;
        LOG_TRACE(GetLogger(), "Decompressed: ", fileId, ", ", block.id, ", ", sizes.first, ", ", sizes.second);
    }
    --m_performance.concurrentDecompresses;
}

BlockCompressor::Sizes BlockCompressor::CompressBlock(const BufferCompressor& compressor, Block* block,
                                                      BlockBufferAllocator* allocator)
{
    const uint64_t plain = block->buffer.Size();
    BlockBuffer output(static_cast<size_t>(plain), allocator);
    const uint64_t compressed = compressor.Compress(block->buffer, output, 0).Size();
    AuxData aux = block->GetAuxData();
    if (compressed != 0 && compressed != plain)
    {
        if (compressed > plain)
        {
            DropCompressionKeys(&aux);
            block->SetAuxData(aux);
            VELOR_THROW(CompressionException("Compress failed: Uncompressed size is smaller than the compressed size"),
                        plain, compressed);
        }
        aux[AuxKeys::COMPR_SCHEME] = compressor.GetName();
        aux[AuxKeys::RAW_SIZE] = std::to_string(plain);
        output.SetBufferSize(static_cast<size_t>(compressed));
        block->buffer = std::move(output);
        block->SetAuxData(aux);
        return {compressed, plain};
    }
    // Not smaller: the block keeps its plain data; the output buffer goes back to the pool.
    DropCompressionKeys(&aux);
    block->SetAuxData(aux);
    return {plain, plain};
}

BlockCompressor::Sizes BlockCompressor::DecompressBlock(const BufferCompressor& compressor, Block* block,
                                                        bool ignoreErrors, BlockBufferAllocator* allocator)
{
    AuxData aux = block->GetAuxData();
    const uint64_t stored = block->buffer.Size();
    if (aux.count(AuxKeys::COMPR_SCHEME) == 0)
        return {stored, stored};
    uint64_t plain = 0;
    // A size beyond the block size cannot be a block of this chain: the stored form is damaged.
    if (!ParseRawSize(aux, &plain) || plain > allocator->GetBlockSize())
        VELOR_THROW(CompressionException("Decompress failed: uncompressed size is missing or invalid."));
    if (plain == stored)
        return {stored, stored};
    if (plain < stored)
        VELOR_THROW(CompressionException("Decompress failed: uncompressed size is smaller than the compressed size."),
                    plain, stored);
    BlockBuffer output(static_cast<size_t>(plain), allocator);
    const uint64_t produced = compressor.Decompress(block->buffer, output, 0).Size();
    if (produced != plain)
    {
        if (!ignoreErrors)
            VELOR_THROW(CompressionException("Decompress failed: uncompressed size mismatch."));
        LOG_ERROR(ProcessLogger(), "Decompress failed! The data returned is unreliable!");
        // What the decompressor did not produce must not be what the pool buffer held before.
        std::memset(output.MutableData() + produced, 0, static_cast<size_t>(plain - produced));
    }
    block->buffer = std::move(output);
    DropCompressionKeys(&aux);
    block->SetAuxData(aux);
    return {stored, plain};
}

CompressionInfo BlockCompressor::GetInfo()
{
    m_compressorName = m_compressor->GetName();
    return CompressionInfo{m_enabled, m_compressorName, m_slots.GetConcurrency(), m_destageThreshold,
                           m_ignoreDecompressionErrors};
}

CompressorPerformance BlockCompressor::GetPerformance()
{
    m_performance.totalCompressedBytes =
        m_performance.totalCompressedBytesRead + m_performance.totalCompressedBytesWritten;
    m_performance.totalUncompressedBytes =
        m_performance.totalUncompressedBytesRead + m_performance.totalUncompressedBytesWritten;
    return m_performance;
}

void BlockCompressor::SetConfig(const Config::SettingList& settings)
{
    for (const Config::Setting& setting : settings)
    {
        const std::string& name = setting.GetSettingName();
        if (name == "Enabled")
            SetEnabled(Config::GetBool(setting));
        else if (name == "Concurrency")
            SetConcurrency(Config::GetUint32(setting));
        else if (name == "DestageThreshold")
            SetDestageThreshold(Config::GetUint32(setting));
        else if (name == "Lz4Acceleration")
            SetAccelerationFactor(Config::GetUint32(setting));
        else if (name == "IgnoreDecompressionErrors")
            SetIgnoreDecompressionErrors(Config::GetBool(setting));
    }
}

Config::EffectiveConfigMap BlockCompressor::GetVariableEffectiveConfig()
{
    Config::EffectiveConfigMap map;
    Config::ConfigManager::AddEffectiveConfig(&map, Config::COMPRESSOR_TARGET, "Concurrency",
                                              TupleElement(m_slots.GetConcurrency()), std::string("auto"));
    return map;
}

void BlockCompressor::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    LOG_NOTICE(GetLogger(), enabled ? "Compression enabled." : "Compression disabled.");
}

void BlockCompressor::SetConcurrency(uint32_t n)
{
    if (m_slots.SetConcurrency(n))
        LOG_NOTICE(GetLogger(), "Concurrency set to ", m_slots.GetConcurrency());
}

void BlockCompressor::SetDestageThreshold(uint32_t n)
{
    if (n == m_destageThreshold)
        return;
    m_destageThreshold = n;
    LOG_NOTICE(GetLogger(), "Destage threshold set to ", n);
}

void BlockCompressor::SetAccelerationFactor(uint32_t factor)
{
    if (static_cast<int32_t>(factor) == m_compressor->GetAccelerationFactor())
        return;
    // Tasks read the factor on other threads: change it while none runs.
    m_slots.RunExclusive([&] { m_compressor->SetAccelerationFactor(static_cast<int32_t>(factor)); });
    LOG_NOTICE(GetLogger(), "LZ4 acceleration factor set to ", factor);
}

void BlockCompressor::SetIgnoreDecompressionErrors(bool ignore)
{
    if (ignore == m_ignoreDecompressionErrors)
        return;
    m_ignoreDecompressionErrors = ignore;
    if (ignore)
        LOG_WARNING(GetLogger(), "Velor client configured to ignore decompression errors!");
    else
        LOG_WARNING(GetLogger(), "Velor client configured to fail on decompression errors (default behavior)!");
}

} // namespace BlockStore
