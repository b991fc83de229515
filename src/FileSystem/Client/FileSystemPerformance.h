#pragma once
// FileSystemPerformance: the performance record of one file system. The file system actor fills its
// notification and path resolver parts when asked; the synchronous front keeps the operation counters and
// latency bands and copies the actor's parts in; the REST layer publishes it. A plain value: copies
// duplicate the banded counters. Not thread-safe.
//
//   bytesRead, bytesWritten, timedOut
//   operations[10]      read, write, open, create, delete, get-info, move, lock, other, all; each group
//                       counts: count, failures, total time, outstanding
//   readLatency, writeLatency, getInfoLatency, allLatency
//                       BandedCounter<uint64_t> over LatencyBounds() (15 bands)
//   notifications       FsNotificationsPerf
//   resolver            ResolverPerformance

#include <array>
#include <cstdint>
#include <vector>

#include "FileSystem/Client/BandedCounter.h"
#include "FileSystem/Client/FsNotificationsPerf.h"
#include "FileSystem/Client/ResolverPerformance.h"

struct FileSystemPerformance
{
    enum Group : size_t
    {
        Read = 0,
        Write,
        Open,
        Create,
        Delete,
        GetInfo,
        Move,
        Lock,
        Other,
        All,
        GroupCount,
    };

    struct OperationCounters
    {
        uint64_t count = 0;
        uint64_t failures = 0;
        uint64_t totalTime = 0;
        uint64_t outstanding = 0;
    };

    // The bounds of every latency counter of the record.
    static const std::vector<uint64_t>& LatencyBounds()
    {
        static const std::vector<uint64_t> bounds{0,    5,    10,   25,    50,    100,   250,   500,
                                                  1000, 2500, 5000, 10000, 25000, 50000, 100000};
        return bounds;
    }

    uint64_t bytesRead = 0;
    uint64_t bytesWritten = 0;
    uint64_t timedOut = 0;
    std::array<OperationCounters, GroupCount> operations{};
    BandedCounter<uint64_t> readLatency{LatencyBounds()};
    BandedCounter<uint64_t> writeLatency{LatencyBounds()};
    BandedCounter<uint64_t> getInfoLatency{LatencyBounds()};
    BandedCounter<uint64_t> allLatency{LatencyBounds()};
    FsNotificationsPerf notifications;
    ResolverPerformance resolver;
};
