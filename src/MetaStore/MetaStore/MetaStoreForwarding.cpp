// The operations of MetaStore that reach one stage of the stack (the topmost that serves the role), with
// the conversions between application and stored terms, and the statistics.

#include <chrono>

#include "Actors/ResumableActor.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Profile/ProfileScope.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreCommon.h"
#include "MetaStore/MetaStore/MetaStoreProcHost.h"
#include "MetaStore/MetaStore/UnboxedTupleIteratorAdapter.h"

namespace
{
constexpr const char* NOT_IMPLEMENTED = "This operation is not implemented.";

// A user generator of a view, seen as a stage generator: its entries are live App entries without times.
class StageKvGeneratorAdaptor : public StageKvGenerator
{
public:
    explicit StageKvGeneratorAdaptor(std::unique_ptr<MetaStoreKvGenerator> generator)
        : m_generator(std::move(generator))
    {
    }
    BoxedKeyValue GenerateNext(bool first) override
    {
        const KeyValue next = m_generator->GenerateNext(first);
        return BoxedKeyValue::FromUnboxed(KeyPartition::App, next.key, next.value, nullptr);
    }
    uint32_t GetSnapshotId() const override { return StageIteratorCommon::NO_SNAPSHOT; }

private:
    std::unique_ptr<MetaStoreKvGenerator> m_generator;
};

// A user prefetcher, told only of requests and responses of the App partition.
class BoxingWrappedPrefetcher : public StageCachePrefetcher
{
public:
    explicit BoxingWrappedPrefetcher(std::unique_ptr<CachePrefetcher> prefetcher) : m_prefetcher(std::move(prefetcher))
    {
    }

    void PostprocessRequest(const StageQuery& query) override
    {
        if (query.range.Begin().GetKeySpace() != KeyPartition::App)
            return;
        KeyRangeQuery unboxed(query.range.MakeUnboxed(), query.snapshot, query.limit);
        m_prefetcher->PostprocessRequest(unboxed);
    }

    void PostprocessResponse(PrefetchContext context, uint32_t count,
                             const std::vector<StageKeyRangeData>& data) override
    {
        std::vector<MetaStoreKeyRangeData> unboxed;
        for (const StageKeyRangeData& range : data)
        {
            if (range.GetDataRange().Begin().GetKeySpace() != KeyPartition::App)
                continue;
            MetaStoreKeyRangeData entry;
            entry.range = range.GetDataRange().MakeUnboxed();
            auto iterator = std::make_unique<UnboxedTupleBidirectionalIteratorAdapter>(range.GetData());
            if (range.GetData())
                iterator->MoveFirst();
            entry.data = std::move(iterator);
            unboxed.push_back(std::move(entry));
        }
        m_prefetcher->PostprocessResponse(context.Clone(), count, unboxed);
    }

private:
    std::unique_ptr<CachePrefetcher> m_prefetcher;
};
} // namespace

// What a user prefetcher asks of the cache, converted to the stored terms of the cache stage's context.
class MetaStore::CachePrefetcherContextImpl : public CachePrefetcherContext
{
public:
    explicit CachePrefetcherContextImpl(std::unique_ptr<StagePrefetcherContext> stage) : m_stage(std::move(stage)) {}

    bool IsRangeCached(const TupleRange& range, uint32_t flags) const override
    {
        return m_stage->IsRangeCached(BoxedRange::MakeAppRange(range), flags);
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        StageQuery stageQuery(query);
        return std::make_unique<UnboxedTupleIteratorAdapter>(m_stage->GetIterator(&stageQuery));
    }
    void Prefetch(std::vector<TupleRange>&& ranges, uint32_t flags, PrefetchContext context) override
    {
        std::vector<BoxedRange> boxed;
        boxed.reserve(ranges.size());
        for (const TupleRange& range : ranges)
            boxed.push_back(BoxedRange::MakeAppRange(range));
        m_stage->Prefetch(std::move(boxed), flags, context.Clone());
    }

private:
    std::unique_ptr<StagePrefetcherContext> m_stage;
};

std::unique_ptr<CachePrefetcherContext> MetaStore::MakePrefetcherContext(std::unique_ptr<StagePrefetcherContext> stage)
{
    return std::make_unique<CachePrefetcherContextImpl>(std::move(stage));
}

template <class Role> Role& MetaStore::RequireRole() const
{
    Role* role = FindRole<Role>();
    if (!role)
        VELOR_THROW(NotImplementedException(NOT_IMPLEMENTED));
    return *role;
}

// ---- registrations

void MetaStore::SetUp(const MetaStoreSetupParams& params)
{
    if (&params.indexBuilders != &m_indexBuilders)
        m_indexBuilders = params.indexBuilders;
    if (&params.gcFilters != &m_gcFilters)
        m_gcFilters = params.gcFilters;
    for (const MetaStoreIndexBuilder& builder : m_indexBuilders)
        RegisterIndex(builder);
    for (const MetaStoreGCFilter& filter : m_gcFilters)
        RegisterGCFilter(filter);
    if (auto* setup = FindRole<MetaStoreSetupControl>())
        setup->SetUp(params);
}

void MetaStore::RegisterIndex(const MetaStoreIndexBuilder& builder)
{
    RequireRole<StageIndexControl>().RegisterIndex(MetaStoreCommon::CreateStageIndexBuilder(builder));
}

void MetaStore::RegisterGCFilter(const MetaStoreGCFilter& filter)
{
    RequireRole<StageGCControl>().RegisterGCFilter(
        [filter](const ConstBoxedKey& key, const ConstBoxedValue& value)
        { return key.GetKeySpace() == KeyPartition::App && filter(key, value); });
}

void MetaStore::RegisterView(const TupleRange& range, const MetaStoreKvGeneratorFactory& factory)
{
    RequireRole<StageViewControl>().RegisterView(
        BoxedRange::MakeAppRange(range),
        [factory](TupleKeyStore* store, const BoxedRange& boxed) -> std::unique_ptr<StageKvGenerator>
        { return std::make_unique<StageKvGeneratorAdaptor>(factory(store, boxed.MakeUnboxed())); });
}

uint32_t MetaStore::RegisterResolutionStrategy(const ConflictKeyFilter& filter, std::shared_ptr<ActorRefBase> actor)
{
    return RequireRole<ConflictResolvable>().RegisterResolutionStrategy(filter, std::move(actor));
}

void MetaStore::DeregisterResolutionStrategy(uint32_t id)
{
    if (auto* conflicts = FindRole<ConflictResolvable>())
        conflicts->DeregisterResolutionStrategy(id);
}

void MetaStore::SetConflictResolutionProvider(ConflictResolutionProvider* provider)
{
    RequireRole<MetaStoreConflict>().SetConflictResolutionProvider(provider);
}

void MetaStore::SetNotifier(MetaStoreNotifierBase* notifier)
{
    m_notifier = notifier;
    RequireRole<MetaStoreNotifierClient>().SetNotifier(notifier);
}

void MetaStore::SetSyncStoreAdapter(AwaitableSyncStoreAdapter* adapter)
{
    RequireRole<SyncStoreClient>().SetSyncStoreAdapter(adapter);
}

void MetaStore::SetExternalMetaListener(MetaStoreStaleNotifications* listener)
{
    RequireRole<StaleMetaListenerClient>().SetExternalMetaListener(listener);
}

// ---- stored procedures

MetaStoreProcResult MetaStore::InvokeProc(const ProcParams& params)
{
    VELOR_PROFILE_FUNCTION();
    StageStoredProc& procedures = m_storedProc ? *m_storedProc : RequireRole<StageStoredProc>();
    return MetaStoreCommon::UnboxProcResult(procedures.InvokeProc(params, 0));
}

RemoteMetaStoreProcResult MetaStore::InvokeRemoteProc(const ProcParams& params)
{
    VELOR_PROFILE_FUNCTION();
    RemoteStageProcResult remote = RequireRole<RemoteStageStoredProc>().InvokeRemoteProc(params);
    RemoteMetaStoreProcResult result;
    result.result = MetaStoreCommon::UnboxProcResult(std::move(remote.result));
    result.conflicts = remote.conflicts;
    return result;
}

void MetaStore::RegisterReadWriteProcedure(const std::string& name, const MetaStoreProcDefinition& procedure)
{
    RequireRole<StageProcControl>().RegisterProcedure(name, WrapProcDefinition(procedure));
}

void MetaStore::RegisterReadOnlyProcedure(const std::string& name, const MetaStoreProcDefinition& procedure)
{
    RequireRole<StageProcControl>().RegisterProcedure(name, WrapProcDefinition(procedure));
}

// ---- synchronisation

FetchResult MetaStore::FetchData(const FetchQuery& query)
{
    VELOR_PROFILE_FUNCTION();
    return RequireRole<SyncStore>().FetchData(query);
}

ApplyDataResult MetaStore::ApplyData(StageKeyRangeData* data, const StageStoreTime& time)
{
    VELOR_PROFILE_FUNCTION();
    return RequireRole<SyncStore>().ApplyData(data, time);
}

StageProcResult MetaStore::InvokeStageProc(const ProcParams& params)
{
    VELOR_PROFILE_FUNCTION();
    return RequireRole<SyncStore>().InvokeStageProc(params);
}

Version MetaStore::GetOurTime() const
{
    return RequireRole<MetaStoreModTime>().GetOurTime();
}

Version MetaStore::GetOurTimeRemote() const
{
    return RequireRole<MetaStoreSynchronizerTime>().GetOurTimeRemote();
}

Version MetaStore::GetHubTimeLocal() const
{
    return RequireRole<MetaStoreSynchronizerTime>().GetHubTimeLocal();
}

void MetaStore::Synchronize()
{
    RequireRole<ClientSynchronizerControl>().Synchronize();
}

void MetaStore::CancelSync()
{
    RequireRole<ClientSynchronizerControl>().CancelSync();
}

SynchronizerControl::SyncStatus MetaStore::GetCurrentSyncStatus() const
{
    return RequireRole<ClientSynchronizerControl>().GetCurrentSyncStatus();
}

bool MetaStore::ExecuteAndScheduleGC(uint64_t maxKeys)
{
    return RequireRole<StageGCControl>().ExecuteAndScheduleGC(maxKeys);
}

MetaStoreGCPerf MetaStore::GetGCPerf() const
{
    return RequireRole<StageGCControl>().GetGCPerformance();
}

// ---- cache

void MetaStore::RegisterRequestBuilder(const MetaStoreRequestBuilder& builder)
{
    RequireRole<StagePrefetchControl>().RegisterRequestBuilder(MetaStoreCommon::WrapRequestBuilder(builder));
}

void MetaStore::RegisterPrefetcher(std::unique_ptr<CachePrefetcher> prefetcher)
{
    auto& control = RequireRole<StagePrefetchControl>();
    // A prefetcher asks the cache through its context; without one (the store is not open, or no stage
    // gave a context) it would ask nobody.
    if (!m_prefetcherContext)
        VELOR_THROW(InvalidStateException("The metadata store has no prefetcher context."));
    prefetcher->SetContext(m_prefetcherContext.get());
    control.RegisterCachePrefetcher(std::make_unique<BoxingWrappedPrefetcher>(std::move(prefetcher)));
}

void MetaStore::SetOfflineMode(bool offline)
{
    RequireRole<StageCacheControl>().SetOfflineMode(offline);
}

void MetaStore::SetEvictionEnabled(bool enabled)
{
    RequireRole<StageCacheControl>().SetEvictionEnabled(enabled);
}

void MetaStore::DropCache()
{
    RequireRole<StageCacheControl>().DropCache();
}

uint64_t MetaStore::GetPinnedRangesCount() const
{
    return RequireRole<StageCacheControl>().GetPinnedRangesCount();
}

void MetaStore::RefreshRange(const TupleRange& range)
{
    RequireRole<StageCacheControl>().RefreshRange(BoxedRange::MakeAppRange(range));
}

void MetaStore::FlushAccessTimeCacheAndReschedule()
{
    RequireRole<MetaStoreCacheInternal>().FlushAccessTimeCacheAndReschedule();
}

void MetaStore::EvictMetadata()
{
    RequireRole<StageEvictionControl>().EvictMetadata();
}

void MetaStore::SyncStatusChanged(bool synced)
{
    RequireRole<StageEvictionControl>().SyncStatusChanged(synced);
}

uint32_t MetaStore::RegisterEvictionObserver(const std::function<bool(const TupleRange&)>& filter,
                                             std::shared_ptr<ActorRefBase> observer)
{
    auto* eviction = FindRole<StageEvictionControl>();
    if (!eviction)
        return 0;
    auto boxedFilter = [filter](const BoxedRange& range)
    { return range.Begin().GetKeySpace() == KeyPartition::App && filter(range.MakeUnboxed()); };
    auto callback = [observer](const BoxedRange& range)
    {
        ResumableActor* current = CurrentActor();
        current->Async(current->GetCurrentPriority(), observer, &MetaStoreEvictionObserver::OnKeyRangeEvicted,
                       range.MakeUnboxed());
    };
    return eviction->RegisterEvictionObserver(boxedFilter, callback);
}

void MetaStore::DeregisterEvictionObserver(uint32_t id)
{
    if (auto* eviction = FindRole<StageEvictionControl>())
        eviction->DeregisterEvictionObserver(id);
}

// ---- maintenance and notifications

void MetaStore::Backup(const boost::filesystem::path& target)
{
    RequireRole<MetaStoreBackup>().Backup(target);
}

void MetaStore::ClearLocalRange(const KeyRangeQuery& query)
{
    RequireRole<StageUpgradeProcedure>().DropKeys(StageQuery(query));
}

void MetaStore::OnAllMetadataInvalidated()
{
    if (auto* listener = FindRole<StageStaleMetaListener>())
        listener->OnAllMetadataInvalidated();
}

void MetaStore::OnConfigChanged(const Config::SettingList& settings)
{
    if (auto* observer = FindRole<StageConfigObserver>())
        observer->OnConfigChanged(settings);
}

void MetaStore::OnHighLoad(float load)
{
    if (auto* adapter = FindRole<MetaStoreLoadAdapter>())
        adapter->OnHighLoad(load);
}

void MetaStore::OnLowLoad(float load)
{
    if (auto* adapter = FindRole<MetaStoreLoadAdapter>())
        adapter->OnLowLoad(load);
}

void MetaStore::ResetLoadAdapter()
{
    if (auto* adapter = FindRole<MetaStoreLoadAdapter>())
        adapter->ResetLoadAdapter();
}

// ---- snapshots

std::vector<SnapshotInfo> MetaStore::CreateSnapshot(const std::string& name)
{
    return RequireRole<SnapshotManagerBase>().CreateSnapshot(name);
}

std::vector<SnapshotInfo> MetaStore::CreateScheduledSnapshot(const std::string& name, const Uuid& schedule)
{
    return RequireRole<SnapshotManagerBase>().CreateScheduledSnapshot(name, schedule);
}

std::vector<SnapshotInfo> MetaStore::DeleteSnapshot(uint32_t id)
{
    return RequireRole<SnapshotManagerBase>().DeleteSnapshot(id);
}

std::vector<SnapshotInfo> MetaStore::ListSnapshots()
{
    return RequireRole<SnapshotManagerBase>().ListSnapshots();
}

SnapshotStats MetaStore::GetSnapshotStats() const
{
    return RequireRole<SnapshotManagerBase>().GetSnapshotStats();
}

void MetaStore::RemoveStaleSnapshots()
{
    RequireRole<SnapshotCleanup>().RemoveStaleSnapshots();
}

std::vector<SnapshotObservable::SnapshotEntry> MetaStore::RegisterSnapshotObserver(const Handler& handler)
{
    return RequireRole<SnapshotObservable>().RegisterSnapshotObserver(handler);
}

void MetaStore::DeregisterSnapshotObserver(const Handler& handler)
{
    RequireRole<SnapshotObservable>().DeregisterSnapshotObserver(handler);
}

void MetaStore::OnSnapshotChanged(SnapshotObservable::SnapshotEntry entry)
{
    RequireRole<SnapshotObserver>().OnSnapshotChanged(std::move(entry));
}

// ---- statistics

MetaStorePerf MetaStore::GetPerformance()
{
    MetaStorePerf perf;
    if (auto* cache = FindRole<MetaStoreCachePerformance>())
        perf.cache = cache->GetPerformance();
    Version syncTime = Version::Zero;
    if (auto* synchronizer = FindRole<MetaStoreSynchronizerPerformance>())
    {
        perf.synchronizer = synchronizer->GetPerformance();
        syncTime = perf.synchronizer.lastSyncTime;
    }
    if (auto* procedures = FindRole<StageProcPerformance>())
        perf.procedures = procedures->GetPerformance();
    if (m_notifier)
    {
        const MetaStoreNotifierBase::Performance notifications = m_notifier->GetPerformance();
        perf.cachedKeysNotifications = notifications.cachedKeysNotifications;
        perf.allKeysNotifications = notifications.allKeysNotifications;
    }
    if (auto* gc = FindRole<StageGCControl>())
        perf.gc = gc->GetGCPerformance();
    m_stats->outstandingFlushes = GetKeyStoreStats().outstandingFlushes;
    perf.store = *m_stats;
    if (auto* version = FindRole<MetaStoreVersionPerformance>())
        perf.version = version->GetPerformance();
    if (auto* adapter = FindRole<MetaStoreAdapterPerformance>())
        perf.adapter = adapter->GetPerformance();
    perf.syncTime = syncTime;
    return perf;
}

KeyStoreStats MetaStore::GetKeyStoreStats()
{
    return m_keyStore->GetStats();
}

MetaStoreInfo MetaStore::GetInfo()
{
    MetaStoreInfo info;
    if (auto* cache = FindRole<MetaStoreCachePerformance>())
    {
        const MetaStoreCachePerf perf = cache->GetPerformance();
        info.maxCacheSize = perf.maxCacheSize;
        info.currentCacheSize = perf.currentCacheSize;
        info.pinnedRangesLimit = perf.pinnedRangesLimit;
    }
    info.pinnedRangesCount = GetPinnedRangesCount();
    return info;
}

IntegrityCheckData MetaStore::PerformIntegrityCheck()
{
    return RequireRole<MetaStoreHashControl>().PerformIntegrityCheck();
}
