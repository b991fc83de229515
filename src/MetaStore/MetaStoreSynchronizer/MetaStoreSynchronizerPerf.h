#pragma once
// The client synchronizer's counters as the metadata store reports them, with its last sync time.

#include <cstdint>

#include "Common/BasicTypes/Version.h"

struct MetaStoreSynchronizerPerf
{
    uint64_t pushes = 0;
    uint64_t pulls = 0;
    uint64_t pushTime = 0;
    uint64_t pullTime = 0;
    uint64_t pushedKeys = 0;
    uint64_t pulledKeys = 0;
    uint64_t localUpdates = 0;
    uint64_t remoteUpdates = 0;
    uint64_t localUpdateKeys = 0;
    uint64_t remoteUpdateKeys = 0;
    uint64_t fetchDataKeys = 0;
    uint64_t fetchDataSize = 0;
    uint8_t fetchDataPercentage = 0;
    Version lastSyncTime;
};
