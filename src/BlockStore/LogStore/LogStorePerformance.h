#pragma once
// BlockStore::LogStorePerformance: the log store's counters, all zero at start and never reset (times in
// microseconds). The first six are the layout statistics the layout helpers add to; the last three are
// set when the record is read (write operations scheduled, active, completed and waiting).
//
// LogStoreControl: the face that reads them.

#include <cstdint>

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

} // namespace BlockStore
