#include "BlockStore/LogStore/LogStore.h"

#include <atomic>
#include <chrono>

#include "Actors/ResumableActorHostBase.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "BlockStore/LogStore/Helpers/LayoutReadHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutRootHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutTruncateHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutWriteHelper.h"
#include "BlockStore/LogStore/Helpers/LayoutWriteHelperV3.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Logger/FunctionName.h"
#include "Common/Logger/Logging.h"
#include "Common/Profile/ProfileScope.h"
#include "DevSupport/EventTracer.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "ObjectStore/Common/ObjectStoreHelper.h"
#include "ObjectStore/Interfaces/ObjectStore.h"
#include "ObjectStore/Interfaces/ObjectStoreConfig.h"
#include "ObjectStore/ObjectStoreExceptions.h"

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

const Logger& LogStoreLogger()
{
    static const Logger logger("LogStore");
    return logger;
}

} // namespace

LogStore::LogStore(std::shared_ptr<ActorRefBase> objectStore, std::shared_ptr<ActorRefBase> metaStore,
                   std::shared_ptr<ActorRefBase> configManager, LogStoreParams params,
                   std::unique_ptr<FileLayoutManagerBase> layoutManager)
    : m_objectStore(std::move(objectStore)), m_metaStore(std::move(metaStore)),
      m_configManager(std::move(configManager)), m_params(std::move(params)),
      m_descriptorCache(Layout::DESCRIPTOR_CACHE_CAPACITY), m_operations(this),
      m_layoutManager(std::move(layoutManager)), m_eventTracer(GetEventTracer("logstore"))
{
}

LogStore::~LogStore() = default;

void LogStore::OnStart()
{
    // The section's current settings are not needed: the params already hold them.
    if (m_configManager)
        Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::RegisterObserver, GetHost()->GetName(),
              std::string(VOLMARK_CONFIG));
    m_started = true;
}

void LogStore::OnConfigChanged(const Config::SettingList& settings)
{
    bool reconfigure = false;
    for (const Config::Setting& setting : settings)
        reconfigure |= setting.GetTargetName() == VOLMARK_CONFIG && setting.GetSettingName() == "reconfigureSequence";
    if (!reconfigure || !m_configManager)
        return;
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
}

void LogStore::OnStop()
{
    m_started = false;
    LOG_INFO(LogStoreLogger(), "Incoming IOs stopped.");
    LOG_INFO(LogStoreLogger(), "Waiting ongoing operations to complete...");
    m_operations.CancelBackendRequests();
    m_operations.AwaitAll();
    LOG_INFO(LogStoreLogger(), "Ongoing operations completed.");
    CallableActorBase::OnStop();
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
    CallTimer timer(&m_performance.totalReads, &m_performance.totalReadTime);
    Layout::ManagerContext context = CreateManagerContext(nullptr);
    FileLayout layout = LayoutReadHelper::AwaitRead(*request, &context);
    for (const BlockLayout& block : layout.blocks)
        request->outcome.versions.push_back(BlockVersion{block.blockId, block.version});

    GetObjectOptions options;
    options.retryStrategy = request->HasFlag(GetRequest::NO_RETRY) ? ObjectStoreRetryStrategy::NoRetry
                                                                   : ObjectStoreRetryStrategy::RetryUntilTimeout;
    options.remoteCacheOnly = request->HasFlag(GetRequest::REMOTE_CACHE_DEST);

    struct Read
    {
        std::shared_ptr<Block> block;
        BasicMutableBuffer raw;
        std::string key;
        const BlockLayout* layout;
        std::shared_ptr<Future<MemRange>> future;
    };
    std::vector<Read> reads;
    reads.reserve(layout.blocks.size());
    for (const BlockLayout& block : layout.blocks)
    {
        if (block.physId.is_nil())
            VELOR_THROW(UnsupportedLayoutFeatureException("Reading external base files is not supported"),
                        request->fileId);
        Read read;
        read.block = Block::MakeAllocWithStandardAux(block.blockId, block.size, m_params.allocator);
        read.raw = read.block->buffer.GetRawBuffer();
        read.key = ObjectLayout::LayoutKvHelperBase::CreateObjectKey(block.physId, m_params.objectPrefix);
        read.layout = &block;
        reads.push_back(std::move(read));
    }
    // Every read is started before the first is awaited.
    for (Read& read : reads)
        read.future = Async(GetCurrentPriority(), m_objectStore, &ObjectStore::GetObject, m_params.bucketName, read.key,
                            &read.raw, read.layout->offset, options);
    std::vector<std::shared_ptr<FutureMessage>> futures;
    for (const Read& read : reads)
        futures.push_back(read.future);
    AwaitAll(futures.begin(), futures.end());

    std::exception_ptr failure;
    std::vector<Block> blocks;
    for (Read& read : reads)
    {
        try
        {
            MemRange range = read.future->Get();
            if (range.Size() != read.layout->size || range.Data() != read.raw.Data())
                VELOR_THROW(ObjectStoreException("Object read returned fewer bytes than the layout holds", true),
                            read.key, read.layout->offset, read.layout->size, range.Size());
            m_performance.totalBytesRead += range.Size();
            blocks.push_back(std::move(*read.block));
        }
        catch (const std::exception&)
        {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return blocks;
}

void LogStore::Put(PutRequest* request)
{
    if (request->blocks.size() > 1)
    {
        // One object per block: send the pieces to this actor as puts of their own, all at once.
        std::vector<PutRequest> pieces;
        pieces.reserve(request->blocks.size());
        for (Block& block : request->blocks)
        {
            PutRequest piece;
            piece.fileId = request->fileId;
            piece.flags = request->flags;
            piece.cryptoKey = request->cryptoKey;
            piece.blocks.push_back(std::move(block));
            pieces.push_back(std::move(piece));
        }
        request->blocks.clear();
        std::vector<std::shared_ptr<Future<void>>> futures;
        for (PutRequest& piece : pieces)
            futures.push_back(Async(GetCurrentPriority(), GetSelf(), &BlockStoreBase::Put, &piece));
        AwaitAll(futures.begin(), futures.end());
        for (auto& future : futures)
            future->Get();
        for (const PutRequest& piece : pieces)
            if (!piece.versions.empty())
                request->versions.push_back(piece.versions.front());
        return;
    }
    VELOR_PROFILE_FUNCTION();
    CheckPutBlocks(request);
    CheckStarted();
    VELOR_LOGSTORE_TRACE(request->fileId.GetVersion(),
                         request->blocks.empty() ? INVALID_BLOCK_ID : request->blocks.front().id);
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
    return Await(GetCurrentPriority(), m_objectStore, &ObjectStore::GetObject, bucket, key, buffer, offset, options);
}

void LogStore::PutObject(const std::string& bucket, const std::string& key, MemRange data,
                         ObjectStoreRetryStrategy retryStrategy)
{
    Await(GetCurrentPriority(), m_objectStore, &ObjectStore::PutObject, bucket, key, data, retryStrategy);
    m_performance.totalBytesWritten += data.Size();
}

} // namespace BlockStore
