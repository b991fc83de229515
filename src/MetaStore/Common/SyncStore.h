#pragma once
// The synchronisation face of a metadata store, served by the store (which forwards to its synchronizer
// stage), by the synchronizer stage itself and by the hub's store proxies:
//
//   FetchData(query)        the stored entries of a range, fetched against the query's version
//   ApplyData(data, time)   applies fetched data as remote data (origin RemoteData: the data replace the
//                           stored content of their range)
//   InvokeStageProc(params) runs a stored procedure of the store and answers in stored form
//
// Stored entries are boxed (BoxedKey, BoxedValue); UnboxedTupleBidirectionalIteratorAdapter turns them
// back into application keys and values.

#include <cstdint>
#include <memory>

#include "Common/BasicTypes/Version.h"
#include "MetaStore/Common/StageKeyRangeData.h"
#include "MetaStore/Common/StageProcResult.h"
#include "MetaStore/Common/StageQuery.h"
#include "MetaStore/Common/StageStoreTime.h"
#include "MetaStore/MetaStore/ProcParams.h"

// A range fetch: a stage query, the version against which the data are fetched (it bounds the deletions
// that travel) and a trace id (0 unless set).
class FetchQuery : public StageQuery
{
public:
    explicit FetchQuery(const StageQuery& query, const Version& fetchVersion = Version())
        : StageQuery(query), version(fetchVersion)
    {
    }
    // An application query boxed into the App partition.
    explicit FetchQuery(const KeyRangeQuery& query) : StageQuery(query) {}

    Version version;
    uint64_t traceId = 0;
};

struct FetchResult
{
    StageStoreTime time;
    std::unique_ptr<StageKeyRangeData> data;
};

struct ApplyDataResult
{
    StageStoreTime time;
    // True when applying the data met conflicts.
    bool conflicts = false;
};

class SyncStore
{
public:
    virtual ~SyncStore() = default;
    virtual FetchResult FetchData(const FetchQuery& query) = 0;
    virtual ApplyDataResult ApplyData(StageKeyRangeData* data, const StageStoreTime& time) = 0;
    virtual StageProcResult InvokeStageProc(const ProcParams& params) = 0;
};
