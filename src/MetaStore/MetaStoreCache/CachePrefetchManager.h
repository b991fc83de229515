#pragma once
// The metadata cache's only road to the hub for data it does not hold.
//
//   reader misses R ──AsyncFetchRange──► ioIndex[R]? ── yes ──► joins that fetch I/O (a new frontend)
//                                            │ no
//                                            ▼
//                          BuildFetchRequest (builders, else the range itself)
//                                            ▼
//                          RemoteRequest ──► hub ──► FetchRequestCompleted
//                                                         │ ApplyData through the store's own SyncStore
//                                                         │ (which records the range in the registry)
//                                                         │ prefetchers told of the response
//                                                         ├─ cursor and young enough: next part, same I/O
//                                                         ├─ cursor and too old: every caller times out
//                                                         └─ done: callers whose range is now cached are
//                                                            answered, most recent cache time first (only
//                                                            the first gets the data sets); others are sent
//                                                            again, or answered empty when that is impossible
//
// A fetch I/O is one request in flight with the callers waiting for it (frontends) and one ticket of the
// cache's fetch barrier, which AwaitOutstandingFetches awaits; it is registered under its first frontend's
// ranges, so a second miss of the same range joins it. Stored-procedure calls and procedures built for an
// index range are registered under no range. Client requests and procedure calls go to the hub at
// priority 5, prefetches at -5.
//
// Prefetchers see every client fetch (PostprocessRequest) and every applied response (PostprocessResponse)
// and ask, through their context, for ranges to be fetched ahead; while the cache is offline nothing is
// prefetched. Close rejects every waiting caller with OperationCancelledException "Operation cancelled"
// and every barrier waiter with ActorStoppedException.
//
// Everything runs on the coroutines of the actor hosting the cache stage, one at a time; suspension
// points are the wait in EnablePrefetching(false), the yields between the data sets of a prefetch and the
// collaborators' own awaits. No locks.

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Actors/Barrier.h"
#include "Actors/ConditionVariable.h"
#include "Actors/Query.h"
#include "Common/Logger/Logger.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/Common/SyncStore.h"
#include "MetaStore/MetaStoreCache/CacheFetchRecords.h"
#include "MetaStore/MetaStoreCache/CacheRegistry.h"
#include "MetaStore/MetaStoreCache/CacheTimeManager.h"
#include "MetaStore/MetaStoreCache/RemoteRequest.h"
#include "MetaStore/MetaStoreSynchronizer/MetaStoreDirtyData.h"

class EventTracer;

struct CachePrefetchParams
{
    const Logger* logger = nullptr;
    CacheRegistry* registry = nullptr;
    StageIndexControl* indexControl = nullptr;
    SyncStore* localStore = nullptr;
    MetaStoreDirtyData* dirtyData = nullptr;
    CacheTimeManager* cacheTimes = nullptr;
    StageAccessor* stageAccessor = nullptr;
    Barrier* fetchBarrier = nullptr;
    uint64_t maxFetchSize = 2097152;
    std::shared_ptr<LiveState> liveState;
    int64_t frontendTimeout = 75000;
};

struct PrefetchPerformance
{
    uint64_t totalCacheFetches = 0;
    uint64_t totalCacheFetchedRanges = 0;
    uint64_t totalCacheFetchedRangesTime = 0;
    uint64_t totalCacheFetchedKeys = 0;
    uint64_t totalCacheFetchTime = 0;
    uint64_t totalCachePrefetches = 0;
    uint64_t totalCachePrefetchedRanges = 0;
    uint64_t totalCachePrefetchedRangesTime = 0;
    uint64_t totalCachePrefetchedKeys = 0;
    uint64_t totalCachePrefetchTime = 0;
    uint64_t activeRequests = 0;
    uint64_t totalFailedCacheFetches = 0;
    uint64_t totalFailedCachePrefetches = 0;
};

struct BoxedRangeHash
{
    size_t operator()(const BoxedRange& range) const;
};

class CachePrefetchManager : public CachePrefetchManagerInternal, public StagePrefetcherContext, public Logger
{
public:
    using ResultFuture = std::shared_ptr<Future<RemoteStageProcResult>>;

    explicit CachePrefetchManager(CachePrefetchParams&& params);
    ~CachePrefetchManager() override;

    void SetRemoteKeyStore(AwaitableSyncStoreAdapter* remoteStore) { m_remoteStore = remoteStore; }
    // Off: waits until the fetches in flight are gone (or prefetching comes back on, or Close).
    void EnablePrefetching(bool enabled);
    bool IsPrefetchingEnabled() const { return m_prefetchingEnabled; }
    void SetMaxFetchSize(uint64_t bytes) { m_params.maxFetchSize = bytes; }
    void SetFrontendTimeout(int64_t milliseconds);
    void RegisterRequestBuilder(StageRequestBuilder builder) { m_requestBuilders.push_back(std::move(builder)); }
    void RegisterCachePrefetcher(std::unique_ptr<StageCachePrefetcher> prefetcher)
    {
        m_prefetchers.push_back(std::move(prefetcher));
    }
    std::unique_ptr<StagePrefetcherContext> GetStagePrefetcherContext();

    FetchRequest<BoxedRange> BuildFetchRequest(const std::vector<BoxedRange>& ranges) const;
    // Empty when nothing could be sent (a plain range fetch of an index range).
    ResultFuture SendClientRequest(const StageQuery& query, uint64_t cacheTime);
    ResultFuture AsyncFetchRange(const StageQuery& query, uint64_t cacheTime);
    // Empty only without a hub connection.
    ResultFuture AsyncInvokeProc(const ProcParams& params);
    void Close();

    void FetchRequestCompleted(RemoteRequest* request) override;
    void FetchRequestFailed(RemoteRequest* request, std::exception_ptr error) override;

    bool IsRangeCached(const BoxedRange& range, uint32_t flags) const override;
    std::unique_ptr<StageIterator> GetIterator(StageQuery* query) const override;
    void Prefetch(std::vector<BoxedRange>&& ranges, uint32_t flags, PrefetchContext context) override;

    const PrefetchPerformance& GetPerformance() const { return m_performance; }
    size_t GetFetchIoCount() const { return m_fetchIos.size(); }

private:
    using ResultQuery = Query<RemoteStageProcResult>;

    struct FrontendIo
    {
        std::vector<BoxedRange> ranges;
        std::unique_ptr<ResultQuery> query;
        uint64_t cacheTime = 0;
        std::chrono::steady_clock::time_point startTime;
    };

    struct FetchIo
    {
        std::vector<FrontendIo> frontendIos;
        std::unique_ptr<RemoteRequest> request;
        unsigned long long barrierTicket = 0;
    };

    using FetchIoIterator = std::list<FetchIo>::iterator;

    static std::unique_ptr<ResultQuery> MakeQuery();
    // `query` is taken only when the call returns true.
    bool SendClientRequestInternal(std::vector<BoxedRange> ranges, std::unique_ptr<ResultQuery>& query,
                                   uint64_t cacheTime);
    void AsyncSendRequest(std::unique_ptr<RemoteRequest> request, std::vector<BoxedRange> ranges,
                          std::unique_ptr<ResultQuery> query);
    void SendPrefetchRequest(FetchRequest<BoxedRange>&& request, std::vector<BoxedRange>&& ranges,
                             const PrefetchContext& context);
    Version GetLastSyncTime() const;

    FetchIoIterator FindFetchIo(const RemoteRequest* request);
    bool ApplyResponseSafe(FetchIoIterator it, RemoteRequest* request);
    void ApplyResponse(RemoteRequest* request);
    void PostprocessResponse(RemoteRequest* request);
    bool ReissueIo(FetchIoIterator it, RemoteRequest* request);
    void SendNextPartialRequest(FetchIoIterator it, RemoteRequest* request);
    void CompleteFetchIo(FetchIoIterator it, RemoteRequest* request);
    void TryCompleteFrontendIos(std::vector<FrontendIo> frontends, RemoteStageProcResult result);
    void FailIo(FetchIoIterator it, std::exception_ptr error);
    void FailTimedOutIo(FetchIoIterator it);
    std::vector<FrontendIo> RemoveFetchIo(FetchIoIterator it);
    void NotifyIdleIfDrained();

    EventTracer* m_tracer;
    std::vector<StageRequestBuilder> m_requestBuilders;
    std::vector<std::unique_ptr<StageCachePrefetcher>> m_prefetchers;
    CachePrefetchParams m_params;
    AwaitableSyncStoreAdapter* m_remoteStore = nullptr;
    std::list<FetchIo> m_fetchIos;
    std::unordered_map<BoxedRange, FetchIoIterator, BoxedRangeHash> m_ioIndex;
    PrefetchPerformance m_performance;
    bool m_prefetchingEnabled = true;
    ConditionVariable m_idleCondition;
};

// The context handed to prefetchers: forwards to the manager, which outlives it.
class PimplStagePrefetcherContext : public StagePrefetcherContext
{
public:
    explicit PimplStagePrefetcherContext(StagePrefetcherContext* manager) : m_manager(manager) {}

    bool IsRangeCached(const BoxedRange& range, uint32_t flags) const override
    {
        return m_manager->IsRangeCached(range, flags);
    }
    std::unique_ptr<StageIterator> GetIterator(StageQuery* query) const override
    {
        return m_manager->GetIterator(query);
    }
    void Prefetch(std::vector<BoxedRange>&& ranges, uint32_t flags, PrefetchContext context) override
    {
        m_manager->Prefetch(std::move(ranges), flags, context.Clone());
    }

private:
    StagePrefetcherContext* m_manager;
};
