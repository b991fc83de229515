#pragma once
// The read path of the metadata cache stage. For a forward or reverse read of cacheable keys while the
// cache is online and has a hub adapter:
//
//   stale range (during a stale drop)   fetch it again, then read locally (neither hit nor miss)
//   index range                         read locally; with data a hit, without a miss
//   single key                          read locally; found: a hit (the key's read is remembered); absent
//                                       but inside a cached range: a hit, empty; else a miss
//   range                               inside one cached range: a hit (that range's read is remembered)
//   miss                                fetch through the prefetch manager, then read locally
//
// A fetch takes a new cache time and locks it while the reader waits, so the evictor keeps what the
// fetch registers until the reader has read it. A fetched range that is nevertheless gone when the
// reader resumes (it was recorded inside an older range and evicted meanwhile) is fetched again, up to
// MAX_FETCH_ATTEMPTS times, before the reader reads what is there.
//
// Local writes first fetch the ranges of the keys they change (EnsureRangesFetched: all sent, then
// awaited together, one lock for all). Stored-procedure calls for the hub go through here too.
//
// Close cancels every waiting fetch: its reader fails with "Operation cancelled". Once the cache stage
// closed (LiveState 0) a finishing read neither counts nor unlocks. Runs on the coroutines of the actor
// hosting the cache stage; no locks.

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logger.h"
#include "MetaStore/Common/MetaStoreStage.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/Common/StageInterfaces.h"
#include "MetaStore/Common/SyncStore.h"
#include "MetaStore/MetaStoreCache/AccessTimeCache.h"
#include "MetaStore/MetaStoreCache/CacheEvictor.h"
#include "MetaStore/MetaStoreCache/CachePrefetchManager.h"
#include "MetaStore/MetaStoreCache/CacheRegistry.h"

class Settings;

VELOR_DECLARE_EXCEPTION(StoredProcException, std::runtime_error);

struct CacheAccessorParams
{
    const Logger* logger = nullptr;
    SyncStore* localStore = nullptr;
    MetaStoreDirtyData* dirtyData = nullptr;
    MetaStoreStage* nextStage = nullptr;
    CacheRegistry* registry = nullptr;
    CacheEvictor* evictor = nullptr;
    StaleCachedRanges* staleRanges = nullptr;
    StageIndexControl* indexControl = nullptr;
    std::shared_ptr<LiveState> liveState;
    StageAccessor* stageAccessor = nullptr;
    std::shared_ptr<Settings> settings;
    Barrier* fetchBarrier = nullptr;
    AccessTimeCache* accessTimes = nullptr;
};

struct CacheAccessorPerformance
{
    PrefetchPerformance prefetch;
    uint64_t cacheHits = 0;
    uint64_t cacheMisses = 0;
};

class CacheAccessor : public StageAccessor, public RemoteStageStoredProc, public SyncStoreClient, public Logger
{
public:
    static constexpr int MAX_FETCH_ATTEMPTS = 3;

    explicit CacheAccessor(const CacheAccessorParams& params);

    std::unique_ptr<StageIterator> GetIterator(const StageQuery& query) override;
    std::unique_ptr<StageReverseIterator> GetReverseIterator(const StageQuery& query) override;
    RemoteStageProcResult InvokeRemoteProc(const ProcParams& params) override;
    void SetSyncStoreAdapter(AwaitableSyncStoreAdapter* adapter) override;

    void SetOffline(bool offline) { m_prefetchManager->EnablePrefetching(!offline); }
    bool IsRangeCached(const BoxedRange& range) const;
    bool IsKeyCached(const ConstBoxedKey& key) const;
    bool TouchRangeIfCached(const BoxedRange& range) const;
    void TouchSingletonRange(const BoxedRange& range) const;
    bool AwaitFetchRange(const StageQuery& query);
    RemoteStageProcResult AwaitFuture(const CachePrefetchManager::ResultFuture& future, uint64_t cacheTime);
    void EnsureRangesFetched(const std::vector<StageQuery>& queries);
    void RefreshRange(const BoxedRange& range);

    CacheAccessorPerformance GetPerformance();
    void SetPrefetcherMaxFetchSize(uint64_t bytes) { m_prefetchManager->SetMaxFetchSize(bytes); }
    void SetPrefetcherFrontendTimeout(int64_t milliseconds) { m_prefetchManager->SetFrontendTimeout(milliseconds); }
    void RegisterRequestBuilder(StageRequestBuilder builder)
    {
        m_prefetchManager->RegisterRequestBuilder(std::move(builder));
    }
    void RegisterCachePrefetcher(std::unique_ptr<StageCachePrefetcher> prefetcher)
    {
        m_prefetchManager->RegisterCachePrefetcher(std::move(prefetcher));
    }
    std::unique_ptr<StagePrefetcherContext> GetStagePrefetcherContext()
    {
        return m_prefetchManager->GetStagePrefetcherContext();
    }
    CachePrefetchManager& GetPrefetchManager() { return *m_prefetchManager; }
    void Close() { m_prefetchManager->Close(); }

private:
    template <class R> using GetIteratorFn = std::unique_ptr<R> (CacheAccessor::*)(const StageQuery&);

    std::unique_ptr<StageIterator> GetNextIterator(const StageQuery& query);
    std::unique_ptr<StageReverseIterator> GetNextReverseIterator(const StageQuery& query);
    template <class R> std::unique_ptr<R> GetIteratorInternal(GetIteratorFn<R> fn, const StageQuery& query);
    template <class R> std::unique_ptr<R> FetchAndRead(GetIteratorFn<R> fn, const StageQuery& query);

    CacheRegistry* m_registry;
    StaleCachedRanges* m_staleRanges;
    CacheTimeManager* m_cacheTimes;
    StageAccessor* m_nextAccessor = nullptr;
    std::unique_ptr<CachePrefetchManager> m_prefetchManager;
    StageIndexControl* m_indexControl;
    CacheAccessorPerformance m_performance;
    std::shared_ptr<LiveState> m_liveState;
    AccessTimeCache* m_accessTimes;
};
