#include "MetaStore/MetaStore/MetaStoreActor.h"

#include <chrono>
#include <thread>

#include "Actors/ActorHostBase.h"
#include "Actors/ActorSystem.h"
#include "Actors/ExecuteGuarded.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/ScopeExit.h"
#include "DevSupport/DebugPointManager.h"
#include "KeyStore/Common/IteratorWrapper.h"
#include "MetaStore/MetaStore/MetaStore.h"

namespace
{
// An owned copy of a store iterator's entries under a query limit, one pass (an entry that would take
// the summed key and value bytes past the limit is not taken, the first one neither), with the source's
// offline flag.
class CopiedIterator : public IteratorWrapper<Tuple>
{
public:
    CopiedIterator(QueryLimit limit, TupleIterator* source)
        : IteratorWrapper<Tuple>(limit, source), m_offline(source && source->IsOffline())
    {
    }
    bool IsOffline() const override { return m_offline; }

private:
    bool m_offline;
};

bool TracerOn(const EventTracer* tracer)
{
    return tracer && tracer->IsActive();
}
} // namespace

MetaStoreActor::MetaStoreActor(std::unique_ptr<MetaStore> store, std::shared_ptr<const Settings> settings)
    : MetaStoreActor(std::move(store), std::move(settings), false)
{
}

MetaStoreActor::MetaStoreActor(std::unique_ptr<MetaStore> store, std::shared_ptr<const Settings> settings,
                               bool useReadTransactionScope)
    : m_useReadTransactionScope(useReadTransactionScope), m_store(std::move(store)), m_settings(std::move(settings))
{
    if (!m_store)
        VELOR_THROW(InvalidArgumentException("The metadata store actor needs a store."));
    m_store->SetConflictResolutionProvider(this);
}

MetaStoreActor::~MetaStoreActor()
{
    m_notifier.reset();
    m_settings.reset();
    m_store.reset();
}

MetaStoreInterfaces& MetaStoreActor::Store() const
{
    if (!m_store)
        VELOR_THROW(InvalidStateException("The metadata store actor has no store."));
    return *m_store;
}

void MetaStoreActor::OnStart()
{
    Store().Open();
    m_eventTracer = GetEventTracer(TRACER_NAME);
    m_notifier = std::make_unique<MetaStoreNotifier>();
    Store().SetNotifier(m_notifier.get());
    // The clean-up runs as a call of its own; nobody waits for it, and its failure is dropped.
    if (std::shared_ptr<ActorRefBase> self = GetSelf())
        Async(GetCurrentPriority(), self, &SnapshotCleanup::RemoveStaleSnapshots);
}

void MetaStoreActor::OnStop()
{
    // The stop completes whatever the close does: a close that throws must not leave the actor unstopped.
    std::unique_ptr<MetaStoreInterfaces> store = std::move(m_store);
    if (store)
        ExecuteSafe([&] { store->Close(); });
    store.reset();
    m_notifier.reset();
    Actor::OnStop();
}

std::shared_ptr<void> MetaStoreActor::ReadTransactionScope() const
{
    if (!m_useReadTransactionScope)
        return nullptr;
    auto scope = std::make_shared<KeyStoreSnapshotScope>(Store().GetInnerStore()->CreateSnapshotScope());
    return scope;
}

std::shared_ptr<TupleWriteBatch> MetaStoreActor::CreateWriteBatch() const
{
    return Store().CreateWriteBatch();
}

void MetaStoreActor::Commit(std::shared_ptr<TupleWriteBatch> batch)
{
    Store().Commit(std::move(batch));
}

std::unique_ptr<TupleIterator> MetaStoreActor::GetIterator(const KeyRangeQuery& query) const
{
    VELOR_PROFILE_FUNCTION();
    const std::shared_ptr<void> scope = ReadTransactionScope();
    std::unique_ptr<TupleIterator> source = Store().GetIterator(query);
    return std::make_unique<CopiedIterator>(query.limit, source.get());
}

void MetaStoreActor::Flush()
{
    Store().Flush();
}

void MetaStoreActor::SetUp(const MetaStoreSetupParams& params)
{
    Store().SetUp(params);
}

MetaStoreProcResult MetaStoreActor::InvokeProc(ProcParams params)
{
    VELOR_PROFILE_FUNCTION();
    const std::shared_ptr<void> scope = ReadTransactionScope();
    return Store().InvokeProc(params);
}

FetchResult MetaStoreActor::FetchData(const FetchQuery& query)
{
    if (TracerOn(m_eventTracer))
        m_eventTracer->Trace(query.traceId, std::string("MetaStoreActor::FetchData BEGIN"), query.range.ToString());
    ScopeExit end(
        [this, &query]
        {
            if (TracerOn(m_eventTracer))
                m_eventTracer->Trace(query.traceId, std::string("MetaStoreActor::FetchData END"));
        });
    const std::shared_ptr<void> scope = ReadTransactionScope();
    return Store().FetchData(query);
}

ApplyDataResult MetaStoreActor::ApplyData(StageKeyRangeData* data, const StageStoreTime& time)
{
    if (TracerOn(m_eventTracer))
        m_eventTracer->Trace(time.traceId, std::string("MetaStoreActor::ApplyData BEGIN"),
                             data ? data->GetDataRange().ToString() : std::string());
    ScopeExit end(
        [this, &time]
        {
            if (TracerOn(m_eventTracer))
                m_eventTracer->Trace(time.traceId, std::string("MetaStoreActor::ApplyData END"));
        });
    return Store().ApplyData(data, time);
}

StageProcResult MetaStoreActor::InvokeStageProc(const ProcParams& params)
{
    VELOR_PROFILE_FUNCTION();
    if (TracerOn(m_eventTracer))
        m_eventTracer->Trace(params.traceId, std::string("MetaStoreActor::InvokeStageProc BEGIN"), params.ToString());
    ScopeExit end(
        [this, &params]
        {
            if (TracerOn(m_eventTracer))
                m_eventTracer->Trace(params.traceId, std::string("MetaStoreActor::InvokeStageProc END"));
        });
    const std::shared_ptr<void> scope = ReadTransactionScope();
    return Store().InvokeStageProc(params);
}

uint32_t MetaStoreActor::RegisterObserver(const MetaStoreNotificationFilter& filter,
                                          const std::shared_ptr<ActorRefBase>& observer, Scope scope)
{
    if (!m_notifier)
        VELOR_THROW(InvalidStateException("The metadata store has no change notifier."));
    return m_notifier->RegisterObserver(filter, observer, scope);
}

void MetaStoreActor::DeregisterObserver(uint32_t id)
{
    if (!m_notifier)
        VELOR_THROW(InvalidStateException("The metadata store has no change notifier."), id);
    m_notifier->DeregisterObserver(id);
}

uint32_t MetaStoreActor::RegisterResolutionStrategy(const ConflictKeyFilter& filter,
                                                    std::shared_ptr<ActorRefBase> actor)
{
    return Store().RegisterResolutionStrategy(filter, std::move(actor));
}

void MetaStoreActor::DeregisterResolutionStrategy(uint32_t id)
{
    Store().DeregisterResolutionStrategy(id);
}

void MetaStoreActor::RegisterView(const TupleRange& range, const MetaStoreKvGeneratorFactory& factory)
{
    Store().RegisterView(range, factory);
}

void MetaStoreActor::RegisterIndex(const MetaStoreIndexBuilder& builder)
{
    Store().RegisterIndex(builder);
}

void MetaStoreActor::RegisterReadWriteProcedure(const std::string& name, const MetaStoreProcDefinition& procedure)
{
    Store().RegisterReadWriteProcedure(name, procedure);
}

void MetaStoreActor::RegisterReadOnlyProcedure(const std::string& name, const MetaStoreProcDefinition& procedure)
{
    Store().RegisterReadOnlyProcedure(name, procedure);
}

MetaStorePerf MetaStoreActor::GetPerformance()
{
    return Store().GetPerformance();
}

KeyStoreStats MetaStoreActor::GetKeyStoreStats()
{
    return Store().GetKeyStoreStats();
}

MetaStoreInfo MetaStoreActor::GetInfo()
{
    return Store().GetInfo();
}

IntegrityCheckData MetaStoreActor::PerformIntegrityCheck()
{
    return Store().PerformIntegrityCheck();
}

void MetaStoreActor::Backup(const boost::filesystem::path& target)
{
    // The worker holds the key store itself: a stop of this actor while the backup runs destroys the
    // metadata store but not the key store the worker reads; a closed store refuses the backup.
    std::shared_ptr<KeyStore> keyStore = Store().GetInnerStore();
    if (!keyStore)
        VELOR_THROW(InvalidStateException("The metadata store has no key store to back up."));
    auto future = GetHost()->GetActorSystem()->RunAsync([keyStore, target] { keyStore->Backup(target); });
    Await(future);
}

void MetaStoreActor::ClearLocalRange(const KeyRangeQuery& query)
{
    Store().ClearLocalRange(query);
}

void MetaStoreActor::OnConfigChanged(const Config::SettingList& settings)
{
    Store().OnConfigChanged(settings);
}

std::vector<SnapshotInfo> MetaStoreActor::CreateSnapshot(const std::string& name)
{
    return Store().CreateSnapshot(name);
}

std::vector<SnapshotInfo> MetaStoreActor::CreateScheduledSnapshot(const std::string& name, const Uuid& schedule)
{
    return Store().CreateScheduledSnapshot(name, schedule);
}

std::vector<SnapshotInfo> MetaStoreActor::DeleteSnapshot(uint32_t id)
{
    return Store().DeleteSnapshot(id);
}

std::vector<SnapshotInfo> MetaStoreActor::ListSnapshots()
{
    return Store().ListSnapshots();
}

SnapshotStats MetaStoreActor::GetSnapshotStats() const
{
    return Store().GetSnapshotStats();
}

void MetaStoreActor::RemoveStaleSnapshots()
{
    Store().RemoveStaleSnapshots();
}

std::unique_ptr<TupleIterator> MetaStoreActor::GetPhysicalSnapshotIterator(const KeyRangeQuery& query) const
{
    const std::shared_ptr<void> scope = ReadTransactionScope();
    std::unique_ptr<TupleIterator> iterator = Store().GetPhysicalSnapshotIterator(query);
    // Callers iterate what they get: a store without snapshots answers an empty iterator, never null.
    if (!iterator)
        iterator = std::make_unique<CopiedIterator>(QueryLimit(), nullptr);
    return iterator;
}

std::vector<SnapshotObservable::SnapshotEntry> MetaStoreActor::RegisterSnapshotObserver(const Handler& handler)
{
    return Store().RegisterSnapshotObserver(handler);
}

void MetaStoreActor::DeregisterSnapshotObserver(const Handler& handler)
{
    Store().DeregisterSnapshotObserver(handler);
}

void MetaStoreActor::OnSnapshotChanged(SnapshotObservable::SnapshotEntry entry)
{
    Store().OnSnapshotChanged(std::move(entry));
}

ResolvedTransactions MetaStoreActor::ResolveConflict(const TransactionConflictsProvider& conflicts,
                                                     const std::shared_ptr<ActorRefBase>& strategy)
{
    return Await(GetCurrentPriority(), strategy, &ResolutionStrategy::ResolveConflict, conflicts);
}

bool MetaStoreActor::ExecuteAndScheduleGC(uint64_t maxKeys)
{
    return Store().ExecuteAndScheduleGC(maxKeys);
}

MetaStoreGCPerf MetaStoreActor::GetGCPerf() const
{
    return Store().GetGCPerf();
}

Version MetaStoreActor::GetOurTime() const
{
    return Store().GetOurTime();
}

Version MetaStoreActor::GetOurTimeRemote() const
{
    return Store().GetOurTimeRemote();
}

Version MetaStoreActor::GetHubTimeLocal() const
{
    return Store().GetHubTimeLocal();
}

void MetaStoreActor::Ping() const
{
    if (DEBUG_CONDITION(PING_DELAY_CONDITION))
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

void MetaStoreActor::OnHighLoad(float load)
{
    Store().OnHighLoad(load);
}

void MetaStoreActor::OnLowLoad(float load)
{
    Store().OnLowLoad(load);
}

void MetaStoreActor::ResetLoadAdapter()
{
    Store().ResetLoadAdapter();
}
