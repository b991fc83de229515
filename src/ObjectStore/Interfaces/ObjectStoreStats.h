#pragma once
// The statistics the scheduler reports (ObjectStoreSchedulerBase::GetPerformance, GetInfo).
//
//   OperationStats          one operation kind: attempts in progress, operations accepted and not yet
//                           finished, successes, failures, cancellations, accumulated latency
//                           (microseconds) and latency samples (milliseconds) by band
//   ObjectStorePerformance  GET, PUT, DELETE and LIST records, bytes got and put, entries listed
//   ObjectStoreInfo         whether the store is judged accessible, the current and maximum request
//                           limits of both directions, the latency alert levels
//
// Band bounds of every latency counter (milliseconds): 0, 5, 10, 25, 50, 100, 250, 500, 1000, 2500,
// 5000, 10000, 25000, 50000, 100000. Plain values; a copy duplicates every counter.

#include <cstdint>
#include <vector>

#include "Common/Utils/BandedCounter.h"

inline const std::vector<unsigned long long>& GetLatencyBandBounds()
{
    static const std::vector<unsigned long long> bounds{0,    5,    10,   25,    50,    100,   250,   500,
                                                        1000, 2500, 5000, 10000, 25000, 50000, 100000};
    return bounds;
}

struct OperationStats
{
    uint64_t active = 0;
    uint64_t scheduled = 0;
    uint64_t requests = 0;
    uint64_t failed = 0;
    uint64_t canceled = 0;
    uint64_t totalTime = 0;
    BandedCounter<unsigned long long> latencies{GetLatencyBandBounds()};
};

struct ObjectStorePerformance
{
    OperationStats getObject;
    OperationStats putObject;
    OperationStats deleteObject;
    OperationStats listObjects;
    uint64_t totalGetBytes = 0;
    uint64_t totalPutBytes = 0;
    uint64_t totalListEntries = 0;
};

struct ObjectStoreInfo
{
    bool accessible = false;
    uint32_t getRequestsLimit = 0;
    uint32_t putRequestsLimit = 0;
    uint32_t getMaxRequests = 0;
    uint32_t putMaxRequests = 0;
    uint8_t getLatencyLevel = 0;
    uint8_t putLatencyLevel = 0;
};
