#include "MetaStore/MetaStore/MetaStore.h"

#include <chrono>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/Singleton.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStore/MetaStore/MetaStoreCommon.h"
#include "MetaStore/MetaStore/MetaStoreProcHost.h"
#include "MetaStore/MetaStore/MetaStoreWriteBatch.h"

namespace
{
int64_t MicrosecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

// Adds the time from its construction to a counter of the store's statistics when it goes, however the
// timed operation ends. It holds its own reference to the statistics.
class TimeGuard
{
public:
    TimeGuard(std::shared_ptr<MetaStoreStats> stats, uint64_t MetaStoreStats::*counter)
        : m_stats(std::move(stats)), m_counter(counter), m_start(std::chrono::steady_clock::now())
    {
    }
    ~TimeGuard() { (*m_stats).*m_counter += static_cast<uint64_t>(MicrosecondsSince(m_start)); }

private:
    std::shared_ptr<MetaStoreStats> m_stats;
    uint64_t MetaStoreStats::*m_counter;
    std::chrono::steady_clock::time_point m_start;
};

ProfileScope NamedScope(const char* name)
{
    return ProfileScope(ProfileManager::enabled.load(std::memory_order_relaxed)
                            ? Singleton<ProfileManager>::Instance().Get<Profiler>(name)
                            : nullptr);
}
} // namespace

// The store face a running procedure reads and writes through: the whole stack, from the top.
class MetaStore::ProcHostStoreAdapter : public TupleKeyStoreWrapper
{
public:
    explicit ProcHostStoreAdapter(MetaStore* store) : m_store(store) {}

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return m_store->CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override { m_store->Commit(std::move(batch)); }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return m_store->GetIteratorInternal(query);
    }
    void Flush() override { m_store->Flush(); }
    TupleKeyStore* GetKeyStore() const override { return m_store; }

private:
    MetaStore* m_store;
};

StageProcDefinition MetaStore::WrapProcDefinition(MetaStoreProcDefinition procedure)
{
    return [this, procedure = std::move(procedure)](StageProcContext* context, const ProcParams& params)
    {
        MetaStoreProcHostParams hostParams;
        hostParams.stageContext = context;
        hostParams.store = std::make_unique<ProcHostStoreAdapter>(this);
        hostParams.remoteProcedures = this;
        hostParams.localProcedures = this;
        hostParams.fetchVersion = params.version ? *params.version : Version(0, Value::GetMax());
        MetaStoreProcHost host(std::move(hostParams));
        procedure(&host, params);
    };
}

MetaStore::MetaStore(const MetaStoreParams& params)
    : m_keyStore(params.keyStore), m_settings(params.settings), m_adapterReadOnly(params.adapterReadOnly),
      m_flushDurationLogger(60, 0.99), m_stats(std::make_shared<MetaStoreStats>())
{
    m_flushDurationLogger.SetLogger(&Singleton<Logging>::Instance().GetRootLogger());
    m_flushDurationLogger.SetRiseFormat("MetaStore flush duration went above %dms!");
    m_flushDurationLogger.SetFallFormat("MetaStore flush duration dropped below %dms!");
    m_flushDurationLogger.SetLowThreshold(10000);
    m_flushDurationLogger.SetMediumThreshold(20000);
    m_flushDurationLogger.SetHighThreshold(30000);
}

MetaStore::~MetaStore()
{
    // An open store is closed first; nothing may leave a destructor, so a failing close is logged.
    if (m_opened)
    {
        try
        {
            CloseSteps();
        }
        catch (const std::exception& e)
        {
            LOG_ERROR(Singleton<Logging>::Instance().GetRootLogger(),
                      "Closing the metadata store failed: ", GetExceptionShortWhat(e));
        }
        catch (...)
        {
            LOG_ERROR(Singleton<Logging>::Instance().GetRootLogger(), "Closing the metadata store failed.");
        }
        m_opened = false;
    }
    for (const auto& stage : m_stages)
        stage->Destroy();
}

void MetaStore::RegisterStage(std::shared_ptr<MetaStoreStage> stage)
{
    if (!stage)
        return;
    m_stages.push_front(stage);
    m_topStage = std::move(stage);
    m_storedProc = nullptr;
}

void MetaStore::Init()
{
    MetaStoreCommon::Init(this, m_stages, m_settings.get());
}

void MetaStore::RequireOpen() const
{
    if (!m_opened)
        VELOR_THROW(InvalidStateException("The metadata store is not open."));
}

// ---- lifecycle

void MetaStore::Open()
{
    if (m_opened)
        return;
    if (!m_topStage)
        VELOR_THROW(InvalidStateException("The metadata store has no stages."));
    m_topStage->Create();
    m_topStage->Open();
    m_accessor = FindRole<StageAccessor>();
    m_updater = FindRole<MetaStoreUpdater>();
    m_rangeUpdater = FindRole<MetaStoreRangeUpdater>();
    m_storedProc = FindRole<StageStoredProc>();
    m_opened = true;
    if (auto* snapshots = FindRole<SnapshotManagerControl>())
        snapshots->OpenSnapshots();
    if (auto* prefetch = FindRole<StagePrefetchControl>())
    {
        if (std::unique_ptr<StagePrefetcherContext> context = prefetch->GetStagePrefetcherContext())
            m_prefetcherContext = MakePrefetcherContext(std::move(context));
    }
}

void MetaStore::CloseSteps()
{
    m_topStage->ShutDown();
    m_topStage->Close();
    if (!m_adapterReadOnly)
        Flush();
}

void MetaStore::Close()
{
    if (!m_opened)
        return;
    CloseSteps();
    m_opened = false;
}

// ---- transactions

std::shared_ptr<TupleWriteBatch> MetaStore::CreateWriteBatch() const
{
    return std::make_shared<MetaStoreWriteBatch>(this);
}

void MetaStore::Commit(std::shared_ptr<TupleWriteBatch> batch)
{
    VELOR_PROFILE_FUNCTION();
    auto* own = dynamic_cast<MetaStoreWriteBatch*>(batch.get());
    if (!own || own->GetOwner() != this)
        VELOR_THROW(InvalidArgumentException("The write batch was not made by this metadata store."));
    RequireOpen();
    ++m_stats->commits;
    TimeGuard timing(m_stats, &MetaStoreStats::commitTime);
    own->PrepareToCommit();
    MetaStoreUpdates updates(MetaStoreUpdates::Local);
    RangeUpdates ranges;
    own->SwapUpdates(&updates);
    own->SwapRangeUpdates(&ranges);
    if (!ranges.empty())
        UpdateRanges(ranges, &updates);
    const MetaStoreUpdatesList list{&updates};
    PrepareUpdates(list);
    CommitUpdates(list);
}

void MetaStore::UpdateRanges(const RangeUpdates& ranges, MetaStoreUpdates* updates)
{
    ProfileScope scope = NamedScope("MetaStore::UpdateRanges");
    if (m_rangeUpdater)
        m_rangeUpdater->UpdateRanges(ranges, updates);
}

void MetaStore::PrepareUpdates(const MetaStoreUpdatesList& updates)
{
    ProfileScope scope = NamedScope("MetaStore::PrepareUpdates");
    if (!updates.empty())
        m_updater->PrepareUpdates(updates);
}

void MetaStore::CommitUpdates(const MetaStoreUpdatesList& updates)
{
    ProfileScope scope = NamedScope("MetaStore::CommitUpdates");
    m_updater->CommitUpdates(updates);
}

void MetaStore::Flush()
{
    VELOR_PROFILE_FUNCTION();
    RequireOpen();
    const auto start = std::chrono::steady_clock::now();
    m_updater->Flush();
    const int64_t elapsed = MicrosecondsSince(start);
    ++m_stats->flushes;
    m_stats->flushTime += static_cast<uint64_t>(elapsed);
    m_flushDurationLogger.NextSample(elapsed / 1000);
}

RangeUpdate MetaStore::RangeToUpdate(const TupleRange& range)
{
    return RangeUpdate{KeyStoreOperation::Put, BoxedRange::MakeAppRange(range)};
}

void MetaStore::RunPhases(MetaStoreUpdates* updates)
{
    const MetaStoreUpdatesList list{updates};
    m_updater->PrepareUpdates(list);
    m_updater->CommitUpdates(list);
}

void MetaStore::PinRanges(const std::vector<TupleRange>& ranges, MetaStorePinType type)
{
    RequireOpen();
    if (!m_rangeUpdater)
        VELOR_THROW(InvalidStateException("No stage of the metadata store pins ranges."));
    MetaStoreUpdates updates(MetaStoreUpdates::Local);
    for (const TupleRange& range : ranges)
        m_rangeUpdater->PinRange(RangeToUpdate(range), &updates, type);
    RunPhases(&updates);
}

void MetaStore::UnpinRanges(const std::vector<TupleRange>& ranges)
{
    RequireOpen();
    if (!m_rangeUpdater)
        VELOR_THROW(InvalidStateException("No stage of the metadata store pins ranges."));
    MetaStoreUpdates updates(MetaStoreUpdates::Local);
    for (const TupleRange& range : ranges)
        m_rangeUpdater->UnpinRange(RangeToUpdate(range), &updates);
    RunPhases(&updates);
}

// ---- reads

std::unique_ptr<TupleIterator> MetaStore::GetIterator(const KeyRangeQuery& query) const
{
    return GetIteratorInternal(query);
}

std::unique_ptr<TupleIterator> MetaStore::GetIteratorInternal(const KeyRangeQuery& query) const
{
    ProfileScope scope = NamedScope("MetaStore::GetIteratorInternal");
    RequireOpen();
    ++m_stats->getIterators;
    TimeGuard timing(m_stats, &MetaStoreStats::getIteratorTime);
    return MetaStoreCommon::GetIterator(query, m_accessor);
}

std::unique_ptr<TupleIterator> MetaStore::GetPhysicalSnapshotIterator(const KeyRangeQuery& query) const
{
    ++m_stats->getPhysicalIterators;
    TimeGuard timing(m_stats, &MetaStoreStats::getPhysicalIteratorTime);
    if (auto* snapshots = FindRole<SnapshotInternals>())
        return snapshots->GetPhysicalSnapshotIterator(query);
    return nullptr;
}
