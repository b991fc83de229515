#pragma once
// The garbage collector's counters of the client synchronizer, in its own order.

#include <cstdint>

struct MetaStoreGCPerf
{
    uint64_t collectedKeys = 0;
    uint64_t processedKeys = 0;
    uint64_t brokenSyncIndexKeys = 0;
    uint64_t commits = 0;
};
