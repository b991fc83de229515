#pragma once
// FileStore::FileStoreActor: the actor through which the file system reads and writes the contents and
// per-file metadata of one volmark (the live instance "FileStore", or one per snapshot).
//
//   file system --FileStoreBase--> FileStoreActor
//                                    prefetcher -> memory block cache     (in-process, called directly)
//                                    -> next stage of the block chain     (messages)
//                                    core FileStore::FileStore -> SyncFileNodeManager -> metadata store
//   data cache --FileNodeManagerBase::UpdateGlobalMetadata--> (uploaded data becomes global)
//
// Block range locks per file (always on the live object id):
//   Put with data                 its block interval
//   Put without data, growing or equal SetEndOfFile, SetUpdateTime   [0xFFFFFFFE, 0xFFFFFFFF)
//   Delete, shrinking SetEndOfFile                                   [0, 0xFFFFFFFF)
//   Get, flushes, metadata calls  none
// A write updates this node's local record only after the chain took its blocks; a truncation updates the
// global record (truncating) after the chain's Truncate.
//
// Start: memory cache (a snapshot instance: at most 32 MiB, no prefetched data), prefetcher, the rate
// limit and cache state registrations, the "FileStore" settings, the tracer "filestore" (lower-cased
// name), the core with codecs and file node manager, the hub time, remote updates, eviction (V4 on) and
// conflict (live only) registrations. Stop undoes the registrations in their order and stops the
// prefetcher and the memory cache. The core, codecs, prefetcher and resolver live until the actor is
// destroyed: calls suspended when the stop comes resume into ActorStoppedException and still run their
// exit steps (lock release, Delete's cache invalidation) on them.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "BlockStore/Common/BlockBufferAllocator.h"
#include "BlockStore/Common/RangeLock.h"
#include "BlockStore/MemCache/MemCacheBlockStore.h"
#include "BlockStore/MemCache/MemCacheControl.h"
#include "BlockStore/Prefetcher/BlockStorePrefetcher.h"
#include "BlockStore/Prefetcher/PrefetcherControl.h"
#include "Common/Time/MonotonicClock.h"
#include "Common/Time/SystemTimeProvider.h"
#include "Common/Time/TimeSync.h"
#include "Common/Volmark/VolmarkVersion.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "FileStore/FileStore/FileStore.h"
#include "FileStore/FileStore/FileStoreBase.h"
#include "MetaStore/Common/TransactionConflicts.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"
#include "MetaStore/MetaStore/MetaStoreRegistrations.h"
#include "Metadata/FileNodeManager.h"

class EventTracer;

namespace FileStore
{

inline constexpr const char* STORAGE_TIERING_TIME_PROVIDER_NAME = "StorageTieringTimeProvider";
inline constexpr uint64_t SNAPSHOT_MEM_CACHE_LIMIT = 33554432;
inline constexpr uint64_t RECORD_CACHE_FILES = 4096;

struct FileStoreParams
{
    struct Time
    {
        std::function<std::unique_ptr<MonotonicClockBase>(const std::string&)> clockFactory;
        std::shared_ptr<ActorRefBase> timeSyncActor;
    };

    VolmarkVersion version = 0;
    std::shared_ptr<ActorRefBase> nextStage;
    std::shared_ptr<ActorRefBase> metaStore;
    NodeId nodeId;
    uint32_t snapshotId = BlockStore::LIVE_SNAPSHOT_ID;
    Time time;
    BlockStore::BlockBufferAllocator* allocator = nullptr;
};

// The conflict resolver of file node records for a format. The metadata conflict resolution registers the
// builder of its resolvers at library start; until one is registered the default resolver answers.
using FileNodeConflictResolverBuilder = std::function<std::unique_ptr<ResolutionStrategy>(
    VolmarkVersion, const FileMetadataKvHelperBase&, const ObjectLayout::LayoutKvHelperBase&,
    std::shared_ptr<const NodeKvHelper>)>;
void SetFileNodeConflictResolverBuilder(FileNodeConflictResolverBuilder builder);
std::unique_ptr<ResolutionStrategy> BuildFileNodeConflictResolver(VolmarkVersion version,
                                                                  const FileMetadataKvHelperBase& fileMetadata,
                                                                  const ObjectLayout::LayoutKvHelperBase& layout,
                                                                  std::shared_ptr<const NodeKvHelper> node);

// V3::FileNodeManager below VolmarkV4, else FileNodeManager over an awaiting key store on `metaStore`;
// either wrapped in SyncFileNodeManager.
std::unique_ptr<FileNodeManagerExtended> CreateFileNodeManager(VolmarkVersion version,
                                                               std::shared_ptr<ActorRefBase> metaStore,
                                                               ResumableActor* actor,
                                                               const FileNodeManagerParams& params);

class FileStoreActor
    : public CallableActor<FileStoreBase, TimeSync, FileNodeManagerBase, FileNodeManagerInternal, MetaStoreObserver,
                           ResolutionStrategy, Config::ConfigObserver, MetaStoreEvictionObserver,
                           BlockStore::MemCacheControl, BlockStore::PrefetcherControl, BlockStore::Fetcher>
{
public:
    explicit FileStoreActor(const FileStoreParams& params);
    ~FileStoreActor() override;

    // FileStoreBase (Delete also serves FileNodeManagerBase)
    MemRange Get(const FileId& fileId, BasicMutableBuffer* buffer, uint64_t offset, const SecureString& key,
                 RequestOptions options) override;
    PutOutcome Put(const FileId& fileId, MemRange data, uint64_t offset, const SecureString& key,
                   RequestOptions options) override;
    void Delete(const FileId& fileId) override;
    void SetEndOfFile(const FileId& fileId, uint64_t size, const SecureString& key) override;
    void SetUpdateTime(const FileId& fileId, uint64_t updateTime, const SecureString& key) override;
    void FlushAll() override;
    void Flush(const VecINodeIds& fileIds) override;

    // TimeSync
    void OnTimeSync(const HubTimeInfo& info) override;

    // FileNodeManagerBase
    bool GetFileMetadata(const FileId& fileId, FileMetadata* out) override;
    void Create(const FileId& fileId) override;
    void CreateFromMetadata(const FileId& fileId, const FileMetadata& metadata,
                            const ObjectLayout::BasePointer& basePointer) override;
    void InvalidateCache(const VecINodeIds& fileIds) override;
    void UpdateLocalMetadata(const FileId& fileId, const FileMetadataOperation& operation) override;
    void UpdateGlobalMetadata(const FileId& fileId, const FileMetadataOperation& operation) override;
    void ClearLocalMetadata() override;
    bool IsCached(const FileId& fileId) override;

    // FileNodeManagerInternal
    FsEntryState::RemoteData GetRemoteUploadState(const FileId& fileId) override;
    void AwaitAllPendingInvalidates() override;

    // MetaStoreObserver, ResolutionStrategy, ConfigObserver, MetaStoreEvictionObserver
    void OnRemoteUpdates(const MetaStoreRemoteUpdates& updates) override;
    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& conflicts) const override;
    ConflictKeyFilter GetFilter() const override { return {}; }
    void OnConfigChanged(const Config::SettingList& settings) override;
    void OnKeyRangeEvicted(const TupleRange& range) override;

    // MemCacheControl
    BlockStore::MemCachePerformance GetMemCachePerformance() override;
    void SetMemCacheEnabled(bool enabled) override;
    // PrefetcherControl
    BlockStore::PrefetcherInfo GetInfo() override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override;
    void OnCacheEnabled(bool enabled) override;
    void InjectDependencyActors(std::shared_ptr<ActorRefBase> fileSystemActor) override;
    BlockStore::PrefetcherPerformance GetPrefetcherPerformance() override;
    void OnGetLimitChanged(unsigned int limit) override;
    // Fetcher
    void Fetch(const BlockStore::GetRequest& request, Callback callback) override;
    void FetchAsync(const BlockStore::GetRequest& request, Callback callback) override;

    void OnStart() override;
    void OnStop() override;

    // For tests and benchmarks.
    BlockStore::MemCacheBlockStore* GetMemCache() { return m_memCache.get(); }
    FileStore* GetCore() { return m_core.get(); }
    std::shared_ptr<TieringDataBuilderBase> GetTieringDataBuilder() const { return m_tiering; }

private:
    std::unique_ptr<FileStore> BuildFileStore(const FileStore::Settings& settings);
    static FileStore::Settings ApplyStuckStateInterval(FileStore::Settings settings, const Config::SettingList& list);
    BlockStore::ExtendedObjectId LiveId(const FileId& fileId) const;
    FileStore& Core();

    MemRange AwaitGetUnguarded(const FileId& fileId, BasicMutableBuffer* buffer, uint64_t offset,
                               const SecureString& key, RequestOptions options);
    PutOutcome AwaitPutBlocks(const FileId& fileId, MemRange data, uint64_t offset, const SecureString& key,
                              RequestOptions options);
    PutOutcome AwaitPutBlocksUnguarded(const FileId& fileId, MemRange data, const SecureString& key,
                                       RequestOptions options, const OffsetInterval& range);
    PutOutcome AwaitPutEmpty(const FileId& fileId, uint64_t offset, const SecureString& key, RequestOptions options);
    PutOutcome AwaitPutEmptyUnguarded(const FileId& fileId, uint64_t offset, const SecureString& key,
                                      RequestOptions options);
    BlockVector AwaitGetPartialBoundaryBlocks(const FileId& fileId, const OffsetInterval& range,
                                              const SecureString& key, RequestOptions options);
    BlockVector AwaitFetchBlocks(const FileId& fileId, const GetRequestPtrs& requests);
    void DeleteUnguarded(const FileId& fileId);
    void SetEndOfFileUnguarded(const FileId& fileId, uint64_t size, uint64_t createTime, const SecureString& key);
    void SetUpdateTimeUnguarded(const FileId& fileId, uint64_t updateTime, const SecureString& key);
    void OnRemoteUpdatesImpl(const Tuple& key);

    void RegisterForRateLimitChange();
    void RegisterForCacheState();
    void RegisterForTimeSync();
    void RegisterForRemoteUpdates();
    void RegisterForMetaStoreEviction();
    void RegisterForConflicts();
    void DeregisterForRateLimitChange();
    void DeregisterForCacheState();
    void DeregisterForTimeSync();
    void DeregisterForRemoteUpdates();
    void DeregisterForMetaStoreEviction();
    void DeregisterForConflicts();

    std::shared_ptr<ActorRefBase> m_nextStage;
    std::shared_ptr<ActorRefBase> m_metaStore;
    std::shared_ptr<ActorRefBase> m_timeSyncActor;
    std::shared_ptr<ActorRefBase> m_configManager;
    BlockStore::BlockBufferAllocator* m_allocator;
    NodeId m_nodeId;
    uint32_t m_snapshotId;
    VolmarkVersion m_version;
    BlockStore::RangeLockManager<uint32_t> m_locks;
    std::shared_ptr<SystemTimeProvider> m_timeProvider;

    // Made at start, released with the actor (members below outlive those above them at destruction).
    std::unique_ptr<BlockStore::MemCacheBlockStore> m_memCache;
    std::unique_ptr<BlockStore::BlockStorePrefetcher> m_prefetcher;
    EventTracer* m_tracer = nullptr;
    std::unique_ptr<ObjectLayout::LayoutKvHelperBase> m_layoutCodec;
    std::unique_ptr<FileMetadataKvHelperBase> m_fileMetadataCodec;
    std::shared_ptr<NodeKvHelper> m_nodeCodec;
    std::shared_ptr<TieringDataBuilderBase> m_tiering;
    std::unique_ptr<FileStore> m_core;
    std::unique_ptr<ResolutionStrategy> m_resolver;
    uint32_t m_remoteUpdatesId = 0;
    uint32_t m_conflictsId = 0;
    uint32_t m_evictionId = 0;
};

} // namespace FileStore
