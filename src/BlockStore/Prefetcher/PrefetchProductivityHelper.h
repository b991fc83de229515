#pragma once
// BlockStore::PrefetchProductivityHelper: a per-block ledger of prefetched blocks and their use.
//
//   statuses[k] for block firstBlock + k:  0 not prefetched, 1 prefetched and not read (unproductive),
//                                          2 prefetched and read (productive)
//
// A prefetch outcome marks the fetched blocks (cached flag 0) with 1 and the blocks that were cached
// already with 0; its fetched bytes count as unproductive. A client get whose blocks came from below the
// memory cache (no blockSizes in its outcome) turns 1 into 2 for the returned blocks, moving their bytes
// from unproductive (floored at 0) to productive.

#include <cstdint>
#include <vector>

#include "BlockStore/Common/Block.h"
#include "BlockStore/Prefetcher/PrefetcherTypes.h"

namespace BlockStore
{

class PrefetchProductivityHelper
{
public:
    PrefetchProductivityHelper(uint32_t firstBlock, uint32_t length) : m_firstBlock(firstBlock), m_statuses(length) {}

    void Resize(uint32_t length) { m_statuses.resize(length); }
    void UpdatePrefetchStatuses(const PrefetchRange& range, const PrefetchOutcome& outcome);
    void UpdatePrefetchProductivity(const GetRequest& request, const std::vector<Block>& blocks);

    uint64_t GetProductivePrefetches() const;
    uint64_t GetProductiveBytes() const { return m_productiveBytes; }
    uint64_t GetUnproductivePrefetches() const;
    uint64_t GetUnproductiveBytes() const { return m_unproductiveBytes; }
    // The four counts with their totals.
    PrefetchProductivity GetProductivity() const;

    uint32_t GetFirstBlock() const { return m_firstBlock; }
    const std::vector<uint8_t>& GetStatuses() const { return m_statuses; }

private:
    uint32_t m_firstBlock;
    uint64_t m_productiveBytes = 0;
    uint64_t m_unproductiveBytes = 0;
    std::vector<uint8_t> m_statuses;
};

} // namespace BlockStore
