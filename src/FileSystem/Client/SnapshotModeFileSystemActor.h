#pragma once
// SnapshotModeFileSystemActor: the "FileSystem" actor of a volmark opened as a view of its snapshots. It
// keeps no file system state: its start makes one inner actor as its child, and every request is forwarded
// to it, refused, or answered here.
//
//   SingleSnapshot  "SingleSnapshotFileSystem": a FileSystemActor over the same context (snapshotId)
//   AllSnapshots    "AllSnapshotsFileSystem": a SnapshotsFileSystemActor (one directory per snapshot)
//
// Start, in order: for V4 and later the record codec, the read-only procedures "GetEntryInfo" and
// "ReadDir", the metadata request builders and prefetchers (fixed limits 100 / 1000 / 100); the target
// "FileSystem" registered with "ClientConfigManager", whose settings the inner actor gets; the inner
// actor; in SingleSnapshot mode the snapshot observer. Stop removes the observer.
//
// SingleSnapshot tracking (snapshotSyncPending):
//
//   start: served snapshot not synced  -> pending ("Synchronizing snapshot <id> ...")
//   pending + valid and synced notice, or SyncAll -> synced ("Snapshot <id> synced."; the host is told
//                                                    the root was added, modified, its attributes changed)
//   any state but valid               -> pending again, termination requested (the process must restart)
//
// While pending the front shows an empty root: reads of the root get placeholder answers, other paths
// "The path is invalid.", and nothing is sent to the inner actor for them. Changes are refused in every
// state ("Cannot create an item in snapshot mode." or "The file is read-only."), as are the features the
// view lacks (pinning, pre-hydration, direct links, locking). Byte-range locks are accepted and do nothing.
//
// A forward awaits the same operation on the inner actor at the current request priority and returns its
// answer or exception unchanged. A request before the inner actor exists fails with InvalidStateException.
// Runs on the actor's coroutines only; no lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Actors/CallableActor.h"
#include "ConfigManager/ConfigManagerBase.h"
#include "FileSystem/Auth/AccessChangeObserver.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemContext.h"
#include "FileSystem/Client/FileSystemControl.h"
#include "FileSystem/Client/FileSystemExtended.h"
#include "FileSystem/Client/FileSystemInternal.h"
#include "FileSystem/Client/Helpers/FileSystemActorBuilder.h"
#include "FileSystem/Client/SnapshotActorProvider.h"
#include "MetaStore/MetaStoreSnapshot/SnapshotInterfaces.h"

class NodeKvHelper;

class SnapshotModeFileSystemActor
    : public CallableActor<FileSystem, FileSystemControl, Auth::AccessChangeObserver, FileSystemExtended,
                           FileSystemInternal, SnapshotObserver, Config::Configurable, SnapshotActorProvider>
{
public:
    using path = boost::filesystem::path;
    using GetFlags = FileSystem::GetFlags;
    using LockingOptions = FileSystem::LockingOptions;
    using SyncDirection = FileSystem::SyncDirection;

    static constexpr const char* SINGLE_SNAPSHOT_ACTOR_NAME = "SingleSnapshotFileSystem";
    static constexpr const char* ALL_SNAPSHOTS_ACTOR_NAME = "AllSnapshotsFileSystem";
    static constexpr const char* CONFIG_MANAGER_ACTOR_NAME = "ClientConfigManager";

    SnapshotModeFileSystemActor(const FileSystemContext& context, const FileSystemParams& params,
                                const FileStoreBuilder& fileStoreBuilder, const ShareAccessList& shareAccessList);

    void OnStart() override;
    void OnStop() override;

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

    // SnapshotObserver
    void OnSnapshotChanged(SnapshotObservable::SnapshotEntry entry) override;

    // Config::Configurable
    void SetConfig(const Config::SettingList& settings) override;
    Config::EffectiveConfigMap GetVariableEffectiveConfig() override;
    Config::ConfigStatusList GetConfigStatus() override;

    // SnapshotActorProvider
    std::shared_ptr<ActorRefBase> GetSnapshotActor(uint32_t snapshotId) override;

    // The placeholders of the empty root shown while the served snapshot is pending.
    static FsEntry MakePlaceholderRootEntry();
    FileHandle MakePlaceholderRootHandle() const;

protected:
    void RegisterProcedures();
    void RegisterPrefetchers();
    void RegisterForSnapshotChanges();
    void SetUpSingleSnapshotMode(const std::vector<SnapshotObservable::SnapshotEntry>& entries);
    bool IsSingleSnapshotSynced(const std::vector<SnapshotObservable::SnapshotEntry>& entries) const;
    void OnSingleSnapshotSynced();
    void DeregisterForSnapshotChanges();
    SnapshotObservable::Handler MakeSnapshotHandler() const;
    // The inner actor the start makes as its child (nothing for a mode without one); a test may serve
    // the same requests with a double.
    virtual Actor* BuildInnerActor(const Config::SettingList& settings) const;

    // The inner actor, or InvalidStateException before the start made it.
    std::shared_ptr<ActorRefBase> Inner() const;
    template <class Method, class... Args> auto Forward(Method method, Args&&... args) const
    {
        const std::shared_ptr<ActorRefBase> inner = Inner();
        return Await(GetCurrentPriority(), inner, method, std::forward<Args>(args)...);
    }

    std::shared_ptr<ActorRefBase> m_innerActor;
    FileSystemContext m_context;
    FileSystemParams m_params;
    FileStoreBuilder m_fileStoreBuilder;
    ShareAccessList m_shareAccessList;
    std::shared_ptr<NodeKvHelper> m_nodeKvHelper;
    bool m_snapshotSyncPending = false;
    Logger m_logger{"FileSystem"};
};
