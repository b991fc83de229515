#include "BlockStore/Prefetcher/PrefetcherConfig.h"

#include <cmath>

namespace BlockStore
{

const std::vector<PrefetcherType> PrefetcherConfig::ALL_PREFETCHER_TYPES = {PrefetcherType::Object,
                                                                            PrefetcherType::Directory};
const PrefetcherConfig PrefetcherConfig::DEFAULT_CONFIG{};

uint32_t PrefetcherConfig::BlocksOf(uint64_t bytes) const
{
    return static_cast<uint32_t>(std::ceil(static_cast<float>(bytes) / static_cast<float>(blockSize)));
}

} // namespace BlockStore
