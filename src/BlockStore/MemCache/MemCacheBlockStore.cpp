#include "BlockStore/MemCache/MemCacheBlockStore.h"

#include <algorithm>
#include <optional>

#include "Actors/ResumableActor.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/DataSizeFormatter.h"
#include "Common/Utils/Singleton.h"

namespace BlockStore
{

bool MemCacheBlockStore::InflightFetch::IsDropped(uint32_t block) const
{
    for (const BlockInterval& range : dropped)
        if (range.Contains(block))
            return true;
    return false;
}

// Keeps a fetch in the in-flight list while it lives.
class MemCacheBlockStore::InflightRegistration
{
public:
    InflightRegistration(std::list<InflightFetch>* list, const ExtendedObjectId& id)
        : m_list(list), m_position(list->insert(list->end(), InflightFetch{id, {}}))
    {
    }
    ~InflightRegistration() { m_list->erase(m_position); }
    const InflightFetch& Get() const { return *m_position; }

private:
    std::list<InflightFetch>* m_list;
    std::list<InflightFetch>::iterator m_position;
};

// Counts one downstream fetch of a prefetch as outstanding while it lives.
class MemCacheBlockStore::GetRequestPerfScope
{
public:
    GetRequestPerfScope(MemCachePerformance* performance, const GetRequest& request, uint64_t blockSize)
        : m_performance(performance), m_prefetch(request.HasFlag(GetRequest::PREFETCH)),
          m_fetchOnly(request.HasFlag(GetRequest::FETCH_ONLY)), m_blockSize(blockSize)
    {
        if (m_prefetch)
            ++Counter();
    }
    ~GetRequestPerfScope()
    {
        if (m_prefetch)
            --Counter();
    }

private:
    uint64_t& Counter()
    {
        return m_fetchOnly ? m_performance->outstandingPrefetchesFO : m_performance->outstandingPrefetches;
    }

    MemCachePerformance* m_performance;
    bool m_prefetch;
    bool m_fetchOnly;
    uint64_t m_blockSize;
};

MemCacheBlockStore::MemCacheBlockStore(ResumableActor* owner, std::shared_ptr<ActorRefBase> downstream,
                                       uint64_t blockSize)
    : m_owner(owner), m_downstream(std::move(downstream)), m_blockSize(blockSize), m_cache(blockSize), m_locks(owner)
{
}

MemCacheBlockStore::~MemCacheBlockStore() = default;

void MemCacheBlockStore::SetMemCachePrefetch(bool enabled)
{
    m_prefetchAllowed = enabled;
    m_prefetchToMemory = enabled;
}

void MemCacheBlockStore::ApplyConfig(const Config::SettingList& settings)
{
    for (const Config::Setting& setting : settings)
    {
        const std::string& name = setting.GetSettingName();
        if (name == "MemCacheSize")
        {
            const uint64_t size = Config::GetUint64(setting);
            if (size == m_memCacheSize)
                continue;
            m_memCacheSize = m_sizeLimit != 0 && size > m_sizeLimit ? m_sizeLimit : size;
            m_cache.Stop();
            m_cache.Start(m_memCacheSize);
            LogMemCacheStatus();
        }
        else if (name == "MemCachePrefetch")
        {
            if (m_prefetchAllowed)
                m_prefetchToMemory = Config::GetBool(setting);
        }
    }
}

void MemCacheBlockStore::SetMemCacheEnabled(bool enabled)
{
    if (enabled == m_cache.IsEnabled())
        return;
    if (enabled)
        m_cache.Start(m_memCacheSize);
    else
        m_cache.Stop();
    LogMemCacheStatus();
}

void MemCacheBlockStore::LogMemCacheStatus() const
{
    const Logger& logger = Singleton<Logging>::Instance().GetRootLogger();
    const uint32_t capacity = m_cache.Capacity();
    if (capacity != 0)
        LOG_NOTICE(logger, "Activated ", DataSizeFormatter::Format(m_memCacheSize, DataSizeFormatter::Binary),
                   " memory cache (", capacity, " pages).");
    else
        LOG_NOTICE(logger, "Memory cache disabled.");
}

void MemCacheBlockStore::OnStop()
{
    m_cache.Stop();
}

void MemCacheBlockStore::InvalidateCachedFiles(const VecINodeIds& fileIds)
{
    VELOR_PROFILE_FUNCTION();
    for (const FileId& fileId : fileIds)
        DropFile(ExtendedObjectId(fileId));
}

std::vector<Block> MemCacheBlockStore::Get(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    if (!m_prefetchToMemory && request->HasFlag(GetRequest::PREFETCH) && !request->HasFlag(GetRequest::FETCH_ONLY))
        request->SetFlag(GetRequest::FETCH_ONLY);
    return request->HasFlag(GetRequest::FETCH_ONLY) ? DoFetchOnly(request) : DoGet(request);
}

std::vector<Block> MemCacheBlockStore::DoFetchOnly(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    GetRequest copy(*request);
    FetchFromDownstream(&copy);
    FillOutcomeFromDownstreamRequest(copy, request);
    return {};
}

std::vector<Block> MemCacheBlockStore::DoGet(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    CachedResult cached = GetCached(request, false);
    std::vector<Block> result;
    result.reserve(request->blocks.Length());
    // Copies first: the pointers are valid only until the next suspension.
    for (const Block* block : cached.blocks)
        result.emplace_back(block->id, block->buffer.Clone());
    if (cached.remainingRequest)
    {
        std::vector<Block> fetched = FetchAndFillCache(cached.remainingRequest.get());
        FillOutcomeFromDownstreamRequest(*cached.remainingRequest, request);
        for (Block& block : fetched)
            result.push_back(std::move(block));
    }
    return result;
}

MemCacheBlockStore::CachedBlocks MemCacheBlockStore::GetCachedBlocks(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    CachedBlocks cached;
    cached.blocks.reserve(request->blocks.Length());
    const ExtendedObjectId id = request->GetObjectId();
    for (uint32_t index = request->blocks.begin; index < request->blocks.end; ++index)
    {
        int32_t readCount = 0;
        const Block* block = m_cache.Get(id, index, &readCount);
        if (!block)
            break;
        if (readCount == 1)
            cached.firstRead = true;
        cached.blocks.push_back(block);
    }
    return cached;
}

CachedResult MemCacheBlockStore::GetCached(GetRequest* request, bool afterLock)
{
    VELOR_PROFILE_FUNCTION();
    CachedBlocks cached = GetCachedBlocks(request);
    const uint64_t n = cached.blocks.size();
    const bool prefetch = request->HasFlag(GetRequest::PREFETCH);
    if (afterLock)
        (prefetch ? m_performance.prefHitAfterLock : m_performance.hitAfterLock) += n;
    m_performance.hitBlocks += n;
    m_performance.hitBytes += n * m_blockSize;

    CachedResult result;
    BlockInterval rest = request->blocks;
    if (n > 0)
        rest.begin = std::max(rest.begin, cached.blocks.back()->id + 1);
    if (!rest.IsEmpty())
    {
        // Copied before the outcome below changes.
        result.remainingRequest = std::make_unique<GetRequest>(*request);
        result.remainingRequest->blocks = rest;
        if (m_prefetchToMemory)
            result.remainingRequest->SetFlag(GetRequest::MEMCACHE_MISS);
    }
    FillCachedOutcome(request, cached.blocks);
    result.blocks = std::move(cached.blocks);
    result.firstRead = cached.firstRead;
    return result;
}

void MemCacheBlockStore::FillCachedOutcome(GetRequest* request, const CachedBlockList& blocks) const
{
    GetRequest::Outcome& outcome = request->outcome;
    outcome.cachedFlags.resize(blocks.size());
    outcome.blockSizes.resize(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const uint64_t size = blocks[i]->buffer.Size();
        outcome.cachedFlags[i] = 1;
        outcome.blockSizes[i] = size;
        outcome.cachedBytes += size;
    }
    outcome.cachedBlocks += blocks.size();
    request->ClearFlag(GetRequest::MEMCACHE_MISS);
}

void MemCacheBlockStore::FillOverlappingPrefetchOutcome(GetRequest* request, uint32_t count)
{
    GetRequest::Outcome& outcome = request->outcome;
    outcome.cachedFlags.assign(count, 1);
    outcome.blockSizes.assign(count, m_blockSize);
    outcome.cachedBytes += count * m_blockSize;
    m_performance.prefHitAfterLock += count;
    m_performance.hitBlocks += count;
    m_performance.hitBytes += count * m_blockSize;
}

std::vector<Block> MemCacheBlockStore::FetchAndFillCache(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    const ExtendedObjectId id = request->GetObjectId();
    const bool locked = m_locks.IsRangeLocked(id, request->blocks);
    AwaitableRangeGuard<unsigned int> guard(&m_locks, id, request->blocks);
    const bool prefetch = request->HasFlag(GetRequest::PREFETCH);

    std::vector<Block> result;
    GetRequest* toFetch = request;
    std::unique_ptr<GetRequest> remaining;
    if (locked)
    {
        if (prefetch && request->blocks.Length() == 1)
        {
            // Another fetch of this block was in flight: count it as served without looking.
            FillOverlappingPrefetchOutcome(request, 1);
            return result;
        }
        CachedResult cached = GetCached(request, true);
        if (!prefetch)
            for (const Block* block : cached.blocks)
                result.emplace_back(block->id, block->buffer.Clone());
        if (!cached.remainingRequest)
            return result;
        remaining = std::move(cached.remainingRequest);
        toFetch = remaining.get();
    }

    GetRequestPerfScope scope(&m_performance, *toFetch, m_blockSize);
    InflightRegistration inflight(&m_inflight, toFetch->GetObjectId());
    std::vector<Block> fetched = FetchFromDownstream(toFetch);
    OnGetCompleted(*toFetch, fetched.size(), locked);
    if (toFetch != request)
        FillOutcomeFromDownstreamRequest(*toFetch, request);
    if (!m_cache.IsEnabled())
    {
        // Nothing keeps the fetched blocks: a read takes them as they came, without a copy.
        if (!prefetch)
            for (Block& block : fetched)
                result.push_back(std::move(block));
        return result;
    }
    if (!prefetch)
        AppendFetchedBlocks(&result, fetched);
    FillCache(toFetch->GetObjectId(), fetched, inflight.Get());
    return result;
}

std::vector<Block> MemCacheBlockStore::FetchFromDownstream(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    return m_owner->Await(m_owner->GetCurrentPriority(), m_downstream, &BlockStoreBase::Get, request);
}

void MemCacheBlockStore::OnGetCompleted(const GetRequest& request, uint64_t blocks, bool locked)
{
    if (request.HasFlag(GetRequest::FETCH_ONLY))
        return;
    const bool prefetch = request.HasFlag(GetRequest::PREFETCH);
    if (locked)
        (prefetch ? m_performance.prefMissAfterLock : m_performance.missAfterLock) += blocks;
    if (prefetch)
    {
        m_performance.prefetchBlocks += blocks;
        m_performance.prefetchBytes += blocks * m_blockSize;
    }
    else
    {
        m_performance.missBlocks += blocks;
        m_performance.missBytes += blocks * m_blockSize;
    }
}

void MemCacheBlockStore::AppendFetchedBlocks(std::vector<Block>* result, const std::vector<Block>& fetched) const
{
    VELOR_PROFILE_FUNCTION();
    for (const Block& block : fetched)
        result->emplace_back(block.id, block.buffer.Clone());
}

void MemCacheBlockStore::FillCache(const ExtendedObjectId& id, std::vector<Block>& fetched, const InflightFetch& fetch)
{
    VELOR_PROFILE_FUNCTION();
    if (!m_cache.IsEnabled())
        return;
    for (Block& block : fetched)
    {
        if (block.buffer.IsEmpty() || fetch.IsDropped(block.id))
            continue;
        const uint32_t index = block.id;
        if (m_cache.Put(id, index, std::move(block)))
            ++m_performance.memCachePuts;
    }
}

void MemCacheBlockStore::FillOutcomeFromDownstreamRequest(const GetRequest& downstream, GetRequest* upstream)
{
    GetRequest::Outcome& up = upstream->outcome;
    const GetRequest::Outcome& down = downstream.outcome;
    up.cachedFlags.insert(up.cachedFlags.end(), down.cachedFlags.begin(), down.cachedFlags.end());
    up.fetchedBlocks += down.fetchedBlocks;
    up.fetchedBytes += down.fetchedBytes;
    up.pinned = false;
}

void MemCacheBlockStore::Put(PutRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    std::optional<Block> last;
    if (!request->blocks.empty())
        last.emplace(request->blocks.back().id, request->blocks.back().buffer.Clone());
    std::vector<uint32_t> ids;
    ids.reserve(request->blocks.size());
    for (const Block& block : request->blocks)
        ids.push_back(block.id);
    const ExtendedObjectId live(request->fileId);
    try
    {
        m_owner->Await(m_owner->GetCurrentPriority(), m_downstream, &BlockStoreBase::Put, request);
    }
    catch (...)
    {
        DropBlocks(live, ids);
        throw;
    }
    DropBlocks(live, ids);
    if (last && !last->buffer.IsEmpty())
    {
        const uint32_t index = last->id;
        if (m_cache.Put(live, index, std::move(*last)))
            ++m_performance.memCachePuts;
    }
}

void MemCacheBlockStore::Truncate(TruncateRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    if (request->blocks.empty())
        VELOR_THROW(AssertionFailedException("Empty blocks"));
    const uint32_t first = request->blocks.front().id;
    const ExtendedObjectId live(request->fileId);
    try
    {
        m_owner->Await(m_owner->GetCurrentPriority(), m_downstream, &BlockStoreBase::Truncate, request);
    }
    catch (...)
    {
        DropRange(live, BlockInterval(first, 0xFFFFFFFFu));
        throw;
    }
    DropRange(live, BlockInterval(first, 0xFFFFFFFFu));
}

void MemCacheBlockStore::Delete(const FileId& fileId)
{
    VELOR_PROFILE_FUNCTION();
    try
    {
        m_owner->Await(m_owner->GetCurrentPriority(), m_downstream, &BlockStoreBase::Delete, fileId);
    }
    catch (...)
    {
        DropFile(ExtendedObjectId(fileId));
        throw;
    }
    DropFile(ExtendedObjectId(fileId));
}

void MemCacheBlockStore::FlushAll()
{
    VELOR_PROFILE_FUNCTION();
    m_owner->Await(m_owner->GetCurrentPriority(), m_downstream, &BlockStoreBase::FlushAll);
}

void MemCacheBlockStore::Flush(const VecINodeIds& fileIds)
{
    VELOR_PROFILE_FUNCTION();
    m_owner->Await(m_owner->GetCurrentPriority(), m_downstream, &BlockStoreBase::Flush, fileIds);
}

void MemCacheBlockStore::DropBlocks(const ExtendedObjectId& id, const std::vector<uint32_t>& blocks)
{
    m_cache.InvalidateBlocks(id, blocks);
    for (InflightFetch& fetch : m_inflight)
        if (fetch.id == id)
            for (uint32_t block : blocks)
                fetch.dropped.emplace_back(block, block + 1);
}

void MemCacheBlockStore::DropRange(const ExtendedObjectId& id, const BlockInterval& range)
{
    m_cache.InvalidateRange(id, range);
    for (InflightFetch& fetch : m_inflight)
        if (fetch.id == id)
            fetch.dropped.push_back(range);
}

void MemCacheBlockStore::DropFile(const ExtendedObjectId& id)
{
    m_cache.InvalidateFile(id);
    for (InflightFetch& fetch : m_inflight)
        if (fetch.id == id)
            fetch.dropped.emplace_back(0u, 0xFFFFFFFFu);
}

} // namespace BlockStore
