#include "MetaStore/MetaStoreCache/MetaStoreCache.h"

#include <algorithm>

#include "Actors/ResumableActor.h"
#include "Actors/ResumableActorHostBase.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Exception/Exception.h"
#include "Common/Profile/ProfileScope.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/Common/StagePersistentIterator.h"
#include "MetaStore/MetaStore/MetaStoreActorInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreInterfaces.h"
#include "MetaStore/MetaStoreCache/KeyHelper.h"
#include "Settings/Setting.h"
#include "Settings/Settings.h"

using CacheSpace::KeyHelper;

namespace MetaStoreCacheCommon
{
bool IsWriteOnly(const ConstBoxedKey& key, const std::vector<BoxedRange>& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [&key](const BoxedRange& range) { return range.Contains(key); });
}

bool IsWriteOnlyWithLogs(const MetaStoreUpdate& update, const std::vector<BoxedRange>& ranges)
{
    if (!IsWriteOnly(update.key, ranges))
        return false;
    static const Logger logger("MetaStore");
    LOG_DEBUG(logger, "Detected write-only update for ", update);
    return true;
}

bool ShouldCacheUpdateRange(const MetaStoreUpdate& update, const std::vector<BoxedRange>& writeOnlyRanges,
                            const RangeUpdates& rangeUpdates)
{
    if (IsWriteOnlyWithLogs(update, writeOnlyRanges))
        return false;
    if (!KeyHelper::IsKeyCacheable(update.key))
        return false;
    return std::none_of(rangeUpdates.begin(), rangeUpdates.end(),
                        [&update](const RangeUpdate& range) { return range.range.Contains(update.key); });
}

RangeUpdates GetCacheRangeUpdates(const MetaStoreUpdates& updates)
{
    RangeUpdates ranges;
    for (const MetaStoreUpdate& update : updates)
        if (!update.key.IsBadValue() && update.key.GetKeySpace() == KeyPartition::CacheRange)
            ranges.push_back(RangeUpdate{update.operation, KeyHelper::GetCacheRangeFromCacheRangeKey(update.key)});
    return ranges;
}
} // namespace MetaStoreCacheCommon

MetaStoreCache::MetaStoreCache(const Logger* logger, SyncStore* localStore, std::shared_ptr<Settings> settings,
                               std::vector<BoxedRange> writeOnlyRanges)
    : MetaStoreStage(logger, "Cache", false), m_localStore(localStore), m_settings(std::move(settings)),
      m_writeOnlyRanges(std::move(writeOnlyRanges)), m_liveState(std::make_shared<LiveState>(1))
{
    if (IsEnabled(LogLevel::Debug))
        for (const BoxedRange& range : m_writeOnlyRanges)
            LOG_DEBUG(*this, "Registering write-only range: ", range);
}

MetaStoreCache::~MetaStoreCache() = default;

void MetaStoreCache::Create()
{
    MetaStoreStage::Create();
    if (GetNextStage())
    {
        m_lowerAccessor = FindBelow<StageAccessor>();
        m_lowerUpdater = FindBelow<MetaStoreUpdater>();
        m_lowerConfigObserver = FindBelow<StageConfigObserver>();
    }
    // Only a stage created on a resumable actor can wait for its fetches.
    if (ResumableActor* actor = ResumableActorHostBase::currentActor)
        m_fetchBarrier = std::make_unique<Barrier>(actor);
}

void MetaStoreCache::Open()
{
    MetaStoreStage::Open();
    m_liveState = std::make_shared<LiveState>(1);
    m_extraChecks = m_settings && m_settings->GetSetting("keyStore.ExtraChecks", false).convert<bool>();
    if (!m_componentsReady)
    {
        BuildRegistry();
        BuildEvictor();
        m_componentsReady = true;
    }
    BuildAccessor();
    RegisterWriteOnlyFilter();
}

void MetaStoreCache::BuildRegistry()
{
    m_registry = std::make_unique<CacheRegistry>(
        m_lowerAccessor, m_lowerUpdater, [this] { return m_evictor->AdvanceCacheTime(); }, this);
    m_accessTimeCache = std::make_unique<LruAccessTimeCache>(DEFAULT_ACCESS_TIME_CACHE_SIZE,
                                                             DEFAULT_ACCESS_TIME_DRAIN_PERCENTAGE, m_registry.get());
}

void MetaStoreCache::BuildEvictor()
{
    CacheEvictorParams params;
    params.logger = this;
    params.registry = m_registry.get();
    params.accessor = m_lowerAccessor;
    params.updater = m_lowerUpdater;
    params.storeSize = FindFromTop<StageStoreSize>();
    params.control = this;
    params.dirtyData = FindFromTop<MetaStoreDirtyData>();
    params.accessTimes = m_accessTimeCache.get();
    m_evictor = std::make_unique<CacheEvictor>(params);
    m_evictor->Open(FindBelow<StageIndexControl>());
    // The first flush of access times starts their periodic flush, once the evictor gives cache times.
    FlushAccessTimeCacheAndReschedule();
}

void MetaStoreCache::BuildAccessor()
{
    CacheAccessorParams params;
    params.logger = this;
    params.localStore = m_localStore;
    params.dirtyData = FindFromTop<MetaStoreDirtyData>();
    params.nextStage = GetNextStage();
    params.registry = m_registry.get();
    params.evictor = m_evictor.get();
    params.staleRanges = m_evictor.get();
    params.indexControl = FindFromTop<StageIndexControl>();
    params.liveState = m_liveState;
    params.stageAccessor = FindFromTop<StageAccessor>();
    params.settings = m_settings;
    params.fetchBarrier = m_fetchBarrier.get();
    params.accessTimes = m_accessTimeCache.get();
    m_accessor = std::make_unique<CacheAccessor>(params);
    m_accessor->SetOffline(m_offline);
    if (m_syncStoreAdapter)
        m_accessor->SetSyncStoreAdapter(m_syncStoreAdapter);
}

void MetaStoreCache::RegisterWriteOnlyFilter()
{
    auto* gc = FindFromTop<StageGCControl>();
    if (!gc || m_writeOnlyRanges.empty())
        return;
    gc->RegisterGCFilter([ranges = m_writeOnlyRanges](const ConstBoxedKey& key, const ConstBoxedValue&)
                         { return MetaStoreCacheCommon::IsWriteOnly(key, ranges); });
}

void MetaStoreCache::Close()
{
    if (m_evictor)
        m_evictor->Stop();
    if (m_registry)
        m_registry->StoreRangeStats();
    *m_liveState = 0;
    if (m_accessor)
        m_accessor->Close();
    MetaStoreStage::Close();
}

// Reads

void MetaStoreCache::CheckWriteOnly(const StageQuery& query) const
{
    if (!m_extraChecks)
        return;
    for (const BoxedRange& range : m_writeOnlyRanges)
        if (!(query.range.End() < range.Begin()) && !(query.range.Begin() > range.End()))
            VELOR_THROW(InvalidStateException("Trying to read write-only range: " + query.range.ToString()));
}

bool MetaStoreCache::ReadsBelow(const StageQuery& query) const
{
    return query.HasStageFlag(StageQuery::LOCAL_READ) || m_offline || !m_syncStoreAdapter;
}

std::unique_ptr<StageIterator> MetaStoreCache::GetIterator(const StageQuery& query)
{
    CheckWriteOnly(query);
    m_evictor->OnMetaStoreOperation();
    std::unique_ptr<StageIterator> it;
    if (!KeyHelper::IsKeyCacheable(query.range.Begin()))
    {
        it = m_lowerAccessor->GetIterator(query);
    }
    else if (ReadsBelow(query))
    {
        it = m_lowerAccessor->GetIterator(query);
        it->SetIsOffline(true);
        ++m_offlineReads;
    }
    else
    {
        it = m_accessor->GetIterator(query);
    }
    if (query.HasStageFlag(StageQuery::NO_COPY))
        return it;
    return std::make_unique<StagePersistentIterator>(it.get(), query.limit);
}

std::unique_ptr<StageReverseIterator> MetaStoreCache::GetReverseIterator(const StageQuery& query)
{
    m_evictor->OnMetaStoreOperation();
    if (m_offline || !m_syncStoreAdapter)
    {
        std::unique_ptr<StageReverseIterator> it = m_lowerAccessor->GetReverseIterator(query);
        it->SetIsOffline(true);
        return it;
    }
    return m_accessor->GetReverseIterator(query);
}

// Writes

void MetaStoreCache::PrepareUpdates(const MetaStoreUpdatesList& updates)
{
    VELOR_PROFILE_FUNCTION();
    for (MetaStoreUpdates* batch : updates)
        if (batch->GetOrigin() == MetaStoreUpdates::Local || batch->GetOrigin() == MetaStoreUpdates::ConflictResolution)
            EnsureRangesAreCached(batch);
    m_lowerUpdater->PrepareUpdates(updates);
}

void MetaStoreCache::EnsureRangesAreCached(MetaStoreUpdates* updates)
{
    VELOR_PROFILE_FUNCTION();
    const RangeUpdates ranges = MetaStoreCacheCommon::GetCacheRangeUpdates(*updates);
    if (!m_offline && m_syncStoreAdapter)
    {
        std::vector<StageQuery> queries;
        for (const MetaStoreUpdate& update : *updates)
            if (!update.IsDelete() && MetaStoreCacheCommon::ShouldCacheUpdateRange(update, m_writeOnlyRanges, ranges))
                queries.push_back(StageQuery::MakeSingleton(update.key));
        m_accessor->EnsureRangesFetched(queries);
        return;
    }
    const bool any =
        std::any_of(updates->begin(), updates->end(),
                    [&](const MetaStoreUpdate& update)
                    { return MetaStoreCacheCommon::ShouldCacheUpdateRange(update, m_writeOnlyRanges, ranges); });
    if (any)
        PutRangesForUpdates(updates);
}

void MetaStoreCache::PutRangesForUpdates(MetaStoreUpdates* updates)
{
    RangeUpdates ranges;
    for (const MetaStoreUpdate& update : *updates)
        if (KeyHelper::IsKeyCacheable(update.key))
            ranges.push_back(RangeUpdate{KeyStoreOperation::Put, BoxedRange::MakeSingleton(update.key)});
    const uint64_t time = m_evictor->AdvanceCacheTime();
    m_registry->UpdateRanges(ranges, updates, time);
}

void MetaStoreCache::CommitUpdates(const MetaStoreUpdatesList& updates)
{
    VELOR_PROFILE_FUNCTION();
    MetaStoreUpdatesList others;
    for (MetaStoreUpdates* batch : updates)
    {
        if (batch->GetOrigin() == MetaStoreUpdates::RemoteTime)
            CommitFilteredUpdates(batch);
        else
            others.push_back(batch);
    }
    if (others.empty())
        return;
    m_lowerUpdater->CommitUpdates(others);
    m_evictor->OnMetaStoreOperation();
    m_evictor->OnCommit();
}

void MetaStoreCache::CommitFilteredUpdates(MetaStoreUpdates* updates)
{
    MetaStoreUpdates cached(updates->GetOrigin());
    for (auto it = updates->begin(); it != updates->end();)
    {
        if (!KeyHelper::IsKeyCacheable(it->key) || m_accessor->IsKeyCached(it->key))
            it = updates->EraseAndInsertTo(it, &cached);
        else
            ++it;
    }
    if (cached.IsEmpty())
    {
        LOG_TRACE(*this, "No cached keys in the ", updates->GetCount(), " updates. Skipping.");
        updates->Clear();
        return;
    }
    const MetaStoreUpdatesList list{&cached};
    m_lowerUpdater->CommitUpdates(list);
    m_evictor->OnCommit();
    updates->Combine(&cached);
}

// Control faces

void MetaStoreCache::UpdateRanges(const RangeUpdates& ranges, MetaStoreUpdates* updates)
{
    const uint64_t time = m_evictor->AdvanceCacheTime();
    m_registry->UpdateRanges(ranges, updates, time);
}

void MetaStoreCache::PinRange(const RangeUpdate& range, MetaStoreUpdates* updates, MetaStorePinType type)
{
    if (type == MetaStorePinType::Hard && m_evictor->IsStarted())
        VELOR_THROW(InvalidArgumentException("Hard pin range after eviction has started"), range.range.ToString());
    if (!m_syncStoreAdapter)
        return;
    if (!m_registry->PinRange(range, updates, type))
        VELOR_THROW(PinRangeNotFoundException());
}

void MetaStoreCache::UnpinRange(const RangeUpdate& range, MetaStoreUpdates* updates)
{
    m_registry->UnpinRange(range, updates);
}

void MetaStoreCache::SetSyncStoreAdapter(AwaitableSyncStoreAdapter* adapter)
{
    m_syncStoreAdapter = adapter;
    if (auto* below = FindBelow<SyncStoreClient>())
        below->SetSyncStoreAdapter(adapter);
}

void MetaStoreCache::AwaitOutstandingFetches()
{
    if (m_fetchBarrier)
        m_fetchBarrier->Await();
}

void MetaStoreCache::FlushAccessTimeCacheAndReschedule()
{
    int64_t next = DEFAULT_ACCESS_TIME_DRAIN_FREQUENCY;
    if (DEBUG_CONDITION(DebugConditionNames::AccessTimeCacheFlushAll))
    {
        m_registry->UpdateRecentlyUsedFloatingRanges(m_accessTimeCache->DrainAll());
        next = 1;
    }
    else
    {
        m_registry->UpdateRecentlyUsedFloatingRanges(m_accessTimeCache->Drain());
    }
    // The timers are messages of the actor the stage runs on; a stage used outside one has none.
    if (ResumableActor* actor = ResumableActorHostBase::currentActor)
        actor->AsyncAfter(actor->GetCurrentPriority(), next, actor->GetSelf(),
                          &ClientMetaStoreInternal::FlushAccessTimeCacheAndReschedule);
}

MetaStoreCachePerf MetaStoreCache::GetPerformance() const
{
    MetaStoreCachePerf perf;
    // All zero before the first Open.
    if (!m_accessor || !m_evictor)
        return perf;
    const CacheAccessorPerformance accessor = m_accessor->GetPerformance();
    const PrefetchPerformance& fetch = accessor.prefetch;
    perf.fetches = fetch.totalCacheFetches;
    perf.failedFetches = fetch.totalFailedCacheFetches;
    perf.prefetches = fetch.totalCachePrefetches;
    perf.failedPrefetches = fetch.totalFailedCachePrefetches;
    perf.fetchedRanges = fetch.totalCacheFetchedRanges;
    perf.prefetchedRanges = fetch.totalCachePrefetchedRanges;
    perf.fetchedRangesTime = fetch.totalCacheFetchedRangesTime;
    perf.prefetchedRangesTime = fetch.totalCachePrefetchedRangesTime;
    perf.fetchedKeys = fetch.totalCacheFetchedKeys;
    perf.prefetchedKeys = fetch.totalCachePrefetchedKeys;
    perf.hits = accessor.cacheHits + m_offlineReads;
    const CacheEvictorPerformance evictor = m_evictor->GetPerformance();
    perf.evictedRanges = evictor.evictedRanges;
    perf.evictedKeys = evictor.evictedKeys;
    perf.evictionTime = evictor.evictionTimeMs;
    perf.staleMetaEvictions = evictor.staleMarks;
    perf.maxCacheSize = evictor.maxCacheSize;
    perf.currentCacheSize = evictor.currentSize;
    perf.pinnedRangesCount = evictor.pinnedRanges;
    perf.totalRangesCount = evictor.cachedRanges;
    // Estimate of the ranges the cache can still hold beyond the pinned ones once it fills up.
    const double fill = evictor.maxCacheSize ? double(evictor.currentSize) / double(evictor.maxCacheSize) : 0.0;
    if (fill > 0.8)
    {
        const auto estimate = static_cast<int64_t>(double(evictor.cachedRanges) * (1.0 - std::min(1.0, fill) + 0.8)) -
                              static_cast<int64_t>(evictor.pinnedRanges);
        perf.pinnedRangesLimit = estimate > 0 ? static_cast<uint64_t>(estimate) : 0;
    }
    return perf;
}

void MetaStoreCache::SetOfflineMode(bool offline)
{
    if (m_offline == offline)
        return;
    m_offline = offline;
    if (m_accessor)
        m_accessor->SetOffline(offline);
    LOG_DEBUG(*this, offline ? "Switched to offline mode." : "Switched to online mode.");
}

void MetaStoreCache::DropCache()
{
    LOG_WARNING(*this, "Dropping metastore cache...");
    m_evictor->EvictAllMetadata();
    LOG_INFO(*this, "Metastore cache dropped.");
}

void MetaStoreCache::RefreshRange(const BoxedRange& range)
{
    if (m_syncStoreAdapter)
        m_accessor->RefreshRange(range);
    if (auto* below = FindBelow<StageCacheControl>())
        below->RefreshRange(range);
}

void MetaStoreCache::RegisterRequestBuilder(const StageRequestBuilder& builder)
{
    m_accessor->RegisterRequestBuilder(builder);
}

void MetaStoreCache::RegisterCachePrefetcher(std::unique_ptr<StageCachePrefetcher> prefetcher)
{
    m_accessor->RegisterCachePrefetcher(std::move(prefetcher));
}

std::unique_ptr<StagePrefetcherContext> MetaStoreCache::GetStagePrefetcherContext()
{
    return m_accessor->GetStagePrefetcherContext();
}

void MetaStoreCache::ScheduleAfter(int64_t milliseconds)
{
    if (ResumableActor* actor = ResumableActorHostBase::currentActor)
        actor->AsyncAfter(actor->GetCurrentPriority(), milliseconds, actor->GetSelf(),
                          &MetaStoreEvictionControl::EvictMetadata);
}

void MetaStoreCache::OnAllMetadataInvalidated()
{
    if (ResumableActor* actor = ResumableActorHostBase::currentActor)
        actor->Async(actor->GetCurrentPriority(), actor->GetSelf(), &ClientMetaStoreInternal::OnAllMetadataInvalidated);
}

void MetaStoreCache::OnConfigChanged(const Config::SettingList& settings)
{
    SetConfig(settings);
    if (m_lowerConfigObserver)
        m_lowerConfigObserver->OnConfigChanged(settings);
}

void MetaStoreCache::SetConfig(const Config::SettingList& settings)
{
    auto first = [](const Config::Setting& setting) { return setting.GetValue().Get(0).GetScalar(); };
    for (const Config::Setting& setting : settings)
    {
        const std::string& name = setting.GetSettingName();
        if (name == "OfflineMode")
            SetOfflineMode(Config::GetBool(setting));
        else if (name == "CacheSize")
            m_evictor->SetMaxCacheSize(first(setting));
        else if (name == "EvictorEnabled")
            SetEvictionEnabled(Config::GetBool(setting));
        else if (name == "EvictorBatchKeys")
            m_evictor->SetEvictionBatchSize(static_cast<uint32_t>(first(setting)));
        else if (name == "NonEvictableThreshold")
            m_evictor->SetNonEvictableThreshold(static_cast<uint32_t>(first(setting)));
        else if (name == "PrefetcherBatchSize")
            m_accessor->SetPrefetcherMaxFetchSize(first(setting));
        else if (name == "PrefetcherFrontendTimeout")
            SetPrefetcherFrontendTimeout(first(setting));
    }
    m_evictor->Start();
}

void MetaStoreCache::SetPrefetcherFrontendTimeout(uint64_t milliseconds)
{
    if (milliseconds == 0)
        VELOR_THROW(InvalidArgumentException("Prefetcher frontend timeout must be greater than 0"));
    m_accessor->SetPrefetcherFrontendTimeout(static_cast<int64_t>(milliseconds));
}

RemoteStageProcResult MetaStoreCache::InvokeRemoteProc(const ProcParams& params)
{
    return m_accessor->InvokeRemoteProc(params);
}

void MetaStoreCache::DropKeys(const StageQuery& query)
{
    // Every cached range that overlaps the cleared range goes whole, before its keys: a record left behind
    // would answer later reads from the hole. Records are disjoint and ordered by their end key, so the walk
    // starts at the first record ending at or after the range's begin and stops at one beginning past its end.
    MetaStoreUpdates records(MetaStoreUpdates::Local);
    std::vector<BoxedRange> overlapping;
    for (auto it = m_lowerAccessor->GetIterator(StageQuery(KeyHelper::MakeNearestCacheRange(query.range.Begin())));
         it->IsValid(); it->MoveNext())
    {
        const BoxedRange cached = KeyHelper::GetCacheRangeFromCacheRangeKey(it->GetKey());
        if (cached.Begin() > query.range.End())
            break;
        overlapping.push_back(cached);
    }
    for (const BoxedRange& cached : overlapping)
        m_registry->DeleteRange(cached, &records);
    if (!records.IsEmpty())
    {
        const MetaStoreUpdatesList list{&records};
        m_lowerUpdater->PrepareUpdates(list);
        m_lowerUpdater->CommitUpdates(list);
    }
    if (auto* below = FindBelow<StageUpgradeProcedure>())
        below->DropKeys(query);
}
