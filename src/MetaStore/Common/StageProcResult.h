#pragma once
// The stage-level answer of a stored procedure: its scalar result, the ranges of stored data it added (in
// the order they were added), the continuation cursor of the whole answer, and the store time (passed
// through unchanged by the stages). RemoteStageProcResult adds the flag the cache sets when applying the
// answer met conflicts. Movable, not copyable.

#include <vector>

#include "Common/Tuple/Tuple.h"
#include "MetaStore/Common/StageKeyRangeData.h"
#include "MetaStore/Common/StageStoreTime.h"

struct StageProcResult
{
    Tuple result;
    std::vector<StageKeyRangeData> data;
    Tuple cursor;
    StageStoreTime storeTime;
};

struct RemoteStageProcResult
{
    StageProcResult result;
    bool conflicts = false;
};
