#include "BlockStore/Prefetcher/PrefetchProductivityHelper.h"

#include <algorithm>

namespace BlockStore
{

void PrefetchProductivityHelper::UpdatePrefetchStatuses(const PrefetchRange& range, const PrefetchOutcome& outcome)
{
    for (uint32_t i = 0; i < outcome.cachedFlags.size(); ++i)
    {
        const uint32_t k = range.blocks.begin - m_firstBlock + i;
        if (k >= m_statuses.size())
            break;
        m_statuses[k] = outcome.cachedFlags[i] == 0 ? 1 : 0;
    }
    m_unproductiveBytes += outcome.fetchedBytes;
}

void PrefetchProductivityHelper::UpdatePrefetchProductivity(const GetRequest& request, const std::vector<Block>& blocks)
{
    if (!request.outcome.blockSizes.empty())
        return;
    for (uint32_t i = 0; i < blocks.size(); ++i)
    {
        const uint32_t k = request.blocks.begin + i - m_firstBlock;
        if (k >= m_statuses.size())
            break;
        if (m_statuses[k] != 1)
            continue;
        m_statuses[k] = 2;
        const uint64_t size = blocks[i].buffer.Size();
        m_unproductiveBytes -= std::min(m_unproductiveBytes, size);
        m_productiveBytes += size;
    }
}

uint64_t PrefetchProductivityHelper::GetProductivePrefetches() const
{
    return static_cast<uint64_t>(std::count(m_statuses.begin(), m_statuses.end(), uint8_t(2)));
}

uint64_t PrefetchProductivityHelper::GetUnproductivePrefetches() const
{
    return static_cast<uint64_t>(std::count(m_statuses.begin(), m_statuses.end(), uint8_t(1)));
}

PrefetchProductivity PrefetchProductivityHelper::GetProductivity() const
{
    PrefetchProductivity p;
    p.productivePrefetches = GetProductivePrefetches();
    p.productiveBytes = m_productiveBytes;
    p.unproductivePrefetches = GetUnproductivePrefetches();
    p.unproductiveBytes = m_unproductiveBytes;
    p.totalBytes = p.productiveBytes + p.unproductiveBytes;
    p.totalPrefetches = p.productivePrefetches + p.unproductivePrefetches;
    return p;
}

} // namespace BlockStore
