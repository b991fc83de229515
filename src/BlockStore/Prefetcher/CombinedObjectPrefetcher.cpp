#include "BlockStore/Prefetcher/CombinedObjectPrefetcher.h"

namespace BlockStore
{

std::shared_ptr<CombinedObjectPrefetcher> CombinedObjectPrefetcher::Create(const PrefetcherConfig& config,
                                                                           const GetRequest& request)
{
    return std::make_shared<CombinedObjectPrefetcher>(config, request);
}

CombinedObjectPrefetcher::CombinedObjectPrefetcher(const PrefetcherConfig& config, const GetRequest& request)
    : m_dataPrefetcher(ObjectPrefetcher::Create(config, request, PrefetchDestination::Data)),
      m_memPrefetcher(ObjectPrefetcher::Create(config, request, PrefetchDestination::Memory))
{
}

Prefetcher::GetFinishedCallback CombinedObjectPrefetcher::OnGet(const GetRequest& request,
                                                                const IoPrefetchContext& context)
{
    GetFinishedCallback memory = m_memPrefetcher->OnGet(request, context);
    GetFinishedCallback data = m_dataPrefetcher->OnGet(request, context);
    if (!IsActive() || !data)
        return {};
    if (!memory)
        return data;
    return [memory, data](const GetRequest& finished, const std::vector<Block>& blocks)
    {
        memory(finished, blocks);
        data(finished, blocks);
    };
}

Prefetcher::PutFinishedCallback CombinedObjectPrefetcher::OnPut(const PutRequest& request)
{
    if (!IsActive())
        return {};
    PutFinishedCallback memory = m_memPrefetcher->OnPut(request);
    PutFinishedCallback data = m_dataPrefetcher->OnPut(request);
    return [memory, data](const PutRequest& put)
    {
        if (memory)
            memory(put);
        if (data)
            data(put);
    };
}

std::vector<PrefetchRange> CombinedObjectPrefetcher::GetNextPrefetchIos(uint32_t n)
{
    std::vector<PrefetchRange> ranges;
    if (!IsActive())
        return ranges;
    uint32_t blocks = 0;
    for (PrefetchRange& range : m_memPrefetcher->GetNextPrefetchIos(n))
    {
        range.overlap = m_dataPrefetcher->IsOutstanding(range);
        blocks += range.blocks.Length();
        ranges.push_back(range);
        if (blocks >= n)
            return ranges;
    }
    for (PrefetchRange& range : m_dataPrefetcher->GetNextPrefetchIos(n - blocks))
        ranges.push_back(range);
    return ranges;
}

void CombinedObjectPrefetcher::OnDelete(const FileId& fileId)
{
    if (!IsActive())
        return;
    m_memPrefetcher->OnDelete(fileId);
    m_dataPrefetcher->OnDelete(fileId);
}

void CombinedObjectPrefetcher::OnTruncate(const FileId& fileId, uint32_t blockCount)
{
    if (!IsActive())
        return;
    m_memPrefetcher->OnTruncate(fileId, blockCount);
    m_dataPrefetcher->OnTruncate(fileId, blockCount);
}

void CombinedObjectPrefetcher::OnPrefetchFinished(const PrefetchRange& range, const PrefetchOutcome& outcome)
{
    if (range.destination == PrefetchDestination::Memory)
        m_memPrefetcher->OnPrefetchFinished(range, outcome);
    else
        m_dataPrefetcher->OnPrefetchFinished(range, outcome);
}

void CombinedObjectPrefetcher::UpdateConfig(const PrefetcherRuntimeConfig& config)
{
    m_memPrefetcher->UpdateConfig(config);
    m_dataPrefetcher->UpdateConfig(config);
}

uint64_t CombinedObjectPrefetcher::GetHits(const GetRequest& request, const IoPrefetchContext& context)
{
    return m_memPrefetcher->GetHits(request, context) + m_dataPrefetcher->GetHits(request, context);
}

void CombinedObjectPrefetcher::Reset()
{
    m_memPrefetcher->Reset();
    m_dataPrefetcher->Reset();
}

} // namespace BlockStore
