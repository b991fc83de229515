#pragma once
// FileSystemActor: serves every file system request of one linked volmark (or of one snapshot of it),
// registered as "FileSystem". Requests arrive as typed messages on twenty interfaces; the actor resolves
// paths through its path manager, checks rights through its file system helper, changes the namespace
// through its namespace manager and moves file data through the file store actor:
//
//   host / facade / REST --FileSystem...--> FileSystemActor --> PathManager --> namespace manager
//                                                 |                               (metadata store faces)
//                                                 +--> FileSystemHelper (rights, names, limits)
//                                                 +--> file store actor (node records, data)
//                                                 +--> locking adapter, pinning, host fan-out, ...
//
// Ids: the path manager and the namespace manager name entries by link id (equal to the file id below
// V11); the file store, attributes and locks name nodes by file id. A by-id request must name a link that
// reaches the given node; a request that takes one bare id accepts the node's id or a link's.
//
// Namespace changes (create, link, delete, move, purge, creation from a template) run one at a time under
// one coroutine mutex, taken after the locking adapter's guard and before the node lock of the inode
// strategy. A creation that fails after its namespace entry exists removes that entry again; a delete or
// move commits the namespace change first and tears down the node that lost its last link afterwards, so
// an interruption leaves data without a name, never a name over deleted data.
//
// Construction builds every namespace object and sends nothing; OnStart applies the settings, builds the
// user-dependent collaborators and registers the observers (requests of other actors wait until it ends);
// OnStop removes the registrations, each step on its own, so a failing step skips no other. The actor's
// coroutines interleave only at their awaits; nothing here takes a thread lock.
//
// The implementation is split by area: FileSystemActor.cpp (construction, start, stop, small queries),
// ...Settings.cpp, ...Entries.cpp (lookups, attributes, locks), ...Files.cpp (open, create, read, write,
// links), ...Namespace.cpp (delete, move, purge, directories, templates), ...External.cpp,
// ...Notifications.cpp (remote updates, cache events, mount hooks), ...Sync.cpp (flush, pinning).

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "Actors/Mutex.h"
#include "Actors/SingleOperation.h"
#include "BlockStore/Cache/CacheObserver.h"
#include "Common/Logger/Logger.h"
#include "Common/Utils/Event.h"
#include "Common/Utils/LruMap.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "FileSystem/Auth/AccessChangeObserver.h"
#include "FileSystem/Auth/IdService.h"
#include "FileSystem/Client/Audit/AuditDirCryptoKeys.h"
#include "FileSystem/Client/EntryCreatorFromMetaTemplate.h"
#include "FileSystem/Client/ExternalFiles.h"
#include "FileSystem/Client/FileMetadataTemplate/ProviderCommon.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemContext.h"
#include "FileSystem/Client/FileSystemControl.h"
#include "FileSystem/Client/FileSystemExtended.h"
#include "FileSystem/Client/FileSystemInternal.h"
#include "FileSystem/Client/FileSystemNotificationsControl.h"
#include "FileSystem/Client/FileSystemSelf.h"
#include "FileSystem/Client/Helpers/FileOriginCache.h"
#include "FileSystem/Client/KeyStoreChangeProcessor.h"
#include "FileSystem/Client/LockingExtensionsManager.h"
#include "FileSystem/Client/MetadataObserver.h"
#include "FileSystem/Client/MountOptions.h"
#include "FileSystem/Locking/FileLockingAuditBase.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/Common/TransactionConflicts.h"
#include "MetaStore/MetaStore/MetaStoreActorInterfaces.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"
#include "MetaStore/MetaStore/MetaStoreRegistrations.h"
#include "MetaStore/MetaStore/StaleMetadata.h"
#include "MetaStore/MetaStoreBase.h"
#include "Metadata/DataStream/DataStreamWriter.h"
#include "Metadata/DirReaderCommon.h"
#include "Metadata/FileSystemPrefetcher.h"
#include "Session/Heartbeat.h"

template <class I, class T> class AsyncMethodThrottler;
class BasicTypesKvHelperBase;
class DirtyPathsCache;
class FileAttributeKvHelperWrapper;
class FileAttributeManager;
class FileLayoutManagerBase;
class FileMetadataKvHelperBase;
class FileMetadataTemplateProviderCommon;
class FileSystemAccessModeHelper;
class FileSystemHelper;
class FileSystemManagerCommon;
class FsCryptoContext;
class INodeRefBase;
class NodeKvHelper;
class PathManagerBase;
class RawFileSystemManagerCommon;
class SharesNotificationHandlerBase;
class UnixFsPlatformHelper;
class VersionFileIdGenerator;
namespace ObjectLayout
{
class LayoutKvHelperBase;
}

class FileSystemActor
    : public CallableActor<FileSystem, FileSystemControl, FileSystemExtended, FileSystemInternal,
                           FileSystemNotificationsControl, FileSystemSelf, Auth::AccessChangeObserver,
                           Config::Configurable, MetaStoreObserver, BlockStore::CacheObserver, ResolutionStrategy,
                           StaleMetadataObserver, MetaStoreDropCacheObserver, KeyStoreChangeProcessor,
                           MetaStoreEvictionObserver, HeartbeatObserver, FileLockingAuditBase,
                           FileMetadataTemplateProviderBase, EntryCreatorFromMetaTemplate, ExternalFiles>,
      public MetaStoreBase,
      public TupleKeyStore,
      public MetadataObserver,
      public FileSystemInternalBase
{
public:
    using path = boost::filesystem::path;
    using GetFlags = FileSystem::GetFlags;
    using LockingOptions = FileSystem::LockingOptions;
    using SyncDirection = FileSystem::SyncDirection;
    using Updates = KeyStoreChangeProcessor::Updates;

    static constexpr const char* FILE_SYSTEM_ACTOR_NAME = "FileSystem";
    static constexpr const char* CONFIG_TARGET = "FileSystem";
    static constexpr const char* VOLMARK_CONFIG_TARGET = "VolmarkConfig";
    static constexpr const char* DATA_CACHE_ACTOR_NAME = "DataCache";
    static constexpr const char* LOG_STORE_ACTOR_NAME = "LogStore";
    static constexpr const char* SERVER_SESSION_ACTOR_NAME = "ServerSession";
    static constexpr uint64_t PATH_CACHE_INVALIDATION_MS = 30000;
    static constexpr uint64_t REACHED_NODES_CAPACITY = 1000;

    // Where a file's data lives: in the volmark's own objects, or outside it (an external file).
    using FileOrigin = FileSystemHelpers::FileOrigin;

    // Bits of the internal open: create a missing file; resolve with extended attributes.
    struct OpenEntryFlags
    {
        using Type = uint8_t;
        static constexpr Type None = 0;
        static constexpr Type CreateIfMissing = 1;
        static constexpr Type WithAttributes = 2;
    };

    FileSystemActor(const FileSystemContext& context, const FileSystemParams& params,
                    const std::vector<ShareAccess>& shares, const Config::SettingList& settings);
    ~FileSystemActor() override;

    // The path index of a volmark format: backward path records derived from forward ones.
    static MetaStoreIndexBuilder GetPathIndexFunc(VolmarkVersion version);

    // FileSystem
    FsEntry GetEntry(const path& p, GetFlags::Type flags) override;
    FsEntry GetEntryById(const FileContext& context) override;
    FileHandle Create(const path& p, const LockingOptions& options) override;
    FileHandle Open(const path& p, DesiredAccess::Type access, const LockingOptions& options,
                    bool createIfMissing) override;
    size_t Read(const FileContext& context, BasicMutableBuffer* destination, uint64_t offset) override;
    void Write(const FileContext& context, MemRange data, uint64_t offset) override;
    void Close(const FileHandle& handle) override;
    FileHandle CreateLink(const path& target, const path& newLink) override;
    path ReadLink(const path& p) override;
    FileHandle CreateHardLink(const path& existing, const path& newLink) override;
    void SetEndOfFile(const path& p, uint64_t size) override;
    void SetEndOfFileById(const FileContext& context, uint64_t size) override;
    DeleteOutcome Delete(const path& p) override;
    void ValidateDelete(const path& p, const FileId& id) override;
    MoveOutcome Move(const path& source, const path& destination, bool replace) override;
    FileHandle CreateDir(const path& p) override;
    DeleteOutcome DeleteDir(const path& p) override;
    std::vector<FsEntry> ReadDir(const path& p) override;
    ReadDirResult ReadDirPartial(const path& p, Tuple continuation, uint64_t maxCount) override;
    bool IsDirEmpty(const path& p) override;
    bool FileExists(const path& p) override;
    bool DirExists(const path& p) override;
    ListAttrResult ListAttributes(const path& p) override;
    ListAttrResult ListAttributesById(const FileContext& context) override;
    GetAttrOutcome GetAttribute(const path& p, const GetAttrParams& params, MutableBuffer* destination) override;
    SetAttrResult SetAttribute(const path& p, const SetAttrParams& params, MemRange value) override;
    void ValidateRemoveAttribute(const path& p) override;
    RemoveAttrOutcome RemoveAttribute(const path& p, const std::string& name) override;
    FsSize GetSize() override;
    FsLimits GetLimits() override;
    FileSystemParams GetParams() override;
    FsStats GetStatistics() override;
    void FlushAll() override;
    void Flush(const FileHandle& handle) override;
    PinningOutcome Pin(const path& p) override;
    PinningOutcome Unpin(const path& p) override;
    bool IsPinned(const path& p) override;
    std::vector<FileId> GetPinnedRootIds() override;
    PreHydrationOutcome PreHydrate(const path& p) override;
    void SyncAll() override;
    void Sync(const VecFileIds& ids) override;
    void SyncFolder(const FileId& folder, SyncDirection direction) override;
    bool LockByteRange(const LockFileParams& params) override;
    void UnlockByteRange(const UnlockFileParams& params) override;
    void SetUpdateTime(const path& p, uint64_t time) override;
    void SetUpdateTimeById(const FileContext& context, uint64_t time) override;
    void SetUnixOwner(const path& p, const UnixPermissions::Owner& owner) override;
    void SetUnixMode(const path& p, uint32_t mode) override;
    void SetUnixModeById(const LinkId& link, const INodeId& node, uint32_t mode) override;
    void SuspendSync() override;
    void ResumeSync() override;
    FileSystemPerformance GetPerformance() override;

    // FileSystemControl
    ShareAccess::Access GetAccessData(const FileId& id) const override;
    void ShareGranted(const FileId& folder, const boost::uuids::uuid& principal) override;
    void ShareRevoked(const FileId& folder, const boost::uuids::uuid& principal, bool deleted) override;
    void OnCacheEnabled(bool enabled) override;
    MountOptions GetMountOptions() const override;
    void BeforeMount(const std::string& mountPoint) override;
    void AfterMount(const MountOptions& options) override;
    void AfterUnmount(const std::optional<MountError>& error) override;
    void OnObjectStoreConnectionChanged(bool connected) override;
    bool IsObjectStoreAccessible() const override;
    bool IsVirtualRoot() const override;
    void PurgeSubtree(const boost::filesystem::path& p) override;
    void PurgeSubtreeById(const FileId& parent, const FileId& root) override;
    void RegisterRootPointObserver(RootPointChangedEvent::Handler handler) override;
    void DeregisterRootPointObserver(RootPointChangedEvent::Handler handler) override;
    void InitPinningManager(ActorRefWeak pinning) override;
    void InitPreHydrationManager(ActorRefWeak preHydration) override;

    // FileSystemExtended
    path GetEntryPath(const FileId& id, uint32_t snapshot) override;
    bool IsInSubtree(const FileId& subtreeRoot, const FileId& entry) override;
    FsEntry GetEntryByIdOptionallyDecrypted(const FileContext& context) override;
    FsEntry GetEntryWithParentIdHint(const GetEntryHintParams& params) override;
    std::vector<FsEntryState> GetEntriesState(const std::vector<path>& paths) override;
    std::vector<PinnedEntryInfo> GetPinnedRootsInfo() override;
    std::vector<PreHydrationEntryInfo> GetPreHydrationRoots() override;
    FsEntryState::RemoteData GetRemoteUploadState(const path& p) override;
    std::string GetDirectLink(const path& p, int32_t linkVersion) override;
    bool IsExternalFile(const path& p, uint32_t snapshot) override;
    std::vector<LinkId> GetEntryLinkIds(const INodeId& node) const override;

    // FileSystemInternal (GetFileMetadata, FillOsAttributes and FillMetadata also serve the directory reader)
    FileId GetEntryId(const path& p, bool resolveLink) override;
    FsEntry::Type GetEntryType(const path& p, bool resolveLink) override;
    FileId GetEntryParentId(const FileId& entry, unsigned int snapshotId) override;
    FileHandle CreateInternalFile(const path& p, const LockingOptions& options) override;
    PreloadDirEntriesResult ReadDirForPinning(const FileId& directory, uint32_t snapshotId) override;
    std::vector<FileId> ReadDirForPrefetch(const FileId& directory, unsigned int count,
                                           unsigned int snapshotId) override;
    RawFileSystemManagerCommon::FsEntryResult GetEncryptedEntry(const FileId& id, uint32_t snapshotId) override;
    PrelockListGen::FilePrelockList ListLockableSiblings(const FileId& file) override;
    PrelockListGen::FilePrelockList GenerateFutureFileIds(uint64_t count) override;
    void ImposePullDataBarrier(const VecFileIds& ids) override;
    bool GetFileMetadata(const FileId& id, FileMetadata* out) const override;
    void FillOsAttributes(FsEntry* entry) const override;
    bool FillMetadata(FsEntry* entry) const override;

    // FileSystemNotificationsControl
    void ProcessFileNotification(std::unique_ptr<FsNotification> notification) override;

    // FileSystemSelf
    void OnFsEntryMoved(const FileSystemManagerBase::MoveEntryParams& params) override;
    void OnFsEntryDeleted(const FileId& id) override;
    void PinningRemoteUpdateHandler(const FileId& id, FsNotificationType type) override;
    void OnRemoteUpdatesShareMoved(const FileId& share, const FileId& sourceParent,
                                   const FileId& destinationParent) override;
    void OnRemoteUpdatesShareDeleted(const FileId& share) override;
    void InvalidatePathCache() override;

    // Auth::AccessChangeObserver
    void OnAccessChanged(const std::vector<ShareAccess>& shares) override;

    // Config::Configurable
    void SetConfig(const Config::SettingList& settings) override;
    Config::EffectiveConfigMap GetVariableEffectiveConfig() override;
    Config::ConfigStatusList GetConfigStatus() override;

    // MetaStoreObserver
    void OnRemoteUpdates(const MetaStoreRemoteUpdates& updates) override;

    // BlockStore::CacheObserver
    void OnFileBecameDirty(const FileId& file) override;
    void OnFileBecameClean(const FileId& file) override;
    void OnFileInvalidated(const FileId& file) override;
    void OnCacheCompacted() override;

    // ResolutionStrategy
    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const override;
    ConflictKeyFilter GetFilter() const override { return {}; }

    // StaleMetadataObserver, MetaStoreDropCacheObserver
    void OnStaleMetadataDetected() override;
    void OnStaleMetadataCleared() override;
    void OnMetaStoreDropCache() override;

    // KeyStoreChangeProcessor
    void FireRemoteUpdate(std::unique_ptr<Updates> updates) override;

    // MetaStoreEvictionObserver, HeartbeatObserver
    void OnKeyRangeEvicted(const TupleRange& range) override;
    void HeartbeatChanged(bool connected) override;

    // FileLockingAuditBase
    FileLockingAuditResult AuditFileLocks(const ListLocksPolicy& policy) override;

    // FileMetadataTemplateProviderBase, EntryCreatorFromMetaTemplate
    FileMetadataTemplate MakeEntryTemplate(const FileId& id) const override;
    FileHandle CreateEntryFromTemplate(const FileMetadataTemplate& entryTemplate) override;

    // ExternalFiles
    FileHandle CreateSingleObjectFile(const boost::filesystem::path& p, const std::string& dataStoreName,
                                      const std::string& objectId,
                                      const std::optional<SingleObjectFileMetadata>& metadata) override;
    ExternalFileInfo GetExternalFileInfoById(const FileId& id) override;
    ExternalFileInfo GetExternalFileInfo(const boost::filesystem::path& p) override;
    FileHandle CreateHttpFile(const boost::filesystem::path& p, const std::string& url,
                              std::optional<uint64_t> size) override;
    void UpdateHttpFileUrl(const boost::filesystem::path& p, const std::string& url,
                           std::optional<uint64_t> size) override;

    // MetaStoreBase and TupleKeyStore: the metadata store as the namespace objects inside the actor reach
    // it; called only from the actor's own requests.
    MetaStoreProcResult InvokeProc(ProcParams params) override;
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override;
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override;
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override;
    void Flush() override;

    // MetadataObserver
    void OnMetadataChanged(std::unique_ptr<FsNotification> notification) override;

    // The entry's path as the host sees it: the full path with the root point removed. The host fan-out
    // calls it while it processes a notification; lookup failures are thrown.
    path GetEntryOsPath(const FileId& id) const;
    // The names of a directory's children (the share change handling of shortcut views).
    std::vector<std::string> ListDir(const path& p) const;

    void OnStart() override;
    void OnStop() override;

protected:
    // A namespace change in progress: the mutex is held while it lives. Its end forgets the links known
    // to reach their nodes (the change may have deleted one).
    class NamespaceChange
    {
    public:
        explicit NamespaceChange(FileSystemActor* actor);
        ~NamespaceChange();
        NamespaceChange(const NamespaceChange&) = delete;
        NamespaceChange& operator=(const NamespaceChange&) = delete;

    private:
        FileSystemActor* m_actor;
    };

    // Construction
    std::unique_ptr<FileSystemAccessModeHelper> BuildAccessModeHelper(FileSystemAccessMode mode);
    void CreateRawFileSystemManager();
    void CreateConflictsManager();
    void CreateFileSystemManager();
    void CreateSharesNotificationHandler();

    // Start and stop
    void RegisterStoredProcedures() const;
    uint64_t GetValueFromKey(const Tuple& key) const;
    std::unique_ptr<VersionFileIdGenerator> CreateFileIdGenerator();
    std::optional<Version> HintNextFileId(NodeId node) const;
    void RefreshNextFileId(NodeId node) const;
    void RegisterHeartbeatObserver();
    void RegisterPrefetchers(const FileSystemPrefetcherConfig& config) const;
    void RegisterForRemoteUpdates();
    void RegisterForMetaStoreEviction();
    void RegisterForConflicts();
    void RegisterPinnedRanges();
    void RegisterStaleMetadataObserver();
    void RegisterMetaStoreDropCacheObserver();
    void DeregisterForMetaStoreEviction();
    void DeregisterForRemoteUpdates();
    void DeregisterForConflicts();
    void DeregisterStaleMetadataObserver();
    void DeregisterMetaStoreDropCacheObserver();
    void DeregisterHeartbeatObserver();
    void CheckRootPointSafe(const std::string& rootPoint) const;
    void SchedulePathCacheInvalidation() const;
    bool IsLive() const { return m_snapshotId == 0xFFFFFFFF; }
    std::shared_ptr<ActorRefBase> Self() const;

    // Settings
    void ApplySettings(const Config::SettingList& settings);

    // Lookups
    FsEntry GetEntryRootPointSafe(const path& p, uint8_t queryFlags) const;
    bool FillMetadataAndAttr(FsEntry* entry) const;
    // The entry the link names, refused (InvalidPathException) unless the link reaches the node.
    FsEntry ResolveLinkOfNode(const LinkId& link, const FileId& node) const;
    void CheckLinkReachesNode(const LinkId& link, const FileId& node) const;
    SecureString GetCryptoKey(const FileContext& context) const;
    void ValidateExtendedAttributes(const std::vector<FsEntry::Attrib>& attributes) const;
    void TrackActivity();
    bool IsRootPoint(const path& p) const;
    // The link that names an entry given by id: the id itself below V11; from V11 on, the node's first link
    // when the id names a node, else the id (then taken as a link id already). Requests that take a bare
    // id (directories, pinned and pre-hydrated entries) reach the path manager through it.
    LinkId LinkOf(const FileId& id) const;

    // Attribute data streams: the handlers of a format, over callables that reach this actor's file store,
    // keys, metadata and namespace (from its coroutine; the handlers must not outlive the actor).
    std::unique_ptr<DataStreamReaderBase> BuildDataStreamReader(VolmarkVersion version) const;
    std::unique_ptr<DataStreamWriterBase> BuildDataStreamWriter(VolmarkVersion version);
    DataStreamReader::Interface MakeDataStreamReaderInterface() const;
    DataStreamWriter::Interface MakeDataStreamWriterInterface();
    FileContext StreamContext(const FileId& stream) const;

    // Open, create, close
    FileHandle OpenInternal(const path& p, DesiredAccess::Type access, OpenEntryFlags::Type flags,
                            const LockingOptions& options);
    FileHandle OpenExisting(const path& p, DesiredAccess::Type access, OpenEntryFlags::Type flags,
                            const LockingOptions& options);
    FileHandle CreateInternal(const path& p, const LockingOptions& options);
    FileHandle CreateFileStrongConsistency(const path& p, const LockingOptions& options);
    FileHandle CreateItem(FsEntry::Type type, const path& p, const path& target);
    EntryKey CreateItemInternal(FsEntry::Type type, const path& p, const path& target);
    EntryKey CreateEntry(FsEntry::Type type, const path& p, const path& target);
    // Removes a namespace entry whose node could not be made; the creation's error follows.
    void UndoCreatedEntry(const EntryKey& key, const path& p) noexcept;
    void EnforceExternalFileReadOnly(const FileId& id, DesiredAccess::Type access);
    bool WantsLock(const path& p, const LockingOptions& options) const;
    bool LockFileOnOpen(const path& p, const FileHandle& handle, const LockingOptions& options,
                        const PrelockListGen::Func& prelock);
    // The checks of a delete of the entry at `p` (its link and node); the locking service's consent, when
    // the file is lockable, comes back as a guard the caller unlocks.
    std::unique_ptr<FileLockingAdapterBase::FileLockGuard> ValidateDeleteImpl(const path& p, const FsEntry& entry);
    void CheckOffset(uint64_t end) const;
    // Data and length belong to files: a directory's node takes none (IsDirException).
    void RefuseDirectoryData(const FileContext& context) const;
    static FileHandle MakeHandle(const LinkId& link, const FileId& file, uint32_t snapshotId, FsEntry::Type type);

    // Delete, move, purge, directories
    void DeleteItem(const FsEntry& entry, const path& p);
    void MoveItem(const FsEntry& entry, const FsEntry& sourceParent, const path& source,
                  const FsEntry& destinationParent, const path& destination, bool replace);
    std::optional<std::vector<boost::uuids::uuid>> SharedTo(const FileId& id) const;
    void TellSharedEntryRemoved(const FileId& id,
                                const std::optional<std::vector<boost::uuids::uuid>>& principals) const;
    void PerformDeleteData(const FileId& id);
    ReadDirResult ReadDirInternal(const LinkId& dir);
    ReadDirResult ReadDirInternalPartial(const LinkId& dir, Tuple cursor, MaxKeys maxKeys);
    // Whether the name at `p` (which resolves) has its node: a name whose node a crash kept from being made
    // names nothing, as lookups and listings find. Waits for a creation of the name in progress here.
    bool NameHasNode(const path& p);
    FsStats CalculateStatistics() const;
    void PurgeEntries(const std::vector<RawFileSystemManagerCommon::PurgeEntryItem>& items);

    // External files
    FileHandle FinalizeExternalFileCreation(const EntryKey& key, const FileMetadata& metadata,
                                            const ObjectLayout::BasePointer& pointer);
    std::string EncryptUrl(const std::string& url, const SecureString& key) const;

    // Notifications and cache events
    bool HandleFsStatsChange(const FsNotification* notification);
    void HandlePinningRemoteUpdates(const FsNotification* notification) const;
    void HandleSharesRemoteUpdates(const FsNotification* notification) const;
    std::vector<FileId> InFlightDirectories(const MetaStoreRemoteUpdates& updates) const;
    void RefreshRanges(const std::vector<TupleRange>& ranges);
    static std::vector<TupleRange> GetHardPinnedRanges();
    void RefreshDir(const FileId& dir);
    void InvalidateCache(const VecFileIds& ids);
    static void SortDirEntries(std::vector<FsEntry>* entries);
    void TellHost(const std::function<void(HostOS&)>& call) const;

    // Flush and sync
    void Flush(const VecFileIds& ids);
    void AwaitBothFlushes(const std::shared_ptr<Future<void>>& metadata, const std::shared_ptr<Future<void>>& data);
    void FlushDataCache();
    void FlushIoStats();
    void SyncMetadata();
    void AwaitDataCacheInvalidation();
    std::shared_ptr<ActorRefBase> FindActor(const std::string& name) const;

    Logger m_logger{"FileSystem"};

    // Copied from the context, in this order.
    std::shared_ptr<ActorRefBase> m_metaStore;
    std::shared_ptr<ActorRefBase> m_staleMetadataSource;
    std::shared_ptr<ActorRefBase> m_synchronizer;
    std::shared_ptr<ActorRefBase> m_fileStore;
    std::shared_ptr<ActorRefBase> m_sessionInfo;
    std::shared_ptr<ActorRefBase> m_idService;
    std::shared_ptr<ActorRefBase> m_httpObjectStore;
    std::shared_ptr<ActorRefBase> m_configManager;
    uint32_t m_snapshotId;
    std::shared_ptr<FileSystemComponentFactory> m_components;
    std::unique_ptr<UnixFsPlatformHelper> m_platformHelper;
    std::shared_ptr<HostOS> m_hostOS;
    std::unique_ptr<FileSystemNotificationsBase> m_notifications;
    FileSystemPerformance m_performance;
    bool m_objectStoreAccessible = true;
    FileSystemParams m_params;
    Config::SettingList m_initialSettings;
    std::shared_ptr<NodeKvHelper> m_nodeKv;
    std::shared_ptr<ActorRefBase> m_telemetryClient;
    std::unique_ptr<PathManagerBase> m_paths;
    std::unique_ptr<VersionFileIdGenerator> m_idGenerator;
    std::unique_ptr<FileSystemHelper> m_helper;
    std::unique_ptr<ExternalFilesCreatorBase> m_externalCreator;
    std::unique_ptr<ExternalFileSystemHelperBase> m_externalHelper;
    std::unique_ptr<FileSystemManagerCommon> m_manager;
    std::unique_ptr<FileAttributeManager> m_attributes;
    std::unique_ptr<ResolutionStrategy> m_conflicts;
    LockingExtensionsManager m_lockingExtensions;
    std::unique_ptr<RawFileSystemManagerCommon> m_raw;
    std::unique_ptr<FileMetadataKvHelperBase> m_metadataKv;
    std::unique_ptr<FileAttributeKvHelperWrapper> m_attributeKv;
    std::unique_ptr<BasicTypesKvHelperBase> m_basicTypes;
    std::unique_ptr<FileLockingAdapterBase> m_locking;
    std::unique_ptr<FsCryptoContext> m_crypto;
    std::unique_ptr<PinningManagerBase> m_pinning;
    std::unique_ptr<PreHydrationManagerBase> m_preHydration;
    std::unique_ptr<FileMetadataTemplateProviderCommon> m_templates;
    std::unique_ptr<ObjectLayout::LayoutKvHelperBase> m_layoutKv;
    std::unique_ptr<FileLayoutManagerBase> m_layout;
    std::unique_ptr<SharesNotificationHandlerBase> m_sharesHandler;
    std::unique_ptr<DirectLinkGeneratorBase> m_directLinks;
    std::unique_ptr<FsEntryFinderBase> m_entryFinder;
    std::unique_ptr<FileLockingAuditBase> m_lockAudit;
    Auth::LoginEnvironmentData m_loginEnvironment;
    MountOptions m_mountOptions;
    std::optional<MountOptions> m_mountedOptions;
    std::optional<MountOptions> m_optionsAtMount;
    std::optional<MountError> m_lastMountError;
    bool m_mountPointChanged = false;
    bool m_mountTypeChanged = false;
    uint32_t m_conflictsRegistration = 0;
    std::vector<uint32_t> m_remoteUpdateRegistrations;
    uint32_t m_evictionRegistration = 0;
    std::unique_ptr<DirtyPathsCache> m_dirtyPaths;
    Event<const std::string&> m_rootPointObservers;
    uint32_t m_staleMetadataRegistration = 0;
    bool m_dropCacheRegistered = false;
    bool m_heartbeatRegistered = false;
    std::unique_ptr<SingleOperation> m_singleOperation;
    std::unique_ptr<AsyncMethodThrottler<KeyStoreChangeProcessor, Updates>> m_remoteUpdates;
    std::set<FileId> m_inFlightDeletions;
    // Nodes whose name is committed and whose node record is still being made: an open of such a name
    // waits for the creation to end.
    std::set<FileId> m_nodesInCreation;
    std::unique_ptr<UserActivityTrackerBase> m_activityTracker;
    AuditDirCryptoKeys m_auditKeys;
    bool m_validateAttributes = false;
    std::optional<uint32_t> m_maxAttributeSize;
    std::unique_ptr<FileSystemAccessModeHelper> m_accessMode;
    FileSystemPrefetcherConfig m_prefetcherConfig;
    Config::OptionalBoolean m_externalFilesEnabled{};
    FileSystemHelpers::FileOriginCache m_fileOrigins;
    // Links found among their nodes' links: a link keeps its node until it is deleted, so an entry holds
    // until the next namespace change or remote batch, which empty the map.
    mutable LruMap<LinkId, FileId> m_reachedNodes{REACHED_NODES_CAPACITY};
    // The kinds of links that data requests named: a link keeps its kind for as long as it lives.
    mutable LruMap<LinkId, FsEntry::Type> m_linkKinds{REACHED_NODES_CAPACITY};
    std::unique_ptr<INodeRefBase> m_inodes;
    // One namespace change at a time.
    std::unique_ptr<Mutex> m_namespaceMutex;
    bool m_started = false;
};
