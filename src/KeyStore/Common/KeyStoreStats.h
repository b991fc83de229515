#pragma once
// The statistics record every engine returns from GetStats: a plain value. An engine leaves the counters
// it does not keep at 0 and the optional sections it does not fill empty.

#include <cstdint>
#include <optional>

struct LmdbStats
{
    uint64_t depth = 0;
    uint64_t branchPages = 0;
    uint64_t leafPages = 0;
    uint64_t overflowPages = 0;
    uint64_t entries = 0;
    uint64_t mapSize = 0;
    int32_t expansions = 0;
    uint32_t pageSize = 0;
};

struct WiredTigerStats
{
    uint64_t depth = 0;
    uint64_t branchPages = 0;
    uint64_t leafPages = 0;
    uint64_t overflowPages = 0;
    uint64_t branchPageSize = 0;
    uint64_t leafPageSize = 0;
    uint64_t overflowPageSize = 0;
    uint64_t entries = 0;
    uint64_t fileSize = 0;
    uint64_t cacheSizeInUse = 0;
    uint64_t cacheSizeMax = 0;
};

struct KeyStoreStats
{
    uint64_t aborts = 0;
    uint64_t commits = 0;
    uint64_t deletes = 0;
    uint64_t finds = 0;
    uint64_t getIterators = 0;
    uint64_t puts = 0;
    uint64_t totalCommitTime = 0;      // whole microseconds
    uint64_t totalGetIteratorTime = 0; // whole microseconds
    uint16_t readTransactions = 0;
    uint64_t openSnapshots = 0;
    uint64_t outstandingFlushes = 0;
    std::optional<LmdbStats> lmdbStats;
    std::optional<WiredTigerStats> wiredTigerStats;

    // Adds the first eight counters (aborts ... totalGetIteratorTime) of `other`.
    void AddCounters(const KeyStoreStats& other)
    {
        aborts += other.aborts;
        commits += other.commits;
        deletes += other.deletes;
        finds += other.finds;
        getIterators += other.getIterators;
        puts += other.puts;
        totalCommitTime += other.totalCommitTime;
        totalGetIteratorTime += other.totalGetIteratorTime;
    }
};
