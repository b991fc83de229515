#pragma once
// BlockStore::IOStats: the object store IO statistics of a volmark, summed over all its nodes.
//
// Types (u8), the statistic a counter holds; 4, 5 and 6 have no name and are stored and summed like the
// others, though nothing increments them:
//   0 PutBytes  1 PutRequests  2 GetBytes  3 GetRequests  7 HttpGetBytes  8 HttpGetRequests
//   9 CacheGetRequests  10 CacheGetBytes  11 CacheHits  12 CacheMisses
//   13 HttpCacheGetRequests  14 HttpCacheGetBytes  15 HttpCacheHits  16 HttpCacheMisses
// Sub-type File (0): the HTTP gets of external HTTP files; only the HTTP types 7, 8, 13-16 carry it.
//
// The record is 23 sums: one per type without sub-type in the order 0, 1, 4, 5, 6, 3, 2, 9, 10, 11, 12,
// 8, 7, 13, 14, 15, 16, then the File sums of 8, 7, 13, 14, 15, 16.
//
// GetStat is the statistic of one or more object reads: reads served directly by the store, their bytes,
// reads served through the remote cache, their bytes, and of those the cache hits and the misses.

#include <array>
#include <cstdint>
#include <optional>

namespace BlockStore
{

struct IOStats
{
    enum class Type : uint8_t
    {
        PutBytes = 0,
        PutRequests = 1,
        GetBytes = 2,
        GetRequests = 3,
        HttpGetBytes = 7,
        HttpGetRequests = 8,
        CacheGetRequests = 9,
        CacheGetBytes = 10,
        CacheHits = 11,
        CacheMisses = 12,
        HttpCacheGetRequests = 13,
        HttpCacheGetBytes = 14,
        HttpCacheHits = 15,
        HttpCacheMisses = 16,
    };
    static constexpr uint8_t MAX_TYPE = 16;

    enum class SubType : uint8_t
    {
        File = 0,
    };

    struct GetStat
    {
        uint64_t directRequests = 0;
        uint64_t directBytes = 0;
        uint64_t remoteCacheRequests = 0;
        uint64_t remoteCacheBytes = 0;
        uint64_t remoteCacheHits = 0;
        uint64_t remoteCacheMisses = 0;

        bool operator==(const GetStat&) const = default;
    };

    // The position of a sum in `sums`; -1 for a type (or type and sub-type) the record has no sum for.
    static int IndexOf(uint8_t type, std::optional<SubType> subType)
    {
        static constexpr int plain[MAX_TYPE + 1] = {0, 1, 6, 5, 2, 3, 4, 12, 11, 7, 8, 9, 10, 13, 14, 15, 16};
        static constexpr int file[MAX_TYPE + 1] = {-1, -1, -1, -1, -1, -1, -1, 18, 17, -1, -1, -1, -1, 19, 20, 21, 22};
        if (type > MAX_TYPE)
            return -1;
        return subType ? file[type] : plain[type];
    }
    uint64_t Get(Type type, std::optional<SubType> subType = std::nullopt) const
    {
        int index = IndexOf(static_cast<uint8_t>(type), subType);
        return index < 0 ? 0 : sums[static_cast<size_t>(index)];
    }

    std::array<uint64_t, 23> sums{};

    bool operator==(const IOStats&) const = default;
};

} // namespace BlockStore
