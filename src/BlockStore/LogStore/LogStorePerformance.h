#pragma once
// BlockStore::LogStorePerformance: the log store's counters, all zero at start and never reset (times in
// microseconds). The first six are the layout statistics the layout helpers add to; the last three are
// set when the record is read (write operations scheduled, active, completed and waiting).
//
// LogStoreControl: the face that reads them. IOStatsControl: the stored IO statistics of the volmark
// (GetIOStats flushes this node's counts first and sums the records of all nodes) and the periodic flush
// the log store sends itself every 5000 ms.

#include <cstdint>

#include "BlockStore/Common/IOStats.h"
#include "BlockStore/LogStore/Helpers/ManagerContext.h"

namespace BlockStore
{

struct LogStorePerformance : Layout::LayoutStats
{
    uint64_t totalBytesRead = 0;
    uint64_t totalReads = 0;
    uint64_t totalReadTime = 0;
    uint64_t totalBytesWritten = 0;
    uint64_t totalWrites = 0;
    uint64_t totalWriteTime = 0;
    uint64_t totalDeletes = 0;
    uint64_t totalDeleteTime = 0;
    uint64_t totalWriteActiveTime = 0;
    uint64_t totalWritePendingCompletionTime = 0;
    uint64_t scheduledWrites = 0;
    uint64_t activeWrites = 0;
    uint64_t pendingCompletionWrites = 0;
};

class LogStoreControl
{
public:
    virtual ~LogStoreControl() = default;
    virtual LogStorePerformance GetLogStorePerformance() = 0;
    virtual void FlushIoStats() = 0;
};

class IOStatsControl
{
public:
    virtual ~IOStatsControl() = default;
    virtual IOStats GetIOStats() = 0;
    virtual void PeriodicIOStatsFlush() = 0;
};

} // namespace BlockStore
