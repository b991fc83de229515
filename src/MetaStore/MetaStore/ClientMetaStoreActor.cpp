#include "MetaStore/MetaStore/ClientMetaStoreActor.h"

#include "Actors/ActorHostBase.h"
#include "Actors/ExecuteGuarded.h"
#include "MetaStore/MetaStore/BadStateMetaStore.h"
#include "MetaStore/MetaStore/ClientMetaStoreParams.h"
#include "MetaStore/MetaStore/MetaStore.h"
#include "MetaStore/MetaStore/MetaStoreBuilder.h"
#include "MetaStore/MetaStore/StaleMetaObserversRegistry.h"
#include "MetaStore/MetaStoreSynchronizer/SynchronizationScheduler.h"
#include "Settings/Settings.h"

namespace
{
Throttler::ThrottlerParams RemoteCallLimits()
{
    Throttler::ThrottlerParams params;
    params.maxRequests = ClientMetaStoreActor::THROTTLED_REQUESTS;
    params.rateLimit = Throttler::UNLIMITED_RATE;
    params.cushion = Throttler::DEFAULT_CUSHION;
    params.weight = 2;
    return params;
}

// A callback that escapes nothing: a failure of the receiver is logged and dropped.
FutureMessage::CompleteCallback Guarded(FutureMessage::CompleteCallback callback)
{
    return [callback = std::move(callback)](FutureMessage* future)
    {
        if (callback)
            ExecuteSafe([&] { callback(future); });
    };
}
} // namespace

ClientMetaStoreActor::ClientMetaStoreActor(std::unique_ptr<MetaStore> store, std::shared_ptr<const Settings> settings,
                                           std::shared_ptr<ActorRefBase> remoteKeyStore, bool keepSyncSuspended,
                                           ConfigObserverRegistration registration)
    : CallableActor(std::move(store), std::move(settings)), m_remoteKeyStore(std::move(remoteKeyStore)),
      m_throttler(std::make_shared<Throttler>(this, RemoteCallLimits())), m_keepSyncSuspended(keepSyncSuspended),
      m_configRegistration(std::move(registration))
{
}

ClientMetaStoreActor::~ClientMetaStoreActor()
{
    m_throttler.reset();
    m_dropCacheObserver.reset();
    m_remoteKeyStore.reset();
    m_staleObservers.reset();
    // The scheduler goes before the store whose synchronizer face it uses.
    m_scheduler.reset();
}

void ClientMetaStoreActor::OnStart()
{
    try
    {
        InitClientSynchronizer();
        m_staleObservers = std::make_unique<StaleMetaObserversRegistry>();
        Store().SetExternalMetaListener(m_staleObservers.get());
        MetaStoreActor::OnStart();
        RegisterForHeartbeat();
        StartPeriodicFlush();
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(GetLogger(), "Failed to start: ", e.what());
        const std::exception_ptr failure = std::current_exception();
        if (HasStore())
            ExecuteSafe([this] { Store().Close(); });
        // The scheduler and the registry are bound to the store being replaced: they go with it, so no
        // later call or timer reaches the destroyed store.
        m_scheduler.reset();
        m_staleObservers.reset();
        ReplaceStore(std::make_unique<BadStateMetaStore>(failure));
    }
}

void ClientMetaStoreActor::OnStop()
{
    ExecuteSafe(
        [this]
        {
            if (m_scheduler)
                m_scheduler->SuspendSync();
        });
    // After the suspension, which may still await a running synchronisation's calls.
    ExecuteSafe([this] { m_throttler->Stop(); });
    ExecuteSafe([this] { DeregisterForHeartbeat(); });
    ExecuteSafe([this] { Store().SetExternalMetaListener(nullptr); });
    ExecuteSafe([this] { m_staleObservers.reset(); });
    // A stopped store notifies nobody: the observer it holds goes now, not with the store. An observer whose
    // deregistration could not reach the stopped store (it stopped first) holds this store in turn, and the
    // two would keep each other for ever.
    m_dropCacheObserver.reset();
    ExecuteSafe([this] { MetaStoreActor::OnStop(); });
}

void ClientMetaStoreActor::InitClientSynchronizer()
{
    if (!m_remoteKeyStore)
        m_remoteKeyStore = GetActorFor(REMOTE_KEYSTORE_NAME);
    if (!m_remoteKeyStore)
        return;
    Store().SetSyncStoreAdapter(this);
    m_scheduler = std::make_unique<SynchronizationScheduler>(&GetLogger(), &Store(), GetSettings());
}

void ClientMetaStoreActor::RegisterForHeartbeat()
{
    const std::shared_ptr<ActorRefBase> session = GetActorFor(SERVER_SESSION_NAME);
    if (!session)
        return;
    Await(GetCurrentPriority(), session, &Heartbeat::RegisterObserver, GetSelf());
}

void ClientMetaStoreActor::DeregisterForHeartbeat()
{
    const std::shared_ptr<ActorRefBase> session = GetActorFor(SERVER_SESSION_NAME);
    if (!session)
        return;
    Await(GetCurrentPriority(), session, &Heartbeat::DeregisterObserver, GetSelf());
}

void ClientMetaStoreActor::StartPeriodicFlush()
{
    if (const std::shared_ptr<const Settings>& settings = GetSettings())
    {
        m_periodicFlushInterval =
            settings->GetSetting(PERIODIC_FLUSH_SETTING, Poco::Dynamic::Var(DEFAULT_PERIODIC_FLUSH_SECONDS))
                .convert<uint32_t>();
        if (m_periodicFlushInterval == 0)
            return;
    }
    else
        m_periodicFlushInterval = DEFAULT_PERIODIC_FLUSH_SECONDS;
    SchedulePeriodicFlush();
}

void ClientMetaStoreActor::SchedulePeriodicFlush()
{
    if (std::shared_ptr<ActorRefBase> self = GetSelf())
        AsyncAfter(GetCurrentPriority(), static_cast<int64_t>(m_periodicFlushInterval * 1000), self,
                   &ClientMetaStoreInternal::PeriodicFlush);
}

void ClientMetaStoreActor::PeriodicFlush()
{
    struct Reschedule
    {
        ClientMetaStoreActor* actor;
        ~Reschedule() { actor->SchedulePeriodicFlush(); }
    } reschedule{this};
    Store().Flush();
}

void ClientMetaStoreActor::StartServices(std::shared_ptr<ActorRefBase> configManager)
{
    if (!m_configRegistration)
        VELOR_THROW(InvalidStateException("The metadata store actor cannot reach the configuration manager."));
    const std::string name = GetHost()->GetName();
    Config::SettingList settings = m_configRegistration(*this, configManager, name, METASTORE_CONFIG_TARGET);
    Config::SettingList migration = m_configRegistration(*this, configManager, name, FS_MIGRATION_CONFIG_TARGET);
    settings.insert(settings.end(), migration.begin(), migration.end());
    Store().OnConfigChanged(settings);
    if (!m_keepSyncSuspended)
        ResumeSync();
}

void ClientMetaStoreActor::StopServices()
{
    SuspendSync();
}

void ClientMetaStoreActor::HeartbeatChanged(bool alive)
{
    if (m_scheduler)
        m_scheduler->HeartbeatChanged(alive);
    Store().SyncStatusChanged(alive);
    SetOfflineMode(!alive);
}

void ClientMetaStoreActor::SynchronizeAndReschedule()
{
    if (m_scheduler)
        m_scheduler->SynchronizeAndReschedule();
}

void ClientMetaStoreActor::FlushAccessTimeCacheAndReschedule()
{
    Store().FlushAccessTimeCacheAndReschedule();
}

template <class Method, class... Args>
void ClientMetaStoreActor::SendRemote(bool throttled, MessagePriority priority,
                                      FutureMessage::CompleteCallback callback, Method method, Args&&... args)
{
    if (!m_remoteKeyStore)
        VELOR_THROW(InvalidStateException("The metadata store actor has no remote key store."));
    if (throttled)
    {
        Throttler::ExecParams params;
        params.priority = priority;
        params.cost = 0;
        params.timeout = 0;
        // The throttler runs the callback under ExecuteSafe and counts the call completed afterwards.
        m_throttler->Async(params, std::move(callback), m_remoteKeyStore, method, std::forward<Args>(args)...);
        return;
    }
    auto future = Async(priority, m_remoteKeyStore, method, std::forward<Args>(args)...);
    future->Then(Guarded(std::move(callback)));
}

void ClientMetaStoreActor::AsyncRemoteFetchData(MessagePriority priority, const FetchQuery& query,
                                                FutureMessage::CompleteCallback callback)
{
    SendRemote(priority < MessagePriority::Normal, priority, std::move(callback), &SyncStore::FetchData, query);
}

void ClientMetaStoreActor::AsyncRemoteApplyData(MessagePriority priority, StageKeyRangeData* data,
                                                const StageStoreTime& time, FutureMessage::CompleteCallback callback)
{
    SendRemote(false, priority, std::move(callback), &SyncStore::ApplyData, data, time);
}

void ClientMetaStoreActor::AsyncRemoteInvokeProc(MessagePriority priority, const ProcParams& params,
                                                 FutureMessage::CompleteCallback callback)
{
    SendRemote(priority < MessagePriority::Normal, priority, std::move(callback), &SyncStore::InvokeStageProc, params);
}

FetchResult ClientMetaStoreActor::AwaitRemoteFetchData(const FetchQuery& query)
{
    return Await(GetCurrentPriority(), m_remoteKeyStore, &SyncStore::FetchData, query);
}

ApplyDataResult ClientMetaStoreActor::AwaitRemoteApplyData(StageKeyRangeData* data, const StageStoreTime& time)
{
    return Await(GetCurrentPriority(), m_remoteKeyStore, &SyncStore::ApplyData, data, time);
}

StageProcResult ClientMetaStoreActor::AwaitRemoteInvokeProc(const ProcParams& params)
{
    return Await(GetCurrentPriority(), m_remoteKeyStore, &SyncStore::InvokeStageProc, params);
}

void ClientMetaStoreActor::Synchronize()
{
    if (m_scheduler)
        m_scheduler->Synchronize();
}

void ClientMetaStoreActor::SuspendSync()
{
    if (m_scheduler)
        m_scheduler->SuspendSync();
    Store().SyncStatusChanged(false);
}

void ClientMetaStoreActor::ResumeSync()
{
    if (m_scheduler)
        m_scheduler->ResumeSync();
    Store().SyncStatusChanged(true);
}

SynchronizerControl::SyncStatus ClientMetaStoreActor::GetCurrentSyncStatus() const
{
    if (m_scheduler)
        return m_scheduler->GetCurrentSyncStatus();
    return SyncStatus{0, 100};
}

void ClientMetaStoreActor::RegisterRequestBuilder(const MetaStoreRequestBuilder& builder)
{
    Store().RegisterRequestBuilder(builder);
}

void ClientMetaStoreActor::RegisterPrefetcher(std::unique_ptr<CachePrefetcher> prefetcher)
{
    Store().RegisterPrefetcher(std::move(prefetcher));
}

void ClientMetaStoreActor::SetOfflineMode(bool offline)
{
    Store().SetOfflineMode(offline);
}

void ClientMetaStoreActor::SetEvictionEnabled(bool enabled)
{
    Store().SetEvictionEnabled(enabled);
}

void ClientMetaStoreActor::DropCache()
{
    Store().DropCache();
    if (m_dropCacheObserver)
        Async(GetCurrentPriority(), m_dropCacheObserver, &MetaStoreDropCacheObserver::OnMetaStoreDropCache);
}

void ClientMetaStoreActor::PinRanges(const std::vector<TupleRange>& ranges, MetaStorePinType type)
{
    Store().PinRanges(ranges, type);
}

void ClientMetaStoreActor::UnpinRanges(const std::vector<TupleRange>& ranges)
{
    Store().UnpinRanges(ranges);
}

uint64_t ClientMetaStoreActor::GetPinnedRangesCount() const
{
    return Store().GetPinnedRangesCount();
}

void ClientMetaStoreActor::RefreshRange(const TupleRange& range)
{
    Store().RefreshRange(range);
}

void ClientMetaStoreActor::SyncStatusChanged(bool synced)
{
    Store().SyncStatusChanged(synced);
}

void ClientMetaStoreActor::EvictMetadata()
{
    Store().EvictMetadata();
}

uint32_t ClientMetaStoreActor::RegisterEvictionObserver(const std::function<bool(const TupleRange&)>& filter,
                                                        std::shared_ptr<ActorRefBase> observer)
{
    return Store().RegisterEvictionObserver(filter, std::move(observer));
}

void ClientMetaStoreActor::DeregisterEvictionObserver(uint32_t id)
{
    Store().DeregisterEvictionObserver(id);
}

uint32_t ClientMetaStoreActor::RegisterStaleMetaObserver(const std::shared_ptr<ActorRefBase>& observer)
{
    if (!m_staleObservers)
        VELOR_THROW(InvalidStateException("The metadata store has no stale-metadata registry."));
    return m_staleObservers->RegisterStaleMetaObserver(observer);
}

void ClientMetaStoreActor::DeregisterStaleMetaObserver(uint32_t id)
{
    if (!m_staleObservers)
        VELOR_THROW(InvalidStateException("The metadata store has no stale-metadata registry."), id);
    m_staleObservers->DeregisterStaleMetaObserver(id);
}

void ClientMetaStoreActor::RegisterDropCacheObserver(std::shared_ptr<ActorRefBase> observer)
{
    m_dropCacheObserver = std::move(observer);
}

void ClientMetaStoreActor::DeregisterDropCacheObserver()
{
    m_dropCacheObserver.reset();
}

void ClientMetaStoreActor::OnAllMetadataInvalidated()
{
    Store().OnAllMetadataInvalidated();
}

ClientMetaStoreActor* BuildClientKeyStore(const ClientMetaStoreParams& params,
                                          std::shared_ptr<ActorRefBase> remoteKeyStore,
                                          ConfigObserverRegistration registration)
{
    std::unique_ptr<MetaStore> store = BuildClientMetaStore(params);
    std::shared_ptr<const Settings> settings = params.metaStoreParams.settings;
    auto actor =
        std::make_unique<ClientMetaStoreActor>(std::move(store), std::move(settings), std::move(remoteKeyStore),
                                               params.keepSyncSuspended, std::move(registration));
    return actor.release();
}
