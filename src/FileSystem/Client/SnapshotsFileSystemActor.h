#pragma once
// SnapshotsFileSystemActor: the read-only view of all the snapshots of a volmark ("AllSnapshotsFileSystem",
// the child of the snapshot-mode front). Its virtual root lists one directory per valid, fully synchronised
// snapshot; each directory is served by an inner FileSystemActor of its own ("FileSystemActor<id>") over a
// file store actor of its own ("FileStoreActor<id>"), both children made on first use and kept until the
// view stops:
//
//   ""  or "/"                         the virtual root (root id, snapshot id 0xFFFFFFFF)
//   "Snapshot 12 Nightly"              the directory of snapshot 12 (snapshot-root id, snapshot id 12),
//                                      "Snapshot <id>" plus " <name>" when it has one; matched by its
//                                      lower-case key
//   "snapshot 12 nightly/dir/a.txt"    forwarded to snapshot 12's inner actor as "dir/a.txt" (lower case)
//
// Id-based requests go to the inner actor of the snapshot id they carry. Every change, pinning,
// pre-hydration, locking and direct links are refused. The set follows the metadata store's snapshot
// notifications: a valid and synced snapshot is listed (the host is told it was added and modified), any
// other state unlists it (removed); a snapshot renamed loses its old name, and a reload reports the
// snapshots that vanished. Each inner actor reports to the host through a SubdirHostOS under its
// directory's name.
//
// Settings: "IoTimeout", "WindowsPermissions", "FileLocking", "DefaultMountPointScheme" and "RootPoint" are
// required (InvalidKeyException at construction without them). SetConfig keeps the new list for inner
// actors made later and sends it to every listed snapshot's inner actor.
//
// Runs on the actor's coroutines only; nothing is locked.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "Common/Logger/Logger.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "FileSystem/Auth/AccessChangeObserver.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemContext.h"
#include "FileSystem/Client/FileSystemControl.h"
#include "FileSystem/Client/FileSystemExtended.h"
#include "FileSystem/Client/FileSystemInternal.h"
#include "FileSystem/Client/Helpers/FileSystemActorBuilder.h"
#include "FileSystem/Client/MountOptions.h"
#include "FileSystem/Client/SnapshotActorProvider.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "MetaStore/MetaStore/MetaStoreObservable.h"
#include "MetaStore/MetaStore/StaleMetadata.h"
#include "MetaStore/MetaStoreSnapshot/SnapshotInterfaces.h"

class HostOS;

class SnapshotsFileSystemActor
    : public CallableActor<FileSystem, FileSystemControl, Auth::AccessChangeObserver, FileSystemExtended,
                           FileSystemInternal, MetaStoreObserver, SnapshotObserver, Config::Configurable,
                           StaleMetadataObserver, SnapshotActorProvider>,
      private TupleKeyStore
{
public:
    using path = boost::filesystem::path;
    using GetFlags = FileSystem::GetFlags;
    using LockingOptions = FileSystem::LockingOptions;
    using SyncDirection = FileSystem::SyncDirection;

    static constexpr uint32_t NO_SNAPSHOT = 0xFFFFFFFF;

    // A path split at its first element, both parts lower case; the inner part relative, '/'-joined.
    struct SnapshotPath
    {
        path snapshot;
        path inner;
    };

    struct SnapshotContext
    {
        SnapshotInfo info;
        FsEntry entry;
    };

    SnapshotsFileSystemActor(const FileSystemContext& context, const FileSystemParams& params,
                             const FileStoreBuilder& fileStoreBuilder, const ShareAccessList& shares,
                             const Config::SettingList& settings);

    void OnStart() override;
    void OnStop() override;

    static SnapshotPath SplitSnapshotPath(const path& p);
    static std::string MakeSnapshotDirName(const SnapshotInfo& info);
    FsEntry GetRootDirFsEntry() const;
    static FsEntry GetSnapshotDirFsEntry(const SnapshotInfo& info);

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

    // Auth::AccessChangeObserver
    void OnAccessChanged(const std::vector<ShareAccess>& shares) override;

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

    // FileSystemInternal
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

    // MetaStoreObserver
    void OnRemoteUpdates(const MetaStoreRemoteUpdates& updates) override;

    // SnapshotObserver
    void OnSnapshotChanged(SnapshotObservable::SnapshotEntry entry) override;

    // Config::Configurable
    void SetConfig(const Config::SettingList& settings) override;
    Config::EffectiveConfigMap GetVariableEffectiveConfig() override;
    Config::ConfigStatusList GetConfigStatus() override;

    // StaleMetadataObserver
    void OnStaleMetadataDetected() override;
    void OnStaleMetadataCleared() override;

    // SnapshotActorProvider: the snapshot's inner actor, made on first use.
    std::shared_ptr<ActorRefBase> GetSnapshotActor(uint32_t snapshotId) override;

protected:
    // The snapshot set.
    void LoadSnapshots(const std::vector<SnapshotObservable::SnapshotEntry>& entries);
    void AddSnapshot(const SnapshotInfo& info);
    void RemoveSnapshot(const SnapshotInfo& info);
    void ReloadSnapshots();
    SnapshotObservable::Handler MakeSnapshotHandler() const;
    std::vector<SnapshotObservable::SnapshotEntry> RegisterForSnapshots();
    void DeregisterForSnapshots();
    void RegisterStaleMetadataObserver();
    void DeregisterStaleMetadataObserver();

    // The inner actors.
    std::shared_ptr<ActorRefBase> GetFSActor(uint32_t snapshotId);
    std::shared_ptr<ActorRefBase> FindFSActor(uint32_t snapshotId) const;
    std::shared_ptr<ActorRefBase> GetFileStoreActor(uint32_t snapshotId);
    FsEntry GetSnapshotEntry(uint32_t snapshotId) const;
    // The inner actor of the snapshot the path's first element names; InvalidPathException otherwise.
    std::shared_ptr<ActorRefBase> GetFSActor(const SnapshotPath& split, const path& p);
    const SnapshotContext& GetSnapshotContext(const SnapshotPath& split, const path& p) const;
    std::vector<FsEntry> ReadRootDir() const;
    FileHandle MakeHandle(const FsEntry& entry) const;
    // The inner file system actor over a snapshot's context (a FileSystemActor); a test may serve the same
    // requests with a double.
    virtual Actor* BuildSnapshotActor(const FileSystemContext& inner) const;

    template <class Method, class... Args>
    auto ForwardTo(const std::shared_ptr<ActorRefBase>& inner, Method method, Args&&... args) const
    {
        return Await(GetCurrentPriority(), inner, method, std::forward<Args>(args)...);
    }

    // TupleKeyStore (the read-only key store face over the metadata store)
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override;
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override;
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override;
    void Flush() override;

    FileSystemContext m_context;
    std::shared_ptr<ActorRefBase> m_metaStore;
    std::shared_ptr<ActorRefBase> m_synchronizer;
    std::shared_ptr<HostOS> m_hostOS;
    bool m_objectStoreAccessible = true;
    FileSystemParams m_params;
    FileStoreBuilder m_fileStoreBuilder;
    std::map<path, uint32_t> m_nameIndex;
    std::map<uint32_t, SnapshotContext> m_snapshots;
    ShareAccessList m_shares;
    Config::SettingList m_settings;
    FsSize m_size;
    FsLimits m_limits;
    MountOptions m_mountOptions;
    uint32_t m_staleRegistration = 0;
    Logger m_logger{"FileSystem"};
};
