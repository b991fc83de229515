#include "BlockStore/Prefetcher/ObjectPrefetcher.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Common/Profile/ProfileScope.h"

namespace BlockStore
{

PrefetchStream::PrefetchStream(ObjectPrefetcher* owner, BlockInterval blocks, double sequentiality, uint16_t steps,
                               uint32_t offset)
    : m_owner(owner), m_lastRequestedBlock(blocks.end == 0 ? 0 : blocks.end - 1), m_nextPrefetchBlock(blocks.end),
      m_blockRange(blocks.begin, blocks.end + offset), m_sequentiality(sequentiality), m_sequentialitySteps(steps),
      m_offset(offset), m_productivity(blocks.begin, blocks.end - blocks.begin)
{
}

void PrefetchStream::OnGet(BlockInterval io)
{
    const uint32_t reach = m_offset + io.end;
    if (reach > m_blockRange.end)
    {
        m_blockRange.end = reach;
        m_productivity.Resize(reach - m_blockRange.begin);
    }
    if (reach > m_nextPrefetchBlock)
        m_nextPrefetchBlock = reach;
    ++m_getCount;
    CalculateSequentiality(io);
    m_lastRequestedBlock = io.end == 0 ? 0 : io.end - 1;
    if (reach < m_blockRange.end)
        LOG_TRACE(m_owner->GetPrefetcherLogger(), "stream(", static_cast<const void*>(this), ") | skipPrefetch(",
                  m_owner->GetObjectId().fileId, ", [", io.begin, ", ", io.end, ")");
}

void PrefetchStream::CalculateSequentiality(BlockInterval io)
{
    if (m_getCount >= 2)
        m_sequentiality = std::min(1.0, m_sequentiality + 1.0 / m_sequentialitySteps);
    LOG_TRACE(m_owner->GetPrefetcherLogger(), "stream(", static_cast<const void*>(this), ") | seq(",
              m_owner->GetObjectId().fileId, ") = ", m_sequentiality, ", io(", io.begin, ", ", io.end, "), ",
              "blockRange(", m_blockRange.begin, ", ", m_blockRange.end, "), ", "lastRequestedBlock(",
              m_lastRequestedBlock, ")");
}

BlockInterval PrefetchStream::GetNextPrefetchRange(uint32_t n) const
{
    const uint32_t prefetchLimit = m_owner->GetPrefetchLimit(m_lastRequestedBlock, m_sequentiality);
    const uint32_t limit = std::min(prefetchLimit + 1, m_nextPrefetchBlock + n);
    const BlockInterval range =
        m_nextPrefetchBlock < limit ? BlockInterval(m_nextPrefetchBlock, limit) : BlockInterval(0, 0);
    LOG_TRACE(m_owner->GetPrefetcherLogger(), "stream(", static_cast<const void*>(this), ") | GetNextPrefetchRange | ",
              "nextPrefetchBlock=", m_nextPrefetchBlock, ", prefetchLimit=", prefetchLimit, ", limit=", limit,
              ", prefetch=", "(", range.begin, ", ", range.end, ")");
    return range;
}

void PrefetchStream::OnPrefetchIssued(BlockInterval blocks)
{
    m_nextPrefetchBlock = std::max(m_nextPrefetchBlock, blocks.end);
    if (m_nextPrefetchBlock > m_blockRange.end)
    {
        m_blockRange.end = m_nextPrefetchBlock;
        m_productivity.Resize(blocks.end - m_blockRange.begin);
    }
}

uint32_t PrefetchStream::GetHits(const GetRequest& request) const
{
    const uint32_t upper = std::min(request.blocks.end, m_nextPrefetchBlock - 1);
    const uint32_t lower = std::max(request.blocks.begin, m_offset + m_lastRequestedBlock);
    const int64_t hits = int64_t(upper) - int64_t(lower);
    return hits > 0 ? static_cast<uint32_t>(hits) : 0;
}

std::shared_ptr<ObjectPrefetcher> ObjectPrefetcher::Create(const PrefetcherConfig& config, const GetRequest& request,
                                                           PrefetchDestination destination)
{
    return std::make_shared<ObjectPrefetcher>(config, request, destination);
}

ObjectPrefetcher::ObjectPrefetcher(const PrefetcherConfig& config, const GetRequest& request,
                                   PrefetchDestination destination)
    : Logger(destination == PrefetchDestination::Memory ? "MemObjectPrefetcher" : "DataObjectPrefetcher"),
      m_config(config), m_destination(destination), m_objectId(request.GetObjectId()),
      m_lastBlock(request.sizeInBlocks != 0 ? request.sizeInBlocks - 1 : NO_LAST_BLOCK),
      m_maxPrefetchBlockHorizon(config.BlocksOf(
          destination == PrefetchDestination::Memory ? config.memPrefetchHorizon : config.dataPrefetchHorizon)),
      m_blockSize(config.blockSize)
{
    std::ostringstream name;
    name << "ObjectPrefetcher(" << m_objectId << ")";
    m_name = name.str();
    const bool memory = destination == PrefetchDestination::Memory;
    const uint32_t offset = memory ? 0 : config.BlocksOf(config.memPrefetchHorizon);
    m_stream = std::make_unique<PrefetchStream>(
        this, request.blocks, 0.0, memory ? config.memSequentialitySteps : config.dataSequentialitySteps, offset);
    LOG_TRACE(GetPrefetcherLogger(), "maxPrefetchBlockHorizon=", m_maxPrefetchBlockHorizon, ", offset=", offset);
}

Prefetcher::GetFinishedCallback ObjectPrefetcher::OnGet(const GetRequest& request, const IoPrefetchContext&)
{
    VELOR_PROFILE_FUNCTION();
    if (!IsThisObject(request.fileId, request.snapshotId))
        return {};
    if (request.sizeInBlocks != 0)
        m_lastBlock = request.sizeInBlocks - 1;
    const BlockInterval& window = m_stream->GetBlockRange();
    if (request.blocks.begin < window.begin || request.blocks.begin > window.end)
        return {};
    ++m_getsInFlight;
    m_stream->OnGet(request.blocks);
    const uint32_t start = m_stream->GetBlockRange().begin;
    const BlockInterval prefetched =
        start > m_prefetchedLimit ? BlockInterval() : BlockInterval(start, m_prefetchedLimit);
    if (m_destination == PrefetchDestination::Memory && request.HasFlag(GetRequest::MEMCACHE_MISS) &&
        HandlePageMiss(request, prefetched))
        return {};
    std::shared_ptr<ObjectPrefetcher> self = shared_from_this();
    return [self, prefetched](const GetRequest& finished, const std::vector<Block>& blocks)
    { self->OnGetFinished(finished, blocks, prefetched); };
}

void ObjectPrefetcher::OnGetFinished(const GetRequest& request, const std::vector<Block>& blocks,
                                     const BlockInterval& prefetched)
{
    if (!IsThisObject(request.fileId, request.snapshotId))
        return;
    if (m_getsInFlight > 0)
        --m_getsInFlight;
    if (m_destination == PrefetchDestination::Data && request.outcome.fetchedBlocks != 0)
        HandlePageMiss(request, prefetched);
    m_stream->UpdatePrefetchProductivity(request, blocks);
    if (!blocks.empty())
        m_lastBlock = std::max(m_lastBlock, blocks.back().id + 1);
}

bool ObjectPrefetcher::HandlePageMiss(const GetRequest& request, const BlockInterval& prefetched)
{
    if (!IsThisObject(request.fileId, request.snapshotId) || prefetched.IsEmpty())
        return false;
    if (!request.blocks.Overlaps(prefetched))
        return false;
    const auto inFlight = m_outstandingBlocks.lower_bound(request.blocks.begin);
    if (inFlight != m_outstandingBlocks.end() && *inFlight < request.blocks.end)
        return false;
    LOG_DEBUG(GetPrefetcherLogger(), "Detected ", request.HasFlag(GetRequest::MEMCACHE_MISS) ? "memcache " : "",
              "page miss within the prefetched interval, objectId(", m_objectId.fileId, "), prefetched(",
              prefetched.begin, ", ", prefetched.end, "), requested(", request.blocks.begin, ", ", request.blocks.end,
              "). Resetting object prefetcher stream...");
    Reset();
    return true;
}

void ObjectPrefetcher::Reset()
{
    m_active = false;
    m_retired += m_stream->GetProductivity();
    m_stream = std::make_unique<PrefetchStream>(this, BlockInterval(0, 0), 0.0, m_config.dataSequentialitySteps, 0);
    m_lastBlock = NO_LAST_BLOCK;
    m_prefetchedLimit = 0;
}

uint32_t ObjectPrefetcher::GetPrefetchLimit(uint32_t lastRequestedBlock, double sequentiality) const
{
    uint32_t horizon = m_maxPrefetchBlockHorizon;
    if (m_destination == PrefetchDestination::Data && m_getsInFlight == 0 && m_config.dataHorizonFactor != 0)
        horizon = static_cast<uint32_t>(
            std::ceil(static_cast<float>(horizon) / static_cast<float>(m_config.dataHorizonFactor)));
    const uint32_t ahead = static_cast<uint32_t>(std::trunc(double(horizon) * sequentiality));
    return std::min(static_cast<uint32_t>(lastRequestedBlock + ahead), m_lastBlock);
}

std::vector<PrefetchRange> ObjectPrefetcher::GetNextPrefetchIos(uint32_t n)
{
    VELOR_PROFILE_FUNCTION();
    std::vector<PrefetchRange> ranges;
    const BlockInterval range = m_stream->GetNextPrefetchRange(n);
    if (range.IsEmpty())
        return ranges;
    ranges.push_back(PrefetchRange{m_objectId, range, m_destination, false});
    m_stream->OnPrefetchIssued(range);
    for (uint32_t block = range.begin; block < range.end; ++block)
        m_outstandingBlocks.insert(block);
    return ranges;
}

void ObjectPrefetcher::OnPrefetchFinished(const PrefetchRange& range, const PrefetchOutcome& outcome)
{
    VELOR_PROFILE_FUNCTION();
    m_prefetchedLimit = std::max(m_prefetchedLimit, range.blocks.end);
    for (uint32_t block = range.blocks.begin; block < range.blocks.end; ++block)
        m_outstandingBlocks.erase(block);
    if (outcome.cachedBlocks + outcome.fetchedBlocks != 0)
        m_stream->UpdatePrefetchStatuses(range, outcome);
}

uint64_t ObjectPrefetcher::GetHits(const GetRequest& request, const IoPrefetchContext&)
{
    if (!IsThisObject(request.fileId, request.snapshotId))
        return 0;
    return m_stream->GetHits(request);
}

PrefetchProductivity ObjectPrefetcher::GetProductivity()
{
    PrefetchProductivity productivity = m_retired;
    productivity += m_stream->GetProductivity();
    return productivity;
}

Prefetcher::PutFinishedCallback ObjectPrefetcher::OnPut(const PutRequest& request)
{
    if (!IsThisLiveFile(request.fileId))
        return {};
    std::shared_ptr<ObjectPrefetcher> self = shared_from_this();
    return [self](const PutRequest& put)
    {
        // A metadata-only put carries no data block.
        if (!put.blocks.empty() && put.blocks.back().id != METADATA_BLOCK_ID)
            self->m_lastBlock = std::max(self->m_lastBlock, put.blocks.back().id + 1);
    };
}

void ObjectPrefetcher::OnDelete(const FileId& fileId)
{
    if (IsThisLiveFile(fileId))
        m_lastBlock = 0;
}

void ObjectPrefetcher::OnTruncate(const FileId& fileId, uint32_t blockCount)
{
    if (IsThisLiveFile(fileId))
        m_lastBlock = blockCount;
}

void ObjectPrefetcher::UpdateConfig(const PrefetcherRuntimeConfig& config)
{
    if (m_destination == PrefetchDestination::Memory)
        return;
    m_config.dataPrefetchHorizon = config.prefetchHorizon;
    m_maxPrefetchBlockHorizon = m_config.BlocksOf(config.prefetchHorizon);
    LOG_DEBUG(GetPrefetcherLogger(), "Updated config maxPrefetchBlockHorizon=", config.prefetchHorizon);
}

bool ObjectPrefetcher::IsOutstanding(const PrefetchRange& range) const
{
    if (!IsThisObject(range.objectId.fileId, range.objectId.snapshotId))
        return false;
    for (uint32_t block = range.blocks.begin; block < range.blocks.end; ++block)
        if (m_outstandingBlocks.count(block) == 0)
            return false;
    return true;
}

} // namespace BlockStore
