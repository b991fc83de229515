#pragma once
// The application-level answer of a stored procedure: the scalar result, the data ranges in application
// keys and values (each an owned in-memory iterator that outlives the stage result it was copied from),
// the continuation cursor and the store time. RemoteMetaStoreProcResult adds the cache's conflict flag.

#include <memory>
#include <vector>

#include "Common/Tuple/Tuple.h"
#include "KeyStore/Common/TupleIterator.h"
#include "KeyStore/Common/TupleRange.h"
#include "MetaStore/Common/StageStoreTime.h"

using TupleBidirectionalIterator = BidirectionalIteratorBase<ConstTuple, ConstTuple>;

struct MetaStoreKeyRangeData
{
    TupleRange range;
    std::unique_ptr<TupleBidirectionalIterator> data;
    Tuple cursor;
};

struct MetaStoreProcResult
{
    Tuple result;
    std::vector<MetaStoreKeyRangeData> data;
    Tuple cursor;
    StageStoreTime storeTime;
};

struct RemoteMetaStoreProcResult
{
    MetaStoreProcResult result;
    bool conflicts = false;
};
