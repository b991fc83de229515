#include "BlockStore/LogStore/LogStore.h"

#include <atomic>
#include <chrono>

#include "Actors/ExecuteGuarded.h"
#include "Actors/ResumableActorHostBase.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "BlockStore/LogStore/Helpers/LayoutReadHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutRootHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutTruncateHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutWriteHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutWriteHelperV3.h"
#include "BlockStore/LogStore/PutRequestSplitter.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Logger/FunctionName.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "ConfigManager/CommonConfigKeyHelper.h"
#include "Crypto/SecureString.h"
#include "DevSupport/EventTracer.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "Metadata/V3/FileLayoutConflicts.h"
#include "ObjectStore/Common/ObjectStoreHelper.h"
#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/ObjectStoreExceptions.h"
#include "Settings/Detail/TupleAccess.h"

namespace BlockStore
{

namespace
{

using Clock = std::chrono::steady_clock;

uint64_t MicrosecondsSince(Clock::time_point start)
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// Adds one call and its time to a pair of counters when the call ends, by return or by exception.
class CallTimer
{
public:
    CallTimer(uint64_t* count, uint64_t* time) : m_count(count), m_time(time), m_start(Clock::now()) {}
    ~CallTimer()
    {
        *m_count += 1;
        *m_time += MicrosecondsSince(m_start);
    }

private:
    uint64_t* m_count;
    uint64_t* m_time;
    Clock::time_point m_start;
};

std::atomic<uint64_t> g_nextCallId{0};

// Traces a block operation to "logstore" when its tracer is active: the entry with the call id, the
// operation's short name and its arguments, and at the end of the scope, however it ends, the exit with
// the elapsed microseconds.
class BlockOperationTrace
{
public:
    template <class... Args>
    BlockOperationTrace(EventTracer* tracer, const std::string& entered, const std::string& exited, const Args&... args)
    {
        if (!tracer || !tracer->IsActive())
            return;
        m_tracer = tracer;
        m_exited = &exited;
        m_callId = ++g_nextCallId;
        m_start = Clock::now();
        tracer->Trace(m_callId, entered, args...);
    }
    ~BlockOperationTrace()
    {
        if (m_tracer)
            m_tracer->Trace(m_callId, *m_exited, MicrosecondsSince(m_start));
    }
    BlockOperationTrace(const BlockOperationTrace&) = delete;
    BlockOperationTrace& operator=(const BlockOperationTrace&) = delete;

private:
    EventTracer* m_tracer = nullptr;
    const std::string* m_exited = nullptr;
    uint64_t m_callId = 0;
    Clock::time_point m_start{};
};

#define VELOR_LOGSTORE_TRACE(...)                                                                                      \
    static const std::string traceEntered = GetShortName(GetFunctionNameFromSignature(__PRETTY_FUNCTION__));           \
    static const std::string traceExited = traceEntered + " exited";                                                   \
    BlockOperationTrace trace(m_eventTracer, traceEntered, traceExited __VA_OPT__(, ) __VA_ARGS__)

ObjectStoreRetryStrategy PutRetry(const PutRequest* request)
{
    return request->HasFlag(PutRequest::NO_RETRY) ? ObjectStoreRetryStrategy::NoRetry
                                                  : ObjectStoreRetryStrategy::RetryUntilTimeout;
}

constexpr const char* VOLMARK_CONFIG = "VolmarkConfig";
constexpr int64_t STATS_FLUSH_INTERVAL_MS = 5000;

const Logger& LogStoreLogger()
{
    static const Logger logger("LogStore");
    return logger;
}

} // namespace

// The log store's face of the metadata store, through which the IO statistics updater reads and writes:
// every call awaits the metadata store actor held by the log store, at the log store's current priority,
// Flush at priority 0. Range reads run in a profiling scope of their own. Once the log store has let go
// of the metadata store (at its stop) every call fails instead.
class LogStore::MetaStoreFace : public TupleKeyStore
{
public:
    explicit MetaStoreFace(LogStore* owner) : m_owner(owner) {}

    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override
    {
        return m_owner->Await(m_owner->GetCurrentPriority(), Target(), &TupleKeyStore::CreateWriteBatch);
    }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        m_owner->Await(m_owner->GetCurrentPriority(), Target(), &TupleKeyStore::Commit, std::move(batch));
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        ProfileScope profile(ProfileManager::enabled.load(std::memory_order_relaxed)
                                 ? []
                             {
                                 static Profiler* profiler = Singleton<ProfileManager>::Instance().Get<Profiler>(
                                     GetFunctionNameFromSignature(KEY_STORE_READ_SIGNATURE));
                                 return profiler;
                             }()
                                 : nullptr);
        return m_owner->Await(m_owner->GetCurrentPriority(), Target(), &TupleKeyStore::GetIterator, query);
    }
    void Flush() override { m_owner->Await(MessagePriority(0), Target(), &TupleKeyStore::Flush); }

private:
    const std::shared_ptr<ActorRefBase>& Target() const
    {
        if (!m_owner->m_metaStore)
            VELOR_THROW(InvalidStateException("The log store has no metadata store."));
        return m_owner->m_metaStore;
    }

    LogStore* m_owner;
};

LogStore::LogStore(std::shared_ptr<ActorRefBase> objectStore, std::shared_ptr<ActorRefBase> metaStore,
                   std::shared_ptr<ActorRefBase> configManager, LogStoreParams params,
                   std::unique_ptr<FileLayoutManagerBase> layoutManager,
                   std::shared_ptr<const ObjectLayout::LayoutKvHelperBase> layoutCodec,
                   std::shared_ptr<const ResolutionStrategy> layoutConflicts)
    : m_objectStore(std::move(objectStore)), m_metaStore(std::move(metaStore)),
      m_configManager(std::move(configManager)), m_params(std::move(params)),
      m_descriptorCache(Layout::DESCRIPTOR_CACHE_CAPACITY), m_operations(this),
      m_layoutManager(std::move(layoutManager)),
      m_layoutCodec(layoutCodec ? std::move(layoutCodec)
                                : std::shared_ptr<const ObjectLayout::LayoutKvHelperBase>(
                                      ObjectLayout::LayoutKvHelperBase::CreateHelper(m_params.volmarkVersion))),
      m_layoutConflicts(std::move(layoutConflicts)), m_eventTracer(GetEventTracer("logstore"))
{
    if (m_metaStore)
    {
        m_metaStoreFace = std::make_unique<MetaStoreFace>(this);
        m_ioStats = std::make_unique<IOStatsUpdater>(m_params.nodeId, m_metaStoreFace.get(), m_params.volmarkVersion);
    }
}

LogStore::~LogStore() = default;

void LogStore::OnStart()
{
    // The section's current settings are not needed: the params already hold them.
    if (m_configManager)
        Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::RegisterObserver, GetHost()->GetName(),
              std::string(VOLMARK_CONFIG));
    RegisterForRemoteUpdates();
    RegisterForConflicts();
    if (m_ioStats)
        ScheduleFlushStats();
    CreateBlockReader();
    if (m_ioStats)
        m_ioStats->AwaitInit();
    m_started = true;
}

void LogStore::RegisterForRemoteUpdates()
{
    if (!m_metaStore || !m_layoutCodec)
        return;
    // All keys: the notifications need no replaced values.
    uint32_t id = Await(GetCurrentPriority(), m_metaStore, &MetaStoreObservable::RegisterObserver,
                        MetaStoreNotificationFilter(m_layoutCodec->GetLayoutNotificationFilter()), GetSelf(),
                        MetaStoreObservable::AllKeys);
    m_remoteUpdateIds.push_back(id);
}

void LogStore::DeregisterForRemoteUpdates()
{
    std::vector<uint32_t> ids = std::move(m_remoteUpdateIds);
    m_remoteUpdateIds.clear();
    for (uint32_t id : ids)
        Await(GetCurrentPriority(), m_metaStore, &MetaStoreObservable::DeregisterObserver, id);
}

void LogStore::RegisterForConflicts()
{
    // Later volmarks keep a file's layout in its metadata record, whose conflicts the namespace resolves.
    if (m_params.snapshotId != LIVE_SNAPSHOT_ID || m_params.volmarkVersion >= VolmarkV4 || !m_metaStore ||
        !m_layoutCodec)
        return;
    if (!m_layoutConflicts || m_ownConflictResolver)
    {
        static const Logger conflictsLogger(V3::FileLayoutConflicts::LOGGER_NAME);
        m_layoutConflicts = std::make_shared<V3::FileLayoutConflicts>(conflictsLogger, m_layoutCodec);
        m_ownConflictResolver = true;
    }
    m_conflictRegistration = Await(GetCurrentPriority(), m_metaStore, &ConflictResolvable::RegisterResolutionStrategy,
                                   ConflictKeyFilter(m_layoutCodec->GetLayoutNotificationFilter()), GetSelf());
}

void LogStore::DeregisterForConflicts()
{
    if (!m_conflictRegistration)
        return;
    uint32_t id = *m_conflictRegistration;
    m_conflictRegistration.reset();
    Await(GetCurrentPriority(), m_metaStore, &ConflictResolvable::DeregisterResolutionStrategy, id);
}

ResolvedTransactions LogStore::ResolveConflict(const TransactionConflictsProvider& provider) const
{
    return m_layoutConflicts ? m_layoutConflicts->ResolveConflict(provider) : ResolvedTransactions();
}

void LogStore::OnRemoteUpdates(const MetaStoreRemoteUpdates& updates)
{
    ProfileScope profile(ProfileManager::enabled.load(std::memory_order_relaxed)
                             ? []
                         {
                             static Profiler* profiler = Singleton<ProfileManager>::Instance().Get<Profiler>(
                                 GetFunctionNameFromSignature(
                                     "virtual void BlockStore::LogStore::OnRemoteUpdates(MetaStoreTransaction)"));
                             return profiler;
                         }()
                             : nullptr);
    for (const std::shared_ptr<MetaStoreRemoteUpdate>& update : updates)
    {
        if (m_remoteUpdateIds.empty() || !m_layoutCodec)
            return;
        if (!update || !m_layoutCodec->IsLiveKey(update->key))
            continue;
        Invalidate(m_layoutCodec->LiveKeyToLogicalId(update->key), BlockInterval(0, 0xFFFFFFFFu),
                   update->operation == KeyStoreOperation::Delete);
    }
}

void LogStore::ScheduleFlushStats()
{
    AsyncAfter(GetCurrentPriority(), STATS_FLUSH_INTERVAL_MS, GetSelf(), &IOStatsControl::PeriodicIOStatsFlush);
}

void LogStore::PeriodicIOStatsFlush()
{
    if (!m_ioStats)
        return;
    CallInFlight call(this);
    try
    {
        m_ioStats->AwaitFlush();
    }
    catch (const std::exception& e)
    {
        // The counts stay pending; the next flush writes them.
        LOG_WARNING(LogStoreLogger(), "IO statistics flush failed: ", e.what());
    }
    if (m_started)
        ScheduleFlushStats();
}

void LogStore::FlushIoStats()
{
    CallInFlight call(this);
    if (m_ioStats)
        m_ioStats->AwaitFlush();
}

IOStats LogStore::GetIOStats()
{
    if (!m_ioStats)
        return IOStats();
    CallInFlight call(this);
    m_ioStats->AwaitFlush();
    return m_ioStats->AwaitGetAggregatedStats();
}

void LogStore::BookGets(const IoStatsAccumulator& reads)
{
    if (!m_ioStats)
        return;
    m_ioStats->IncrementGetStats(reads.GetRecord(0));
    m_ioStats->IncrementHttpGetStats(reads.GetRecord(1));
    m_ioStats->IncrementHttpFileGetStats(reads.GetRecord(2));
}

void LogStore::CreateBlockReader()
{
    BlockReader::Params params;
    params.bucket = m_params.bucketName;
    params.objectPrefix = m_params.objectPrefix;
    params.readCallback = [this](uint64_t bytes) { m_performance.totalBytesRead += bytes; };
    params.objectStore = m_objectStore;
    params.allocator = m_params.allocator;
    if (m_params.volmarkVersion >= VolmarkV9)
    {
        params.commonKeyHelper = std::make_unique<Config::CommonConfigKeyHelper>();
        LoadCommonConfigKey(params.commonKeyHelper.get());
    }
    m_blockReader = std::make_unique<BlockReader>(this, std::move(params));
}

void LogStore::LoadCommonConfigKey(Config::CommonConfigKeyHelper* helper)
{
    // The helper's own loader wants the manager's interface at hand; here the manager is an actor.
    if (!m_configManager)
        return;
    try
    {
        Config::Setting setting;
        bool found = Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::TryGetSetting,
                           std::string(Config::CONFIG_BOOTSTRAP_TARGET), std::string(Config::COMMON_CONFIG_KEY),
                           ConfigManagerBase::Global, &setting);
        if (found)
        {
            SecureString key = ToSecureString(Config::Detail::TupleAccess::Text(setting.Serialize()));
            // An empty key would "decrypt" a stored URL to itself, so a single-object URL, which may carry
            // credentials, would be used as stored: without a key such reads fail instead.
            if (key.empty())
            {
                LOG_WARNING(LogStoreLogger(), "The common config key is empty; single-object files cannot be read");
                return;
            }
            helper->SetCommonConfigKey(key);
            SecureWipe(key);
            LOG_INFO(LogStoreLogger(), "Loaded common config key");
            return;
        }
        LOG_WARNING(LogStoreLogger(), "Failed to load common config key");
    }
    catch (const std::exception& e)
    {
        // Reads of single-object files then fail; every other read still works.
        LOG_WARNING(LogStoreLogger(), "Failed to load common config key: ", e.what());
    }
}

void LogStore::OnConfigChanged(const Config::SettingList& settings)
{
    bool reconfigure = false;
    for (const Config::Setting& setting : settings)
        reconfigure |= setting.GetTargetName() == VOLMARK_CONFIG && setting.GetSettingName() == "reconfigureSequence";
    if (!reconfigure || !m_configManager)
        return;
    CallInFlight call(this);
    Config::SettingList section =
        Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::GetTargetConfig, std::string(VOLMARK_CONFIG));
    for (const Config::Setting& setting : section)
    {
        if (setting.GetSettingName() == "bucketName")
            m_params.bucketName = setting.ToString();
        else if (setting.GetSettingName() == "objectPrefix")
            m_params.objectPrefix = setting.ToString();
    }
    ConnectionParams params = ObjectStoreHelper::GetClientReconfigureParams(section);
    // The section carries no protocol and no proxy: without the running ones the store would switch an
    // http endpoint to https and drop its proxy.
    ConnectionParams current = Await(GetCurrentPriority(), m_objectStore, &ObjectStoreConfig::GetConnectionParams);
    for (const char* key : {"protocol", "proxy", "proxyFqdn"})
    {
        bool named = false;
        for (const auto& pair : params)
            named |= pair.first == key;
        if (named)
            continue;
        for (const auto& pair : current)
            if (pair.first == key)
                params.push_back(pair);
    }
    Await(GetCurrentPriority(), m_objectStore, &ObjectStoreConfig::ChangeConnectionParams, params);
    // Block reads follow the new bucket and prefix as descriptor fetches do.
    if (m_blockReader)
        CreateBlockReader();
}

void LogStore::OnStop()
{
    m_started = false;
    LOG_INFO(LogStoreLogger(), "Incoming IOs stopped.");
    LOG_INFO(LogStoreLogger(), "Waiting ongoing operations to complete...");
    m_operations.CancelBackendRequests();
    m_operations.AwaitAll();
    AwaitCallsInFlight();
    LOG_INFO(LogStoreLogger(), "Ongoing operations completed.");
    // A metadata store that stopped first (a tear-down stops every actor at once) refuses these calls and
    // has let go of the registrations itself: the refusal must not keep the rest of the stop from running.
    ExecuteSafe([this] { DeregisterForRemoteUpdates(); });
    ExecuteSafe([this] { DeregisterForConflicts(); });
    if (m_ioStats)
    {
        try
        {
            m_ioStats->AwaitFlush();
        }
        catch (const std::exception& e)
        {
            LOG_WARNING(LogStoreLogger(), "IO statistics flush failed: ", e.what());
        }
    }
    // Nothing runs any more that could use them: the calls above have ended and no new call is taken.
    m_objectStore.reset();
    m_metaStore.reset();
    m_layoutManager.reset();
    CallableActorBase::OnStop();
}

void LogStore::AwaitCallsInFlight()
{
    // OnStop runs as a call of its own only when the runtime stops the actor, never counted here.
    while (m_callsInFlight != 0)
        m_callsEnded.Await();
}

void LogStore::RaiseInvalidStateException() const
{
    VELOR_THROW(ObjectStoreException("Invalid state!", true),
                "All IO calls will be rejected when the LogStore is in stopping state.");
}

void LogStore::CheckStarted() const
{
    if (!m_started)
        RaiseInvalidStateException();
}

Layout::ManagerContext LogStore::CreateManagerContext(WriteOperation* operation)
{
    return Layout::ManagerContext(
        m_params.volmarkVersion, ++m_contextCounter, m_params.bucketName, m_params.objectPrefix, &LogStoreLogger(),
        &m_descriptorCache, operation ? operation->GetUncommittedLayout() : nullptr, this, m_layoutManager.get(),
        m_params.nodeId, &m_performance, m_params.allocator ? m_params.allocator->GetBlockSize() : 0,
        m_params.healingStrategy);
}

std::vector<Block> LogStore::Get(GetRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    CheckStarted();
    VELOR_LOGSTORE_TRACE(request->fileId.GetVersion(), request->blocks.begin, request->blocks.end);
    CallInFlight call(this);
    CallTimer timer(&m_performance.totalReads, &m_performance.totalReadTime);
    Layout::ManagerContext context = CreateManagerContext(nullptr);
    FileLayout layout = LayoutReadHelper::AwaitRead(*request, &context);
    for (const BlockLayout& block : layout.blocks)
        request->outcome.versions.push_back(BlockVersion{block.blockId, block.version});

    GetObjectOptions options;
    options.retryStrategy = request->HasFlag(GetRequest::NO_RETRY) ? ObjectStoreRetryStrategy::NoRetry
                                                                   : ObjectStoreRetryStrategy::RetryUntilTimeout;
    options.remoteCacheOnly = request->HasFlag(GetRequest::REMOTE_CACHE_DEST);

    GetDataContext reads(layout, options, request->cryptoKey);
    std::exception_ptr failure;
    // Every read is started before the first is awaited; a block that cannot be scheduled fails the
    // request once the reads already started have ended.
    try
    {
        for (const BlockLayout& block : layout.blocks)
            m_blockReader->ScheduleRead(block, &reads);
    }
    catch (const std::exception&)
    {
        failure = std::current_exception();
    }
    std::vector<std::shared_ptr<FutureMessage>> futures(reads.futures.begin(), reads.futures.end());
    AwaitAll(futures.begin(), futures.end());

    std::vector<Block> blocks;
    IoStatsAccumulator readStats;
    for (size_t i = 0; i < reads.futures.size(); ++i)
    {
        try
        {
            MemRange range = reads.futures[i]->Get();
            const BlockLayout& expected = *reads.layouts[i];
            if (range.Size() != expected.size || range.Data() != reads.buffers[i]->Data())
                VELOR_THROW(ObjectStoreException("Object read returned fewer bytes than the layout holds", true),
                            expected.physId.is_nil() ? std::string("external base file")
                                                     : ObjectLayout::LayoutKvHelperBase::CreateObjectKey(
                                                           expected.physId, m_params.objectPrefix),
                            expected.offset, expected.size, range.Size());
            readStats.AccumulateGet(reads.metadata[i], range.Size());
            blocks.push_back(std::move(*reads.blocks[i]));
        }
        catch (const std::exception&)
        {
            if (!failure)
                failure = std::current_exception();
        }
    }
    BookGets(readStats);
    if (failure)
        std::rethrow_exception(failure);
    return blocks;
}

void LogStore::Put(PutRequest* request)
{
    // One object per block: a put of several blocks comes back to this actor as one put per block.
    if (PutRequestSplitter(*this).AwaitPut(request, GetSelf()))
        return;
    VELOR_PROFILE_FUNCTION();
    CheckPutBlocks(request);
    CheckStarted();
    VELOR_LOGSTORE_TRACE(request->fileId.GetVersion(),
                         request->blocks.empty() ? INVALID_BLOCK_ID : request->blocks.front().id);
    CallInFlight call(this);
    CallTimer timer(&m_performance.totalWrites, &m_performance.totalWriteTime);
    WriteOperation operation(request->fileId, WriteOperation::Put, &m_operations);
    if (IsMetadataOperation(request))
        ExecuteTouchOperation(&operation);
    else
        ExecutePutOperation(&operation, request);
    RecordOperationTimes(operation);
}

void LogStore::ExecuteTouchOperation(WriteOperation* operation)
{
    {
        MutexGuard lock(operation->GetMutex());
        operation->Activate();
    }
    AwaitPrevOrCommit(operation);
}

void LogStore::ExecutePutOperation(WriteOperation* operation, PutRequest* request)
{
    Uuid id = m_uuidGenerator.Generate();
    MutableBuffer buffer;
    try
    {
        MemRange range;
        {
            MutexGuard lock(operation->GetMutex());
            operation->Activate();
            Layout::ManagerContext context = CreateManagerContext(operation);
            range = m_params.volmarkVersion > VolmarkV3
                        ? LayoutWriteHelper::AwaitWrite(id, request, &buffer, &context)
                        : LayoutWriteHelperV3::AwaitWrite(id, request, &buffer, &context);
        }
        AwaitPut(operation, id, range, PutRetry(request));
    }
    catch (const std::exception&)
    {
        operation->Complete(std::current_exception());
        throw;
    }
    AwaitPrevOrCommit(operation);
}

void LogStore::AwaitPut(WriteOperation* operation, const Uuid& id, MemRange range, ObjectStoreRetryStrategy retry)
{
    std::string key = ObjectLayout::LayoutKvHelperBase::CreateObjectKey(id, m_params.objectPrefix);
    auto future =
        Async(GetCurrentPriority(), m_objectStore, &ObjectStore::PutObject, m_params.bucketName, key, range, retry);
    operation->SetBackendFuture(future);
    try
    {
        Await(future);
    }
    catch (...)
    {
        operation->ResetBackendFuture();
        throw;
    }
    operation->ResetBackendFuture();
    m_performance.totalBytesWritten += range.Size();
    if (m_ioStats)
        m_ioStats->IncrementPutStats(1, range.Size());
}

void LogStore::AwaitPrevOrCommit(WriteOperation* operation)
{
    WriteOperation* previous = nullptr;
    {
        MutexGuard lock(operation->GetMutex());
        previous = operation->GetPrev();
        operation->Complete();
        if (previous)
        {
            previous->ReplaceUncommittedLayout(operation, &LogStoreLogger());
            operation->SetDependsOn(previous);
        }
        else
            AwaitCommit(operation);
    }
    if (previous)
        operation->AwaitPrevious();
}

void LogStore::AwaitCommit(WriteOperation* operation)
{
    try
    {
        Layout::ManagerContext context = CreateManagerContext(operation);
        LayoutWriteHelper::AwaitCommit(operation->GetFileId(), &context);
    }
    catch (const std::exception&)
    {
        // The writes merged into this one, and the next one built on its layout, were not committed
        // either: they must not report success.
        operation->Fail(std::current_exception());
        throw;
    }
}

void LogStore::Truncate(TruncateRequest* request)
{
    VELOR_PROFILE_FUNCTION();
    CheckTruncateBlocks(request);
    CheckStarted();
    VELOR_LOGSTORE_TRACE(request->fileId.GetVersion(), request->blocks.front().id);
    CallInFlight call(this);
    CallTimer timer(&m_performance.totalWrites, &m_performance.totalWriteTime);
    const Block& first = request->blocks.front();
    bool partial = first.buffer.Size() != 0;
    uint32_t count = partial ? first.id + 1 : first.id;
    {
        WriteOperation operation(request->fileId, WriteOperation::Truncate, &m_operations);
        ExecuteTruncateOperation(&operation, request->fileId, count);
        RecordOperationTimes(operation);
    }
    if (partial)
    {
        WriteOperation operation(request->fileId, WriteOperation::Put, &m_operations);
        ExecutePutOperation(&operation, request);
        RecordOperationTimes(operation);
    }
}

void LogStore::ExecuteTruncateOperation(WriteOperation* operation, const FileId& fileId, uint32_t count)
{
    Uuid id = m_uuidGenerator.Generate();
    MutableBuffer buffer;
    try
    {
        MemRange range;
        {
            MutexGuard lock(operation->GetMutex());
            operation->Activate();
            Layout::ManagerContext context = CreateManagerContext(operation);
            range = LayoutTruncateHelper::AwaitTruncate(id, fileId, count, &buffer, &context);
        }
        if (!range.IsEmpty())
            AwaitPut(operation, id, range, ObjectStoreRetryStrategy::RetryUntilTimeout);
    }
    catch (const std::exception&)
    {
        operation->Complete(std::current_exception());
        throw;
    }
    AwaitPrevOrCommit(operation);
}

void LogStore::Delete(const FileId& fileId)
{
    VELOR_PROFILE_FUNCTION();
    CheckStarted();
    VELOR_LOGSTORE_TRACE(fileId.GetVersion());
    CallInFlight call(this);
    CallTimer timer(&m_performance.totalDeletes, &m_performance.totalDeleteTime);
    m_operations.CancelBackendRequests(fileId);
    m_operations.AwaitAll(fileId);
    WriteOperation operation(fileId, WriteOperation::Delete, &m_operations);
    {
        MutexGuard lock(operation.GetMutex());
        operation.Activate();
    }
    {
        MutexGuard lock(operation.GetMutex());
        try
        {
            Layout::ManagerContext context = CreateManagerContext(&operation);
            LayoutRootHelper::AwaitDelete(fileId, &context);
        }
        catch (const std::exception&)
        {
            operation.Complete(std::current_exception());
            throw;
        }
        try
        {
            operation.Complete();
        }
        catch (const ObjectStoreException&)
        {
            // A delete goes on even when an earlier write of the file failed.
        }
        AwaitCommit(&operation);
    }
    RecordOperationTimes(operation);
}

void LogStore::RecordOperationTimes(const WriteOperation& operation)
{
    m_performance.totalWriteActiveTime += static_cast<uint64_t>(operation.GetActiveTime());
    m_performance.totalWritePendingCompletionTime += static_cast<uint64_t>(operation.GetPendingCompletionTime());
}

void LogStore::GetBlockVersions(BlockVersionRequest* request)
{
    CheckStarted();
    CallInFlight call(this);
    Layout::ManagerContext context = CreateManagerContext(nullptr);
    LayoutReadHelper::AwaitGetBlockVersions(request, &context, ObjectStoreRetryStrategy::RetryUntilTimeout);
}

void LogStore::Invalidate(const FileId& fileId, BlockInterval blocks, bool immediate)
{
    if (auto dependency = m_dependency.lock())
        Async(GetCurrentPriority(), dependency, &BlockStoreInvalidate::Invalidate, fileId, blocks, immediate);
}

void LogStore::AwaitAllPendingInvalidates()
{
    if (GetCurrentPriority() == MessagePriority(0))
        return;
    Await(MessagePriority(0), GetSelf(), &BlockStoreInvalidate::AwaitAllPendingInvalidates);
}

LogStorePerformance LogStore::GetLogStorePerformance()
{
    LogStorePerformance performance = m_performance;
    uint64_t pending = 0;
    uint64_t active = 0;
    uint64_t completed = 0;
    m_operations.GetOperationCount(&pending, &active, &completed);
    performance.scheduledWrites = pending + active + completed;
    performance.activeWrites = active;
    performance.pendingCompletionWrites = completed;
    return performance;
}

MemRange LogStore::GetObject(const std::string& bucket, const std::string& key, BasicMutableBuffer* buffer,
                             uint64_t offset, GetObjectOptions options)
{
    // The store reports through the options where the read was served from.
    ReadMetadata metadata;
    bool* servedFromCache = options.servedFromCache ? options.servedFromCache : &metadata.fromRemoteCache;
    bool* cacheHit = options.cacheHit ? options.cacheHit : &metadata.remoteCacheHit;
    options.servedFromCache = servedFromCache;
    options.cacheHit = cacheHit;
    MemRange range =
        Await(GetCurrentPriority(), m_objectStore, &ObjectStore::GetObject, bucket, key, buffer, offset, options);
    metadata.fromRemoteCache = *servedFromCache;
    metadata.remoteCacheHit = *cacheHit;
    IoStatsAccumulator reads;
    reads.AccumulateGet(metadata, range.Size());
    BookGets(reads);
    return range;
}

void LogStore::PutObject(const std::string& bucket, const std::string& key, MemRange data,
                         ObjectStoreRetryStrategy retryStrategy)
{
    Await(GetCurrentPriority(), m_objectStore, &ObjectStore::PutObject, bucket, key, data, retryStrategy);
    m_performance.totalBytesWritten += data.Size();
    if (m_ioStats)
        m_ioStats->IncrementPutStats(1, data.Size());
}

} // namespace BlockStore
