#include "MetaStore/MetaStoreCache/CacheAccessor.h"

#include "Actors/ResumableActor.h"
#include "Common/Exception/Exception.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/ScopeExit.h"
#include "MetaStore/MetaStoreCache/KeyHelper.h"

namespace
{
template <class R> std::unique_ptr<R> Empty();
template <> std::unique_ptr<StageIterator> Empty<StageIterator>()
{
    return StageIterator::CreateEmpty();
}
template <> std::unique_ptr<StageReverseIterator> Empty<StageReverseIterator>()
{
    return StageReverseIterator::CreateEmpty();
}
} // namespace

CacheAccessor::CacheAccessor(const CacheAccessorParams& params)
    : Logger(*params.logger, "Accessor"), m_registry(params.registry), m_staleRanges(params.staleRanges),
      m_cacheTimes(params.evictor), m_indexControl(params.indexControl), m_liveState(params.liveState),
      m_accessTimes(params.accessTimes)
{
    for (MetaStoreStage* stage = params.nextStage; stage; stage = stage->GetNextStage())
        if ((m_nextAccessor = dynamic_cast<StageAccessor*>(stage)))
            break;
    CachePrefetchParams prefetch;
    prefetch.logger = params.logger;
    prefetch.registry = params.registry;
    prefetch.indexControl = params.indexControl;
    prefetch.localStore = params.localStore;
    prefetch.dirtyData = params.dirtyData;
    prefetch.cacheTimes = params.evictor;
    prefetch.stageAccessor = params.stageAccessor;
    prefetch.fetchBarrier = params.fetchBarrier;
    prefetch.maxFetchSize = 2097152;
    prefetch.liveState = params.liveState;
    prefetch.frontendTimeout = 75000;
    m_prefetchManager = std::make_unique<CachePrefetchManager>(std::move(prefetch));
}

void CacheAccessor::SetSyncStoreAdapter(AwaitableSyncStoreAdapter* adapter)
{
    m_prefetchManager->SetRemoteKeyStore(adapter);
}

std::unique_ptr<StageIterator> CacheAccessor::GetNextIterator(const StageQuery& query)
{
    return m_nextAccessor->GetIterator(query);
}

std::unique_ptr<StageReverseIterator> CacheAccessor::GetNextReverseIterator(const StageQuery& query)
{
    return m_nextAccessor->GetReverseIterator(query);
}

std::unique_ptr<StageIterator> CacheAccessor::GetIterator(const StageQuery& query)
{
    VELOR_PROFILE_FUNCTION();
    return GetIteratorInternal<StageIterator>(&CacheAccessor::GetNextIterator, query);
}

std::unique_ptr<StageReverseIterator> CacheAccessor::GetReverseIterator(const StageQuery& query)
{
    VELOR_PROFILE_FUNCTION();
    return GetIteratorInternal<StageReverseIterator>(&CacheAccessor::GetNextReverseIterator, query);
}

bool CacheAccessor::IsRangeCached(const BoxedRange& range) const
{
    VELOR_PROFILE_FUNCTION();
    return m_registry->IsRangeCached(range);
}

bool CacheAccessor::IsKeyCached(const ConstBoxedKey& key) const
{
    return IsRangeCached(BoxedRange::MakeSingleton(key));
}

bool CacheAccessor::TouchRangeIfCached(const BoxedRange& range) const
{
    VELOR_PROFILE_FUNCTION();
    const CacheRegistry::CacheRange cached = m_registry->FindContainingCacheRange(range);
    const bool found = static_cast<bool>(cached.range);
    if (found && cached.type == CacheSpace::KeyHelper::RangeType::Floating &&
        CacheSpace::KeyHelper::IsKeyCacheable(cached.range.Begin()))
        m_accessTimes->Touch(cached.range);
    return found;
}

void CacheAccessor::TouchSingletonRange(const BoxedRange& range) const
{
    if (CacheSpace::KeyHelper::IsKeyCacheable(range.Begin()))
        m_accessTimes->Touch(range);
}

template <class R> std::unique_ptr<R> CacheAccessor::FetchAndRead(GetIteratorFn<R> fn, const StageQuery& query)
{
    // The range the fetch registered can be gone by the time this coroutine resumes: data that landed
    // inside an older cached range keep that range's time, which the lock of this fetch does not cover.
    // Fetch again instead of reading the hole the evictor left.
    const bool indexRange = m_indexControl && m_indexControl->IsIndexRange(query.range);
    for (int attempt = 1;; ++attempt)
    {
        if (!AwaitFetchRange(query))
            return Empty<R>();
        if (indexRange || attempt >= MAX_FETCH_ATTEMPTS || !IsLive(m_liveState) || IsRangeCached(query.range))
            return (this->*fn)(query);
        LOG_DEBUG(*this, "Fetched range evicted before it was read, fetching again: ", query.range);
    }
}

template <class R> std::unique_ptr<R> CacheAccessor::GetIteratorInternal(GetIteratorFn<R> fn, const StageQuery& query)
{
    VELOR_PROFILE_FUNCTION();
    if (m_staleRanges->IsStale(query.range))
    {
        LOG_TRACE(*this, "Refreshing stale data ", query.range);
        return FetchAndRead(fn, query);
    }
    bool hit = true;
    const std::shared_ptr<LiveState> live = m_liveState;
    ScopeExit count(
        [this, &hit, live]
        {
            if (!live || *live == 0)
                return;
            ++(hit ? m_performance.cacheHits : m_performance.cacheMisses);
        });
    if (m_indexControl && m_indexControl->IsIndexRange(query.range))
    {
        std::unique_ptr<R> local = (this->*fn)(query);
        if (local->IsValid())
            return local;
    }
    else if (query.range.IsSingleton())
    {
        std::unique_ptr<R> local = (this->*fn)(query);
        if (local->IsValid())
        {
            TouchSingletonRange(query.range);
            return local;
        }
        local.reset();
        if (TouchRangeIfCached(query.range))
            return Empty<R>();
    }
    else if (TouchRangeIfCached(query.range))
    {
        return (this->*fn)(query);
    }
    hit = false;
    LOG_TRACE(*this, "Cache miss ", query.range);
    return FetchAndRead(fn, query);
}

bool CacheAccessor::AwaitFetchRange(const StageQuery& query)
{
    VELOR_PROFILE_FUNCTION();
    const uint64_t time = m_cacheTimes->AdvanceCacheTime();
    CachePrefetchManager::ResultFuture future = m_prefetchManager->AsyncFetchRange(query, time);
    if (!future)
        return false;
    AwaitFuture(future, time);
    return true;
}

RemoteStageProcResult CacheAccessor::AwaitFuture(const CachePrefetchManager::ResultFuture& future, uint64_t cacheTime)
{
    m_cacheTimes->LockCacheTime(cacheTime);
    const std::shared_ptr<LiveState> live = m_liveState;
    CacheTimeManager* times = m_cacheTimes;
    ScopeExit unlock(
        [times, live, cacheTime]
        {
            if (live && *live == 0)
                return;
            times->UnlockCacheTime(cacheTime);
        });
    return CurrentActor()->Await(future);
}

RemoteStageProcResult CacheAccessor::InvokeRemoteProc(const ProcParams& params)
{
    VELOR_PROFILE_FUNCTION();
    const uint64_t time = m_cacheTimes->AdvanceCacheTime();
    CachePrefetchManager::ResultFuture future = m_prefetchManager->AsyncInvokeProc(params);
    if (!future)
        VELOR_THROW(StoredProcException("Stored procedure failed."));
    return AwaitFuture(future, time);
}

void CacheAccessor::EnsureRangesFetched(const std::vector<StageQuery>& queries)
{
    VELOR_PROFILE_FUNCTION();
    uint64_t locked = 0;
    const std::shared_ptr<LiveState> live = m_liveState;
    CacheTimeManager* times = m_cacheTimes;
    ScopeExit unlock(
        [times, live, &locked]
        {
            if (locked == 0 || (live && *live == 0))
                return;
            times->UnlockCacheTime(locked);
        });
    std::vector<std::shared_ptr<FutureMessage>> futures;
    for (const StageQuery& query : queries)
    {
        if (TouchRangeIfCached(query.range))
            continue;
        const uint64_t time = m_cacheTimes->AdvanceCacheTime();
        CachePrefetchManager::ResultFuture future = m_prefetchManager->AsyncFetchRange(query, time);
        if (!future)
            VELOR_THROW(AssertionFailedException("Fetching is not allowed for this query: " + query.range.ToString()));
        futures.push_back(future);
        if (locked == 0)
        {
            m_cacheTimes->LockCacheTime(time);
            locked = time;
        }
    }
    if (futures.empty())
        return;
    CurrentActor()->AwaitAll(futures.begin(), futures.end());
    for (const std::shared_ptr<FutureMessage>& future : futures)
        static_cast<Future<RemoteStageProcResult>&>(*future).Get();
}

void CacheAccessor::RefreshRange(const BoxedRange& range)
{
    AwaitFetchRange(StageQuery(range));
}

CacheAccessorPerformance CacheAccessor::GetPerformance()
{
    m_performance.prefetch = m_prefetchManager->GetPerformance();
    return m_performance;
}
