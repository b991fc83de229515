#include "BlockStore/Cache/CacheTruncateRequest.h"

#include "Actors/ResumableActor.h"
#include "BlockStore/Cache/CacheBase.h"
#include "BlockStore/Cache/UpdateRequest.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Logger/Logger.h"
#include "DevSupport/EventTracer.h"
#include "Metadata/FileMetadataOperation.h"

namespace BlockStore
{

namespace
{
struct CacheTruncateRequestTrace
{
};

constexpr uint32_t END_OF_FILE = 0xFFFFFFFFu;
} // namespace

CacheTruncateRequest::CacheTruncateRequest(CacheBase* cache, TruncateParams&& params)
    : m_cache(cache), m_fileId(params.fileId), m_lastBlock(std::move(params.lastBlock)),
      m_hasLastBlock(m_lastBlock.buffer.IsAllocated() && m_lastBlock.buffer.Size() != 0),
      m_removeFrom(m_hasLastBlock ? m_lastBlock.id + 1 : m_lastBlock.id)
{
}

void CacheTruncateRequest::AwaitExecute()
{
    NamedCallTrace<CacheTruncateRequestTrace> trace(m_cache->GetTracer(), "CacheTruncateRequest::AwaitExecute",
                                                    m_fileId.ToTupleElement(), m_lastBlock.id, m_hasLastBlock);
    if (m_lastBlock.id >= METADATA_BLOCK_ID)
        VELOR_THROW(InvalidArgumentException("A truncate names the block of the new end"), m_fileId, m_lastBlock.id);
    const ExtendedObjectId id(m_fileId);
    const BlockInterval tail(m_lastBlock.id, END_OF_FILE);
    const AwaitableBlockRangeGuard frontend = m_cache->LockFrontend(id, tail);

    // Checked before anything is dropped.
    FileMetadataOperation operation = FileMetadataOperation::BuildNew();
    if (!GetMetadataOperation(m_lastBlock, &operation))
        VELOR_THROW(InvalidArgumentException("Truncated block has no meta update"), m_fileId, m_lastBlock.id);
    Block written = m_hasLastBlock ? std::move(m_lastBlock)
                                   : CreateMetadataOperationBlock(operation, m_cache->GetBlockBufferAllocator());
    const BlockInterval page(written.id, written.id + 1);
    uint64_t reserved = m_cache->AwaitReserveWritePages(page);
    struct Reservation
    {
        CacheBase* cache;
        uint64_t& count;
        ~Reservation() { cache->ReleasePages(count); }
    } reservation{m_cache, reserved};

    // The block of the new end, with the new size, goes first and the blocks behind it after: a kill in
    // between leaves the new end recorded with blocks behind it that the new size leaves out, never the old
    // size with blocks missing behind the new end.
    WriteBlock(written, std::exchange(reserved, 0));
    {
        // Everything from the cut on but the block just written (the metadata block lies behind the cut).
        const AwaitableBlockRangeGuard backend = m_cache->LockBackend(id, tail);
        if (written.id >= m_removeFrom)
        {
            m_cache->RemovePages(id, {m_removeFrom, written.id});
            m_cache->RemovePages(id, {written.id + 1, END_OF_FILE});
        }
        else
            m_cache->RemovePages(id, {m_removeFrom, END_OF_FILE});
    }
    if (m_hasLastBlock)
        LOG_TRACE(m_cache->GetLogger(), "Cache Truncate: ", m_fileId, " written last block ", written.id);
    else
        LOG_TRACE(m_cache->GetLogger(), "Cache Truncate: ", m_fileId, " from block ", m_removeFrom);
    TruncateCacheBackend();
}

void CacheTruncateRequest::WriteBlock(const Block& block, uint64_t reservedPages)
{
    UpdateParams params;
    params.fileId = m_fileId;
    params.blocks = Range<Block>(const_cast<Block*>(&block), 1);
    params.truncating = true;
    params.pin = false;
    params.lockFrontend = false;
    params.reservedPages = reservedPages;
    UpdateRequest request(m_cache, params, {block.id, block.id + 1});
    struct Release
    {
        UpdateRequest& request;
        ~Release() { request.ReleasePages(); }
    } release{request};
    request.AwaitExecute();
}

void CacheTruncateRequest::TruncateCacheBackend()
{
    std::shared_ptr<ActorRefBase> backend = m_cache->GetBackend();
    if (!backend)
        VELOR_THROW(InvalidStateException("The cache has no stage below."));
    PutRequest request;
    request.fileId = m_fileId;
    request.blocks.emplace_back(m_removeFrom, BlockBuffer(m_cache->GetBlockBufferAllocator()));
    ResumableActor* actor = CurrentActor();
    actor->Await(actor->GetCurrentPriority(), backend, &BlockStoreBase::Truncate, &request);
}

} // namespace BlockStore
