#include "FileStore/FileStore/FileStoreActor.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>

#include "Actors/ActorEventHandler.h"
#include "Actors/ActorHostBase.h"
#include "BlockStore/Common/FileTooBigException.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/FunctionName.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Time/TimeUnits.h"
#include "Common/Utils/Singleton.h"
#include "ConfigManager/Actor/ConfigAccess.h"
#include "DevSupport/DebugPointControl.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/EventTracer.h"
#include "FileStore/FileStore/FileStoreSettings.h"
#include "KeyStore/Common/AwaitingTupleKeyStore.h"
#include "MetaStore/Common/DefaultConflictResolver.h"
#include "MetaStore/Common/SharedInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreInterfaces.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"
#include "Metadata/SyncFileNodeManager.h"
#include "Metadata/V3/FileNodeManager.h"
#include "ObjectStore/Interfaces/StoreSchedulerEventSource.h"

namespace FileStore
{
namespace
{
constexpr BlockInterval METADATA_BLOCK(BlockStore::METADATA_BLOCK_ID, BlockStore::INVALID_BLOCK_ID);
constexpr BlockInterval ALL_BLOCKS(0, BlockStore::INVALID_BLOCK_ID);

// One call id counter for every traced operation of every file store.
using OperationTrace = NamedCallTrace<struct FileStoreOperationTag>;

std::mutex g_resolverBuilderMutex;
FileNodeConflictResolverBuilder g_resolverBuilder;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
} // namespace

void SetFileNodeConflictResolverBuilder(FileNodeConflictResolverBuilder builder)
{
    std::lock_guard lock(g_resolverBuilderMutex);
    g_resolverBuilder = std::move(builder);
}

std::unique_ptr<ResolutionStrategy> BuildFileNodeConflictResolver(VolmarkVersion version,
                                                                  const FileMetadataKvHelperBase& fileMetadata,
                                                                  const ObjectLayout::LayoutKvHelperBase& layout,
                                                                  std::shared_ptr<const NodeKvHelper> node)
{
    FileNodeConflictResolverBuilder builder;
    {
        std::lock_guard lock(g_resolverBuilderMutex);
        builder = g_resolverBuilder;
    }
    if (builder)
        return builder(version, fileMetadata, layout, std::move(node));
    return std::make_unique<DefaultConflictResolver>(Logger("FileStore"));
}

std::unique_ptr<FileNodeManagerExtended> CreateFileNodeManager(VolmarkVersion version,
                                                               std::shared_ptr<ActorRefBase> metaStore,
                                                               ResumableActor* actor,
                                                               const FileNodeManagerParams& params)
{
    std::unique_ptr<FileNodeManager> manager;
    if (version < VolmarkV4)
        manager = std::make_unique<V3::FileNodeManager>(metaStore, actor, params);
    else
        manager = std::make_unique<FileNodeManager>(params, std::make_shared<AwaitingTupleKeyStore>(metaStore, actor));
    return std::make_unique<SyncFileNodeManager>(std::move(metaStore), actor, std::move(manager));
}

FileStoreActor::FileStoreActor(const FileStoreParams& params)
    : m_nextStage(params.nextStage), m_metaStore(params.metaStore), m_timeSyncActor(params.time.timeSyncActor),
      m_allocator(params.allocator), m_nodeId(params.nodeId), m_snapshotId(params.snapshotId),
      m_version(params.version), m_locks(this),
      m_timeProvider(std::make_shared<SystemTimeProvider>(STORAGE_TIERING_TIME_PROVIDER_NAME, params.time.clockFactory))
{
}

FileStoreActor::~FileStoreActor() = default;

BlockStore::ExtendedObjectId FileStoreActor::LiveId(const FileId& fileId) const
{
    return BlockStore::ExtendedObjectId(fileId);
}

FileStore& FileStoreActor::Core()
{
    if (!m_core)
        VELOR_THROW(InvalidStateException("The file store is not started."));
    return *m_core;
}

// ---- data operations -------------------------------------------------------------------------------------

MemRange FileStoreActor::Get(const FileId& fileId, BasicMutableBuffer* buffer, uint64_t offset, const SecureString& key,
                             RequestOptions options)
{
    VELOR_PROFILE_FUNCTION();
    OperationTrace trace(m_tracer, "FileStoreActor::Get", fileId.ToTupleElement(), uint64_t(buffer->Size()), offset);
    return AwaitGetUnguarded(fileId, buffer, offset, key, options);
}

MemRange FileStoreActor::AwaitGetUnguarded(const FileId& fileId, BasicMutableBuffer* buffer, uint64_t offset,
                                           const SecureString& key, RequestOptions options)
{
    VELOR_PROFILE_FUNCTION();
    FileStore& core = Core();
    const PreparedGetOperation prepared = core.PrepareGetRequest(fileId, offset, buffer->Size(), key, options);
    const OffsetInterval range = FileStore::CalculateByteRange(offset, prepared.operation.fileSize, buffer->Size());
    if (prepared.request)
    {
        BlockStore::CachedResult cached = m_prefetcher->GetCached(prepared.request.get());
        if (!cached.blocks.empty())
        {
            core.ProcessCachedBlocks(BlockConstPointerVector(cached.blocks.begin(), cached.blocks.end()), range,
                                     buffer);
            m_prefetcher->OnMemCacheHit(prepared.request.get(), cached);
        }
        if (cached.remainingRequest)
        {
            const uint32_t first = cached.remainingRequest->blocks.begin;
            const BlockVector fetched = m_prefetcher->FetchAndFillCache(cached.remainingRequest.get());
            core.ProcessFetchedBlocks(prepared.operation.fileSize, offset, first, FileStore::ToBlockPointers(fetched),
                                      buffer);
        }
    }
    return FileStore::ProcessGetResult(fileId, offset, prepared.operation, buffer);
}

FileStoreBase::PutOutcome FileStoreActor::Put(const FileId& fileId, MemRange data, uint64_t offset,
                                              const SecureString& key, RequestOptions options)
{
    VELOR_PROFILE_FUNCTION();
    OperationTrace trace(m_tracer, "FileStoreActor::Put", fileId.ToTupleElement(), uint64_t(data.Size()), offset);
    if (data.Size() == 0)
        return AwaitPutEmpty(fileId, offset, key, options);
    return AwaitPutBlocks(fileId, data, offset, key, options);
}

FileStoreBase::PutOutcome FileStoreActor::AwaitPutBlocks(const FileId& fileId, MemRange data, uint64_t offset,
                                                         const SecureString& key, RequestOptions options)
{
    if (data.Size() > UINT64_MAX - offset)
        VELOR_THROW(FileTooBigException("File size limit exceeded."));
    const OffsetInterval range(offset, offset + data.Size());
    // Refuses a range past the block id space before anything is locked.
    const BlockInterval blocks = Core().ToBlockRange(range);
    BlockStore::AwaitableRangeGuard<uint32_t> guard(&m_locks, LiveId(fileId), blocks);
    return AwaitPutBlocksUnguarded(fileId, data, key, options, range);
}

FileStoreBase::PutOutcome FileStoreActor::AwaitPutBlocksUnguarded(const FileId& fileId, MemRange data,
                                                                  const SecureString& key, RequestOptions options,
                                                                  const OffsetInterval& range)
{
    VELOR_PROFILE_FUNCTION();
    BlockVector boundary = AwaitGetPartialBoundaryBlocks(fileId, range, key, options);
    PreparedPutOperation prepared =
        Core().PreparePutWithBlocksOperation(fileId, data, key, options, range, std::move(boundary));
    m_prefetcher->Put(&prepared.request);
    Core().UpdateLocalMetadata(fileId, prepared.operation);
    return FileStore::GetPutOutcome(prepared.request.HasFlag(BlockStore::PutRequest::PIN_BLOCKS),
                                    prepared.request.pinned);
}

BlockVector FileStoreActor::AwaitGetPartialBoundaryBlocks(const FileId& fileId, const OffsetInterval& range,
                                                          const SecureString& key, RequestOptions options)
{
    VELOR_PROFILE_FUNCTION();
    const PartialBoundaryBlocks boundary = Core().GetPartialBoundaryBlocks(fileId, range, key, options);
    if (boundary.requests.empty())
        return {};
    return AwaitFetchBlocks(fileId, boundary.requests);
}

BlockVector FileStoreActor::AwaitFetchBlocks(const FileId& fileId, const GetRequestPtrs& requests)
{
    VELOR_PROFILE_FUNCTION();
    OperationTrace trace(m_tracer, "FileStoreActor::AwaitFetchBlocks", fileId.ToTupleElement(),
                         requests.empty() ? 0u : requests.back()->blocks.begin);
    BlockVector blocks;
    for (const auto& request : requests)
        for (BlockStore::Block& block : m_prefetcher->Get(request.get()))
            blocks.push_back(std::move(block));
    return blocks;
}

FileStoreBase::PutOutcome FileStoreActor::AwaitPutEmpty(const FileId& fileId, uint64_t offset, const SecureString& key,
                                                        RequestOptions options)
{
    BlockStore::AwaitableRangeGuard<uint32_t> guard(&m_locks, LiveId(fileId), METADATA_BLOCK);
    return AwaitPutEmptyUnguarded(fileId, offset, key, options);
}

FileStoreBase::PutOutcome FileStoreActor::AwaitPutEmptyUnguarded(const FileId& fileId, uint64_t offset,
                                                                 const SecureString& key, RequestOptions options)
{
    PreparedPutOperation prepared = Core().PrepareEmptyPutOperation(fileId, offset, key, options);
    m_prefetcher->Put(&prepared.request);
    Core().UpdateLocalMetadata(fileId, prepared.operation);
    return FileStore::GetPutOutcome(prepared.request.HasFlag(BlockStore::PutRequest::PIN_BLOCKS),
                                    prepared.request.pinned);
}

void FileStoreActor::Delete(const FileId& fileId)
{
    VELOR_PROFILE_FUNCTION();
    OperationTrace trace(m_tracer, "FileStoreActor::Delete", fileId.ToTupleElement());
    BlockStore::AwaitableRangeGuard<uint32_t> guard(&m_locks, LiveId(fileId), ALL_BLOCKS);
    DeleteUnguarded(fileId);
}

void FileStoreActor::DeleteUnguarded(const FileId& fileId)
{
    FileStore& core = Core();
    struct Invalidate
    {
        FileStore& core;
        FileId fileId;
        ~Invalidate() { core.InvalidateCachedFiles({fileId}); }
    } invalidate{core, fileId};
    try
    {
        m_prefetcher->Delete(fileId);
        core.Delete(fileId);
    }
    catch (const InvalidKeyException&)
    {
        // The file had nothing more to delete.
    }
}

void FileStoreActor::SetEndOfFile(const FileId& fileId, uint64_t size, const SecureString& key)
{
    VELOR_PROFILE_FUNCTION();
    OperationTrace trace(m_tracer, "FileStoreActor::SetEndOfFile", fileId.ToTupleElement(), size);
    FileMetadata metadata;
    const bool exists = GetFileMetadata(fileId, &metadata);
    const uint64_t current = exists ? metadata.size : 0;
    if (size < current)
    {
        BlockStore::AwaitableRangeGuard<uint32_t> guard(&m_locks, LiveId(fileId), ALL_BLOCKS);
        SetEndOfFileUnguarded(fileId, size, metadata.creationTime, key);
        return;
    }
    AwaitPutEmpty(fileId, size, key, RequestOptions{});
}

void FileStoreActor::SetEndOfFileUnguarded(const FileId& fileId, uint64_t size, uint64_t createTime,
                                           const SecureString& key)
{
    FileStore& core = Core();
    BlockVector fetched;
    if (const auto request = core.MakeGetRequestForTruncate(fileId, size, key))
        fetched = m_prefetcher->Get(request.get());
    PreparedPutOperation prepared = core.PrepareTruncateOperation(fileId, size, createTime, key, std::move(fetched));
    m_prefetcher->Truncate(&prepared.request);
    core.UpdateGlobalMetadataForTruncate(fileId, prepared.operation);
}

void FileStoreActor::SetUpdateTime(const FileId& fileId, uint64_t updateTime, const SecureString& key)
{
    VELOR_PROFILE_FUNCTION();
    OperationTrace trace(m_tracer, "FileStoreActor::SetUpdateTime", fileId.ToTupleElement(), updateTime);
    BlockStore::AwaitableRangeGuard<uint32_t> guard(&m_locks, LiveId(fileId), METADATA_BLOCK);
    SetUpdateTimeUnguarded(fileId, updateTime, key);
}

void FileStoreActor::SetUpdateTimeUnguarded(const FileId& fileId, uint64_t updateTime, const SecureString& key)
{
    PreparedPutOperation prepared = Core().PrepareUpdateTimeOperation(fileId, updateTime, key);
    m_prefetcher->Put(&prepared.request);
    Core().UpdateLocalMetadata(fileId, prepared.operation);
}

void FileStoreActor::FlushAll()
{
    m_prefetcher->FlushAll();
}

void FileStoreActor::Flush(const VecINodeIds& fileIds)
{
    m_prefetcher->Flush(fileIds);
}

// ---- metadata calls --------------------------------------------------------------------------------------

bool FileStoreActor::GetFileMetadata(const FileId& fileId, FileMetadata* out)
{
    return Core().GetMetadata(fileId, out);
}

void FileStoreActor::Create(const FileId& fileId)
{
    VELOR_PROFILE_FUNCTION();
    Core().Create(fileId);
}

void FileStoreActor::CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                                        const ObjectLayout::BasePointer& basePointer)
{
    VELOR_PROFILE_FUNCTION();
    Core().CreateFromMetadata(fileId, metadata, basePointer);
}

void FileStoreActor::InvalidateCache(const VecINodeIds& fileIds)
{
    VELOR_PROFILE_FUNCTION();
    Core().InvalidateCachedFiles(fileIds);
    if (m_memCache)
        m_memCache->InvalidateCachedFiles(fileIds);
}

void FileStoreActor::UpdateLocalMetadata(const FileId& fileId, const FileMetadataOperation& operation)
{
    VELOR_PROFILE_FUNCTION();
    Core().UpdateLocalMetadata(fileId, operation);
}

void FileStoreActor::UpdateGlobalMetadata(const FileId& fileId, const FileMetadataOperation& operation)
{
    VELOR_PROFILE_FUNCTION();
    Core().UpdateGlobalMetadata(fileId, operation);
}

void FileStoreActor::ClearLocalMetadata()
{
    VELOR_PROFILE_FUNCTION();
    Core().ClearLocalMetadata();
}

bool FileStoreActor::IsCached(const FileId& fileId)
{
    VELOR_PROFILE_FUNCTION();
    return Core().IsCached(fileId);
}

FsEntryState::RemoteData FileStoreActor::GetRemoteUploadState(const FileId& fileId)
{
    return Core().GetRemoteUploadState(fileId);
}

void FileStoreActor::AwaitAllPendingInvalidates()
{
    if (GetCurrentPriority() == MessagePriority::Normal)
        return;
    Await(MessagePriority::Normal, GetSelf(), &FileNodeManagerInternal::AwaitAllPendingInvalidates);
}

// ---- events ----------------------------------------------------------------------------------------------

void FileStoreActor::OnTimeSync(const HubTimeInfo& info)
{
    m_timeProvider->SyncHubTime(info);
}

void FileStoreActor::OnRemoteUpdates(const MetaStoreRemoteUpdates& updates)
{
    for (const auto& update : updates)
    {
        if (m_remoteUpdatesId == 0)
            return;
        OnRemoteUpdatesImpl(update->key);
    }
}

void FileStoreActor::OnRemoteUpdatesImpl(const Tuple& key)
{
    if (!m_fileMetadataCodec || !m_fileMetadataCodec->IsMetadataKey(key))
        return;
    const bool global = m_fileMetadataCodec->IsGlobalMetadataKey(key);
    const FileId fileId = m_fileMetadataCodec->ParseINodeId(key);
    if (global && m_memCache)
        m_memCache->InvalidateCachedFiles({fileId});
    Core().InvalidateCachedFiles({fileId});
}

void FileStoreActor::OnKeyRangeEvicted(const TupleRange& range)
{
    if (!m_nodeCodec || !m_nodeCodec->Range().IsInMetaKeyRange(range))
        return;
    // The file is named by the key that lies in the metadata range: the first, else the last.
    const ConstTuple first = range.Begin();
    const ConstTuple key = m_nodeCodec->Range().IsInMetaKeyRange(first) ? first : range.End();
    Core().InvalidateCachedFiles({m_fileMetadataCodec->ParseINodeId(key)});
}

ResolvedTransactions FileStoreActor::ResolveConflict(const TransactionConflictsProvider& conflicts) const
{
    if (!m_resolver)
        VELOR_THROW(InvalidStateException("The file store is not started."));
    return m_resolver->ResolveConflict(conflicts);
}

FileStore::Settings FileStoreActor::ApplyStuckStateInterval(FileStore::Settings settings,
                                                            const Config::SettingList& list)
{
    for (const Config::Setting& setting : list)
        if (setting.GetSettingName() == "StuckStateInterval")
            settings.stuckStateInterval = static_cast<uint64_t>(
                Time::Seconds::ToNanos(static_cast<int64_t>(setting.GetValue().Get(0).ScalarAsUint64())));
    return settings;
}

void FileStoreActor::OnConfigChanged(const Config::SettingList& settings)
{
    if (!GetHost() || GetHost()->GetState() != ActorState::RUNNING || !m_core)
        return;
    m_core->SetSettings(ApplyStuckStateInterval(m_core->GetSettings(), settings));
    m_memCache->ApplyConfig(settings);
}

// ---- forwarding ------------------------------------------------------------------------------------------

BlockStore::MemCachePerformance FileStoreActor::GetMemCachePerformance()
{
    return m_memCache->GetMemCachePerformance();
}

void FileStoreActor::SetMemCacheEnabled(bool enabled)
{
    m_memCache->SetMemCacheEnabled(enabled);
}

BlockStore::PrefetcherInfo FileStoreActor::GetInfo()
{
    return m_prefetcher->GetInfo();
}

void FileStoreActor::SetEnabled(bool enabled)
{
    m_prefetcher->SetEnabled(enabled);
}

bool FileStoreActor::IsEnabled()
{
    return m_prefetcher->IsEnabled();
}

void FileStoreActor::OnCacheEnabled(bool enabled)
{
    m_prefetcher->OnCacheEnabled(enabled);
}

void FileStoreActor::InjectDependencyActors(std::shared_ptr<ActorRefBase> fileSystemActor)
{
    m_prefetcher->SetFileSystemActor(std::move(fileSystemActor));
}

BlockStore::PrefetcherPerformance FileStoreActor::GetPrefetcherPerformance()
{
    return m_prefetcher->GetPrefetcherPerformance();
}

void FileStoreActor::OnGetLimitChanged(unsigned int limit)
{
    m_prefetcher->OnGetLimitChanged(limit);
}

void FileStoreActor::Fetch(const BlockStore::GetRequest& request, Callback callback)
{
    m_prefetcher->Fetch(request, std::move(callback));
}

void FileStoreActor::FetchAsync(const BlockStore::GetRequest& request, Callback callback)
{
    m_prefetcher->FetchAsync(request, std::move(callback));
}

// ---- lifecycle -------------------------------------------------------------------------------------------

std::unique_ptr<FileStore> FileStoreActor::BuildFileStore(const FileStore::Settings& settings)
{
    m_layoutCodec = ObjectLayout::LayoutKvHelperBase::CreateHelper(m_version);
    m_fileMetadataCodec = FileMetadataKvHelperBase::CreateHelper(m_version);
    m_nodeCodec = NodeKvHelper::CreateHelper(m_version);
    const bool instrumented =
        DebugPointManager::enabled.load() &&
        Singleton<DebugPointManager>::Instance().GetControl()->IsConditionSet("StorageTiering.UseInstrumentedToday");
    m_tiering = TieringDataBuilderFactory::Build({m_timeProvider, m_version, instrumented ? Instrumented : SystemTime});
    if (DebugPointManager::enabled.load())
    {
        // Only the first file store of the process registers the event; it keeps acting on that builder.
        static std::once_flag once;
        std::call_once(once,
                       [builder = m_tiering]
                       {
                           Singleton<DebugPointManager>::Instance().CreateDebugEvent(
                               "StorageTiering.PerformTieringAging",
                               [builder](const std::string&) { builder->InstrumentedIncrement(); });
                       });
    }
    const Logger* logger = &GetLogger();
    FileNodeManagerParams params;
    params.logger = logger;
    params.eventTracer = m_tracer;
    params.nodeId = m_nodeId;
    params.snapshotId = m_snapshotId;
    params.fileMetadataKvHelper = m_fileMetadataCodec.get();
    params.nodeKvHelper = m_nodeCodec.get();
    params.tieringDataBuilder = m_tiering;
    params.layoutKvHelper = m_layoutCodec.get();
    params.cacheSize = RECORD_CACHE_FILES;
    std::unique_ptr<FileNodeManagerExtended> manager = CreateFileNodeManager(m_version, m_metaStore, this, params);
    return std::make_unique<FileStore>(std::move(manager), m_tiering, settings, logger, m_nodeId, m_allocator,
                                       m_snapshotId);
}

void FileStoreActor::OnStart()
{
    m_configManager = GetActorFor("ClientConfigManager");
    const uint64_t blockSize = m_allocator->GetBlockSize();
    m_memCache = std::make_unique<BlockStore::MemCacheBlockStore>(this, m_nextStage, blockSize);
    if (m_snapshotId != BlockStore::LIVE_SNAPSHOT_ID)
    {
        m_memCache->SetMemCacheSizeLimit(SNAPSHOT_MEM_CACHE_LIMIT);
        m_memCache->SetMemCachePrefetch(false);
    }
    m_prefetcher = std::make_unique<BlockStore::BlockStorePrefetcher>(GetSelfWeak(), m_memCache.get(), blockSize);
    RegisterForRateLimitChange();
    RegisterForCacheState();

    Config::SettingList settings;
    if (m_configManager)
    {
        settings = Await(GetCurrentPriority(), m_configManager, &ConfigManagerBase::RegisterObserver,
                         GetHost()->GetName(), std::string(Config::FILE_STORE_TARGET));
        if (settings.empty())
            settings = Config::GetSettings(Config::FILE_STORE_TARGET, m_configManager);
    }
    else
    {
        // Without a configuration manager (tools, tests) the section's defaults apply.
        for (const auto* list : {&Config::GetMemCacheSettings(), &Config::GetStuckStateIntervalSettings()})
            for (const auto& definition : *list)
                settings.push_back(definition.GetDefaultValue());
    }
    const FileStore::Settings coreSettings = ApplyStuckStateInterval(FileStore::Settings{}, settings);
    m_memCache->ApplyConfig(settings);
    m_tracer = GetEventTracer(Lower(GetHost()->GetName()));
    m_core = BuildFileStore(coreSettings);
    RegisterForTimeSync();
    m_resolver = BuildFileNodeConflictResolver(m_version, *m_fileMetadataCodec, *m_layoutCodec, m_nodeCodec);
    RegisterForRemoteUpdates();
    RegisterForMetaStoreEviction();
    RegisterForConflicts();
}

void FileStoreActor::OnStop()
{
    DeregisterForRemoteUpdates();
    DeregisterForMetaStoreEviction();
    DeregisterForConflicts();
    DeregisterForTimeSync();
    // The core, codecs and resolver stay until the actor is destroyed: calls still suspended resume into
    // ActorStoppedException and run their exit steps on them.
    DeregisterForRateLimitChange();
    DeregisterForCacheState();
    if (m_prefetcher)
        m_prefetcher->OnStop();
    if (m_memCache)
        m_memCache->OnStop();
    CallableActorBase::OnStop();
}

// ---- registrations ---------------------------------------------------------------------------------------

void FileStoreActor::RegisterForRateLimitChange()
{
    if (auto scheduler = GetActorFor("ObjectScheduler"))
        Await(GetCurrentPriority(), scheduler, &StoreSchedulerEventSource::RegisterForGetLimitChange,
              MakeActorEventHandler(GetSelfWeak(), &BlockStore::PrefetcherControl::OnGetLimitChanged));
}

void FileStoreActor::DeregisterForRateLimitChange()
{
    if (auto scheduler = GetActorFor("ObjectScheduler"))
        Await(GetCurrentPriority(), scheduler, &StoreSchedulerEventSource::DeregisterForGetLimitChange,
              MakeActorEventHandler(GetSelfWeak(), &BlockStore::PrefetcherControl::OnGetLimitChanged));
}

// The disk data cache's enable events reach the prefetcher once that cache serves its control interface;
// until then the prefetcher keeps the state it was built with.
void FileStoreActor::RegisterForCacheState() {}
void FileStoreActor::DeregisterForCacheState() {}

void FileStoreActor::RegisterForTimeSync()
{
    if (m_timeSyncActor)
        Await(GetCurrentPriority(), m_timeSyncActor, &TimeSyncActorBase::RegisterTimeSyncObserver,
              MakeActorEventHandler(GetSelfWeak(), &TimeSync::OnTimeSync));
}

void FileStoreActor::DeregisterForTimeSync()
{
    if (m_timeSyncActor)
        Await(GetCurrentPriority(), m_timeSyncActor, &TimeSyncActorBase::DeregisterTimeSyncObserver,
              MakeActorEventHandler(GetSelfWeak(), &TimeSync::OnTimeSync));
}

void FileStoreActor::RegisterForRemoteUpdates()
{
    m_remoteUpdatesId = Await(GetCurrentPriority(), m_metaStore, &MetaStoreObservable::RegisterObserver,
                              MetaStoreNotificationFilter(m_fileMetadataCodec->GetMetadataNotificationFilter()),
                              GetSelf(), MetaStoreObservable::CachedKeys);
}

void FileStoreActor::DeregisterForRemoteUpdates()
{
    const uint32_t id = m_remoteUpdatesId;
    m_remoteUpdatesId = 0;
    Await(GetCurrentPriority(), m_metaStore, &MetaStoreObservable::DeregisterObserver, id);
}

void FileStoreActor::RegisterForMetaStoreEviction()
{
    if (m_version < VolmarkV4)
        return;
    std::shared_ptr<const NodeKvHelper> node = m_nodeCodec;
    m_evictionId = Await(GetCurrentPriority(), m_metaStore, &MetaStoreEvictionControl::RegisterEvictionObserver,
                         std::function<bool(const TupleRange&)>([node](const TupleRange& range)
                                                                { return node->Range().IsInMetaKeyRange(range); }),
                         GetSelf());
}

void FileStoreActor::DeregisterForMetaStoreEviction()
{
    if (m_evictionId == 0)
        return;
    const uint32_t id = m_evictionId;
    m_evictionId = 0;
    Await(GetCurrentPriority(), m_metaStore, &MetaStoreEvictionControl::DeregisterEvictionObserver, id);
}

void FileStoreActor::RegisterForConflicts()
{
    if (m_snapshotId != BlockStore::LIVE_SNAPSHOT_ID)
        return;
    m_conflictsId = Await(GetCurrentPriority(), m_metaStore, &ConflictResolvable::RegisterResolutionStrategy,
                          ConflictKeyFilter(m_fileMetadataCodec->GetMetadataNotificationFilter()), GetSelf());
}

void FileStoreActor::DeregisterForConflicts()
{
    if (m_snapshotId != BlockStore::LIVE_SNAPSHOT_ID)
        return;
    Await(GetCurrentPriority(), m_metaStore, &ConflictResolvable::DeregisterResolutionStrategy, m_conflictsId);
}

} // namespace FileStore
