#pragma once
// Statistics of a metadata store stack.
//
// MetaStoreStats: the store's own counters (times are sums of steady-clock microseconds; outstanding
// flushes is a copy of the key store's count taken at each GetPerformance). MetaStorePerf: the record of
// the whole stack, assembled by MetaStore::GetPerformance from the store's counters and the records of the
// stages that keep statistics (a missing source leaves its part 0). The diagnostic REST handlers report
// the fields under the names in the comments; "totoalFetchDataKeys" is spelled as the handlers publish it,
// "syncTime" is reported only when not zero, and "totalExitAppPuts" is the sum of the three App put
// counters of the adapter.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Common/BasicTypes/Version.h"
#include "MetaStore/MetaStoreCache/MetaStoreCachePerf.h"
#include "MetaStore/MetaStoreSynchronizer/MetaStoreGCPerf.h"
#include "MetaStore/MetaStoreSynchronizer/MetaStoreSynchronizerPerf.h"

struct MetaStoreStats
{
    uint64_t getIterators = 0;            // "totalMetaStoreGetIterators"
    uint64_t getPhysicalIterators = 0;    // "totalMetaStoreGetPhysicalIterators"
    uint64_t commits = 0;                 // "totalMetaStoreCommits" (failed ones included)
    uint64_t flushes = 0;                 // "totalMetaStoreFlushes" (completed ones)
    uint64_t outstandingFlushes = 0;      // "totalMetaStoreOutstandingFlushes"
    uint64_t getIteratorTime = 0;         // "totalMetaStoreGetIteratorTime"
    uint64_t getPhysicalIteratorTime = 0; // "totalMetaStoreGetPhysicalIteratorTime"
    uint64_t commitTime = 0;              // "totalMetaStoreCommitTime"
    uint64_t flushTime = 0;               // "totalMetaStoreFlushTime"
};

// The bottom adapter's counters of written updates.
struct MetaStoreAdapterPerf
{
    uint64_t internalPuts = 0;            // "totalExitInternalPuts": puts outside App
    uint64_t internalDeletes = 0;         // "totalExitInternalDeletes"
    uint64_t appLiveKeys = 0;             // "totalExitAppLiveKeys": App puts of live values
    uint64_t appDeletedKeys = 0;          // "totalExitAppDeletedKeys": App tombstone puts with an old value
    uint64_t appNonProductiveDeletes = 0; // "totalExitAppNonProductiveDeletes": ... without one
    uint64_t appDeletes = 0;              // "totalExitAppDeletes"

    uint64_t AppPuts() const { return appLiveKeys + appDeletedKeys + appNonProductiveDeletes; }
};

// Calls and total microseconds of one stored procedure, failures included.
struct StoredProcStats
{
    uint64_t calls = 0;
    int64_t totalTime = 0;
};

struct MetaStoreProcedurePerf
{
    uint64_t calls = 0;
    int64_t totalTime = 0;
    std::unordered_map<std::string, StoredProcStats> procedures;
};

struct MetaStoreVersionPerf
{
    uint64_t first = 0;
    uint64_t second = 0;
    uint64_t third = 0;
};

struct MetaStorePerf
{
    // The cache ("totalCacheFetches" ... "totalRangesCount").
    MetaStoreCachePerf cache;
    // The synchronizer ("totalPushes" ... "totalRemoteUpdateKeys", "totoalFetchDataKeys",
    // "totalFetchDataSize", "currentFetchDataPercentage").
    MetaStoreSynchronizerPerf synchronizer;
    uint64_t cachedKeysNotifications = 0; // "totalCachedKeysNotifications"
    uint64_t allKeysNotifications = 0;    // "totalAllKeysNotifications"
    // "totalGCCollectedKeys", "totalGCProcessedKeys", "totalGCCommits", "totalBrokenSyncIndexKeys"
    MetaStoreGCPerf gc;
    MetaStoreStats store;
    MetaStoreProcedurePerf procedures;
    MetaStoreVersionPerf version;
    MetaStoreAdapterPerf adapter;
    Version syncTime; // "syncTime"
};

struct MetaStoreInfo
{
    uint64_t maxCacheSize = 0;      // "maxCacheSize"
    uint64_t currentCacheSize = 0;  // "currentCacheSize"
    uint64_t pinnedRangesCount = 0; // "pinnedRangesCount"
    uint64_t pinnedRangesLimit = 0; // "pinnedRangesLimit"
};

class MetaStoreAdapterPerformance
{
public:
    virtual ~MetaStoreAdapterPerformance() = default;
    virtual MetaStoreAdapterPerf GetPerformance() const = 0;
};

class StageProcPerformance
{
public:
    virtual ~StageProcPerformance() = default;
    virtual MetaStoreProcedurePerf GetPerformance() const = 0;
};

class MetaStoreVersionPerformance
{
public:
    virtual ~MetaStoreVersionPerformance() = default;
    virtual MetaStoreVersionPerf GetPerformance() const = 0;
};

class MetaStoreCachePerformance
{
public:
    virtual ~MetaStoreCachePerformance() = default;
    virtual MetaStoreCachePerf GetPerformance() const = 0;
};

class MetaStoreSynchronizerPerformance
{
public:
    virtual ~MetaStoreSynchronizerPerformance() = default;
    virtual MetaStoreSynchronizerPerf GetPerformance() const = 0;
};
