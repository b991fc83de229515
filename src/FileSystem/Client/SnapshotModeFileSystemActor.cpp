#include "FileSystem/Client/SnapshotModeFileSystemActor.h"

#include "Actors/ActorEventHandler.h"
#include "Actors/ExecuteGuarded.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/FileSystemProcedures.h"
#include "FileSystem/Client/HostOS.h"
#include "FileSystem/Client/SnapshotsFileSystemActor.h"
#include "FileSystem/Client/Unix/UnixPermissionsHelper.h"
#include "MetaStore/MetaStore/MetaStoreCacheControl.h"
#include "MetaStore/MetaStore/MetaStoreInterfaces.h"
#include "Metadata/FileSystemPrefetcher.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Platform/Termination.h"

namespace
{
using path = boost::filesystem::path;

[[noreturn]] void RefuseCreate()
{
    VELOR_THROW(CannotCreateEntryException());
}

[[noreturn]] void RefuseChange()
{
    VELOR_THROW(FileReadOnlyException("The file is read-only."));
}

[[noreturn]] void RefusePath()
{
    VELOR_THROW(InvalidPathException("The path is invalid."));
}

[[noreturn]] void RefuseUnsupported(const char* text)
{
    VELOR_THROW(NotImplementedException(text));
}

constexpr const char* NOT_IMPLEMENTED = "This operation is not implemented.";
constexpr const char* NO_PINNING = "Pinning is not supported in snapshot mode.";
constexpr const char* NO_PRE_HYDRATION = "Pre-hydration is not supported in snapshot mode.";
constexpr const char* NO_DIRECT_LINK = "Direct link is not supported in snapshot mode.";
constexpr const char* NO_LOCKING = "Locking is not supported in snapshot mode.";

// The root once normalised; a path without a normal form ("/..") is not the root.
bool IsRoot(const path& p)
{
    try
    {
        return FsUtils::IsRootPath(FsUtils::NormalizePath(p));
    }
    catch (const std::exception&)
    {
        return false;
    }
}
} // namespace

SnapshotModeFileSystemActor::SnapshotModeFileSystemActor(const FileSystemContext& context,
                                                         const FileSystemParams& params,
                                                         const FileStoreBuilder& fileStoreBuilder,
                                                         const ShareAccessList& shareAccessList)
    : m_context(context), m_params(params), m_fileStoreBuilder(fileStoreBuilder), m_shareAccessList(shareAccessList)
{
}

// ---- start, snapshot tracking, stop ----------------------------------------------------------------------

void SnapshotModeFileSystemActor::OnStart()
{
    if (m_params.version >= VolmarkV4)
    {
        m_nodeKvHelper = NodeKvHelper::CreateHelper(m_params.version);
        RegisterProcedures();
        RegisterPrefetchers();
    }
    const Config::SettingList settings =
        Await(GetCurrentPriority(), GetActorFor(CONFIG_MANAGER_ACTOR_NAME), &ConfigManagerBase::RegisterActor,
              std::string(FileSystemActor::CONFIG_TARGET));
    const char* name =
        m_context.snapshotMode == SnapshotMode::AllSnapshots ? ALL_SNAPSHOTS_ACTOR_NAME : SINGLE_SNAPSHOT_ACTOR_NAME;
    if (m_context.snapshotMode == SnapshotMode::AllSnapshots || m_context.snapshotMode == SnapshotMode::SingleSnapshot)
        m_innerActor = CreateChild(name, [this, settings] { return BuildInnerActor(settings); });
    RegisterForSnapshotChanges();
}

Actor* SnapshotModeFileSystemActor::BuildInnerActor(const Config::SettingList& settings) const
{
    switch (m_context.snapshotMode)
    {
    case SnapshotMode::AllSnapshots:
        return new SnapshotsFileSystemActor(m_context, m_params, m_fileStoreBuilder, m_shareAccessList, settings);
    case SnapshotMode::SingleSnapshot:
        return new FileSystemActor(m_context, m_params, m_shareAccessList, settings);
    default:
        return nullptr;
    }
}

void SnapshotModeFileSystemActor::OnStop()
{
    DeregisterForSnapshotChanges();
    Actor::OnStop();
}

void SnapshotModeFileSystemActor::RegisterProcedures()
{
    for (auto& [name, procedure] : FileSystemReadOnlyProcedures(m_params.version, m_nodeKvHelper, false))
        Await(GetCurrentPriority(), m_context.keyStore, &MetaStoreProcControl::RegisterReadOnlyProcedure, name,
              procedure);
}

void SnapshotModeFileSystemActor::RegisterPrefetchers()
{
    // Fixed limits: the prefetcher configuration of the context is the inner actor's.
    FileSystemRequestLimits requestLimits;
    requestLimits.maxDirs = 100;
    requestLimits.maxNodes = 1000;
    FileSystemPrefetcherLimits prefetcherLimits;
    prefetcherLimits.maxSiblings = 100;
    for (const auto& builder :
         FileSystemRequestBuilders::GetRequestBuilders(m_params.version, m_nodeKvHelper, requestLimits))
        Await(GetCurrentPriority(), m_context.keyStore, &MetaStoreCacheControl::RegisterRequestBuilder,
              MetaStoreRequestBuilder(builder));
    for (auto& prefetcher : FileSystemPrefetchers::GetPrefetchers(m_nodeKvHelper, prefetcherLimits))
        Await(GetCurrentPriority(), m_context.keyStore, &MetaStoreCacheControl::RegisterPrefetcher,
              std::move(prefetcher));
}

SnapshotObservable::Handler SnapshotModeFileSystemActor::MakeSnapshotHandler() const
{
    return MakeActorEventHandler(GetSelfWeak(), &SnapshotObserver::OnSnapshotChanged);
}

void SnapshotModeFileSystemActor::RegisterForSnapshotChanges()
{
    if (m_context.snapshotMode != SnapshotMode::SingleSnapshot)
        return;
    const std::vector<SnapshotObservable::SnapshotEntry> entries = Await(
        GetCurrentPriority(), m_context.keyStore, &SnapshotObservable::RegisterSnapshotObserver, MakeSnapshotHandler());
    SetUpSingleSnapshotMode(entries);
}

void SnapshotModeFileSystemActor::SetUpSingleSnapshotMode(const std::vector<SnapshotObservable::SnapshotEntry>& entries)
{
    if (IsSingleSnapshotSynced(entries))
        return;
    LOG_INFO(m_logger, "Synchronizing snapshot ", m_context.snapshotId, " ...");
    m_snapshotSyncPending = true;
}

bool SnapshotModeFileSystemActor::IsSingleSnapshotSynced(
    const std::vector<SnapshotObservable::SnapshotEntry>& entries) const
{
    for (const SnapshotObservable::SnapshotEntry& entry : entries)
        if (entry.id == m_context.snapshotId)
            return entry.synced;
    VELOR_THROW(InvalidStateException("Snapshot with ID " + std::to_string(m_context.snapshotId) + " doesn't exist!"));
}

void SnapshotModeFileSystemActor::OnSnapshotChanged(SnapshotObservable::SnapshotEntry entry)
{
    if (entry.id != m_context.snapshotId)
        return;
    if (entry.state == SnapshotState::Valid)
    {
        if (entry.synced)
            OnSingleSnapshotSynced();
        return;
    }
    LOG_WARNING(m_logger, "The active snapshot ", m_context.snapshotId, " was deleted. Stopping the process...");
    m_snapshotSyncPending = true;
    RequestTermination("");
}

void SnapshotModeFileSystemActor::OnSingleSnapshotSynced()
{
    if (!m_snapshotSyncPending)
        return;
    LOG_INFO(m_logger, "Snapshot ", m_context.snapshotId, " synced.");
    m_snapshotSyncPending = false;
    if (!m_context.hostOS)
        return;
    m_context.hostOS->OnEntryAdded(FsConstants::ROOT_PATH);
    m_context.hostOS->OnEntryModified(FsConstants::ROOT_PATH);
    m_context.hostOS->OnAttributesChanged(FsConstants::ROOT_PATH, FileId(), std::string());
}

void SnapshotModeFileSystemActor::DeregisterForSnapshotChanges()
{
    if (m_context.snapshotMode != SnapshotMode::SingleSnapshot)
        return;
    Await(GetCurrentPriority(), m_context.keyStore, &SnapshotObservable::DeregisterSnapshotObserver,
          MakeSnapshotHandler());
}

std::shared_ptr<ActorRefBase> SnapshotModeFileSystemActor::Inner() const
{
    if (!m_innerActor)
        VELOR_THROW(InvalidStateException("The snapshot file system has not started."));
    return m_innerActor;
}

FsEntry SnapshotModeFileSystemActor::MakePlaceholderRootEntry()
{
    FsEntry entry;
    entry.linkId = LinkId(FsConstants::GetRootId());
    entry.id = FsConstants::GetRootId();
    entry.snapshotId = 0xFFFFFFFF;
    entry.type = FsEntry::Dir;
    entry.isRoot = false;
    entry.isShare = false;
    entry.unixUid = UnixPermissionsHelper::DEFAULT_OWNER.uid;
    entry.unixGid = UnixPermissionsHelper::DEFAULT_OWNER.gid;
    entry.unixMode = 16877;
    entry.windowsAttributes = 0;
    return entry;
}

FileHandle SnapshotModeFileSystemActor::MakePlaceholderRootHandle() const
{
    FileHandle handle;
    handle.linkId = LinkId(FsConstants::GetRootId());
    handle.fileId = FsConstants::GetRootId();
    handle.handle = FileHandle::NewHandleId();
    handle.snapshotId = m_context.snapshotId;
    handle.type = FsEntry::Dir;
    return handle;
}

// ---- FileSystem ------------------------------------------------------------------------------------------

FsEntry SnapshotModeFileSystemActor::GetEntry(const path& p, GetFlags::Type flags)
{
    if (!m_snapshotSyncPending)
        return Forward(&FileSystem::GetEntry, p, flags);
    if (IsRoot(p))
        return MakePlaceholderRootEntry();
    RefusePath();
}

FsEntry SnapshotModeFileSystemActor::GetEntryById(const FileContext& context)
{
    if (!m_snapshotSyncPending)
        return Forward(&FileSystem::GetEntryById, context);
    if (FsUtils::IsRootId(context.fileId))
        return MakePlaceholderRootEntry();
    RefusePath();
}

FileHandle SnapshotModeFileSystemActor::Create(const path&, const LockingOptions&)
{
    RefuseCreate();
}

FileHandle SnapshotModeFileSystemActor::Open(const path& p, DesiredAccess::Type access, const LockingOptions& options,
                                             bool createIfMissing)
{
    if (createIfMissing)
        RefuseCreate();
    if (!m_snapshotSyncPending)
        return Forward(&FileSystem::Open, p, access, options, createIfMissing);
    if (IsRoot(p))
        return MakePlaceholderRootHandle();
    RefusePath();
}

size_t SnapshotModeFileSystemActor::Read(const FileContext& context, BasicMutableBuffer* destination, uint64_t offset)
{
    if (m_snapshotSyncPending)
        RefusePath();
    return Forward(&FileSystem::Read, context, destination, offset);
}

void SnapshotModeFileSystemActor::Write(const FileContext&, MemRange, uint64_t)
{
    RefuseChange();
}

void SnapshotModeFileSystemActor::Close(const FileHandle& handle)
{
    Forward(&FileSystem::Close, handle);
}

FileHandle SnapshotModeFileSystemActor::CreateLink(const path&, const path&)
{
    RefuseCreate();
}

SnapshotModeFileSystemActor::path SnapshotModeFileSystemActor::ReadLink(const path& p)
{
    if (m_snapshotSyncPending)
        RefusePath();
    return Forward(&FileSystem::ReadLink, p);
}

FileHandle SnapshotModeFileSystemActor::CreateHardLink(const path&, const path&)
{
    RefuseCreate();
}

void SnapshotModeFileSystemActor::SetEndOfFile(const path&, uint64_t)
{
    RefuseChange();
}

void SnapshotModeFileSystemActor::SetEndOfFileById(const FileContext&, uint64_t)
{
    RefuseChange();
}

DeleteOutcome SnapshotModeFileSystemActor::Delete(const path&)
{
    RefuseChange();
}

void SnapshotModeFileSystemActor::ValidateDelete(const path&, const FileId&)
{
    RefuseChange();
}

MoveOutcome SnapshotModeFileSystemActor::Move(const path&, const path&, bool)
{
    RefuseCreate();
}

FileHandle SnapshotModeFileSystemActor::CreateDir(const path&)
{
    RefuseCreate();
}

DeleteOutcome SnapshotModeFileSystemActor::DeleteDir(const path&)
{
    RefuseChange();
}

std::vector<FsEntry> SnapshotModeFileSystemActor::ReadDir(const path& p)
{
    if (!m_snapshotSyncPending)
        return Forward(&FileSystem::ReadDir, p);
    if (IsRoot(p))
        return {};
    RefusePath();
}

ReadDirResult SnapshotModeFileSystemActor::ReadDirPartial(const path& p, Tuple continuation, uint64_t maxCount)
{
    if (!m_snapshotSyncPending)
        return Forward(&FileSystem::ReadDirPartial, p, std::move(continuation), maxCount);
    if (IsRoot(p))
        return ReadDirResult{};
    RefusePath();
}

bool SnapshotModeFileSystemActor::IsDirEmpty(const path& p)
{
    if (!m_snapshotSyncPending)
        return Forward(&FileSystem::IsDirEmpty, p);
    if (IsRoot(p))
        return true;
    RefusePath();
}

bool SnapshotModeFileSystemActor::FileExists(const path& p)
{
    if (m_snapshotSyncPending)
        return false;
    return Forward(&FileSystem::FileExists, p);
}

bool SnapshotModeFileSystemActor::DirExists(const path& p)
{
    if (m_snapshotSyncPending)
        return IsRoot(p);
    return Forward(&FileSystem::DirExists, p);
}

ListAttrResult SnapshotModeFileSystemActor::ListAttributes(const path& p)
{
    if (m_snapshotSyncPending)
        return {};
    return Forward(&FileSystem::ListAttributes, p);
}

ListAttrResult SnapshotModeFileSystemActor::ListAttributesById(const FileContext& context)
{
    if (m_snapshotSyncPending)
        return {};
    return Forward(&FileSystem::ListAttributesById, context);
}

GetAttrOutcome SnapshotModeFileSystemActor::GetAttribute(const path& p, const GetAttrParams& params,
                                                         MutableBuffer* destination)
{
    if (m_snapshotSyncPending)
        return GetAttrOutcome{};
    return Forward(&FileSystem::GetAttribute, p, params, destination);
}

SetAttrResult SnapshotModeFileSystemActor::SetAttribute(const path&, const SetAttrParams&, MemRange)
{
    RefuseChange();
}

void SnapshotModeFileSystemActor::ValidateRemoveAttribute(const path&)
{
    RefuseChange();
}

RemoveAttrOutcome SnapshotModeFileSystemActor::RemoveAttribute(const path&, const std::string&)
{
    RefuseChange();
}

FsSize SnapshotModeFileSystemActor::GetSize()
{
    return Forward(&FileSystem::GetSize);
}

FsLimits SnapshotModeFileSystemActor::GetLimits()
{
    return Forward(&FileSystem::GetLimits);
}

FileSystemParams SnapshotModeFileSystemActor::GetParams()
{
    return Forward(&FileSystem::GetParams);
}

FsStats SnapshotModeFileSystemActor::GetStatistics()
{
    return Forward(&FileSystem::GetStatistics);
}

void SnapshotModeFileSystemActor::FlushAll()
{
    Forward(&FileSystem::FlushAll);
}

void SnapshotModeFileSystemActor::Flush(const FileHandle& handle)
{
    Forward(&FileSystem::Flush, handle);
}

PinningOutcome SnapshotModeFileSystemActor::Pin(const path&)
{
    RefuseUnsupported(NO_PINNING);
}

PinningOutcome SnapshotModeFileSystemActor::Unpin(const path&)
{
    RefuseUnsupported(NO_PINNING);
}

bool SnapshotModeFileSystemActor::IsPinned(const path&)
{
    RefuseUnsupported(NO_PINNING);
}

std::vector<FileId> SnapshotModeFileSystemActor::GetPinnedRootIds()
{
    RefuseUnsupported(NO_PINNING);
}

PreHydrationOutcome SnapshotModeFileSystemActor::PreHydrate(const path&)
{
    RefuseUnsupported(NO_PRE_HYDRATION);
}

void SnapshotModeFileSystemActor::SyncAll()
{
    Forward(&FileSystem::SyncAll);
    if (m_context.snapshotMode == SnapshotMode::SingleSnapshot)
        OnSingleSnapshotSynced();
}

void SnapshotModeFileSystemActor::Sync(const VecFileIds& ids)
{
    Forward(&FileSystem::Sync, ids);
}

void SnapshotModeFileSystemActor::SyncFolder(const FileId& folder, SyncDirection direction)
{
    Forward(&FileSystem::SyncFolder, folder, direction);
}

bool SnapshotModeFileSystemActor::LockByteRange(const LockFileParams&)
{
    return true;
}

void SnapshotModeFileSystemActor::UnlockByteRange(const UnlockFileParams&) {}

void SnapshotModeFileSystemActor::SetUpdateTime(const path&, uint64_t)
{
    RefuseChange();
}

void SnapshotModeFileSystemActor::SetUpdateTimeById(const FileContext&, uint64_t)
{
    RefuseChange();
}

void SnapshotModeFileSystemActor::SetUnixOwner(const path&, const UnixPermissions::Owner&)
{
    // A snapshot's owners are as fixed as its modes: refused, not reported done.
    RefuseChange();
}

void SnapshotModeFileSystemActor::SetUnixMode(const path&, uint32_t)
{
    RefuseChange();
}

void SnapshotModeFileSystemActor::SetUnixModeById(const LinkId&, const INodeId&, uint32_t)
{
    RefuseChange();
}

void SnapshotModeFileSystemActor::SuspendSync()
{
    Forward(&FileSystem::SuspendSync);
}

void SnapshotModeFileSystemActor::ResumeSync()
{
    Forward(&FileSystem::ResumeSync);
}

FileSystemPerformance SnapshotModeFileSystemActor::GetPerformance()
{
    return Forward(&FileSystem::GetPerformance);
}

// ---- FileSystemControl -----------------------------------------------------------------------------------

ShareAccess::Access SnapshotModeFileSystemActor::GetAccessData(const FileId& id) const
{
    return Forward(&FileSystemControl::GetAccessData, id);
}

void SnapshotModeFileSystemActor::ShareGranted(const FileId& folder, const boost::uuids::uuid& principal)
{
    Forward(&FileSystemControl::ShareGranted, folder, principal);
}

void SnapshotModeFileSystemActor::ShareRevoked(const FileId& folder, const boost::uuids::uuid& principal, bool deleted)
{
    Forward(&FileSystemControl::ShareRevoked, folder, principal, deleted);
}

void SnapshotModeFileSystemActor::OnCacheEnabled(bool enabled)
{
    Forward(&FileSystemControl::OnCacheEnabled, enabled);
}

MountOptions SnapshotModeFileSystemActor::GetMountOptions() const
{
    return Forward(&FileSystemControl::GetMountOptions);
}

void SnapshotModeFileSystemActor::BeforeMount(const std::string& mountPoint)
{
    Forward(&FileSystemControl::BeforeMount, mountPoint);
}

void SnapshotModeFileSystemActor::AfterMount(const MountOptions& options)
{
    Forward(&FileSystemControl::AfterMount, options);
}

void SnapshotModeFileSystemActor::AfterUnmount(const std::optional<MountError>& error)
{
    Forward(&FileSystemControl::AfterUnmount, error);
}

void SnapshotModeFileSystemActor::OnObjectStoreConnectionChanged(bool connected)
{
    Forward(&FileSystemControl::OnObjectStoreConnectionChanged, connected);
}

bool SnapshotModeFileSystemActor::IsObjectStoreAccessible() const
{
    return Forward(&FileSystemControl::IsObjectStoreAccessible);
}

bool SnapshotModeFileSystemActor::IsVirtualRoot() const
{
    return Forward(&FileSystemControl::IsVirtualRoot);
}

void SnapshotModeFileSystemActor::PurgeSubtree(const boost::filesystem::path&)
{
    RefuseChange();
}

void SnapshotModeFileSystemActor::PurgeSubtreeById(const FileId&, const FileId&)
{
    RefuseChange();
}

void SnapshotModeFileSystemActor::RegisterRootPointObserver(RootPointChangedEvent::Handler handler)
{
    if (m_context.snapshotMode == SnapshotMode::SingleSnapshot)
        Forward(&FileSystemControl::RegisterRootPointObserver, std::move(handler));
}

void SnapshotModeFileSystemActor::DeregisterRootPointObserver(RootPointChangedEvent::Handler handler)
{
    if (m_context.snapshotMode == SnapshotMode::SingleSnapshot)
        Forward(&FileSystemControl::DeregisterRootPointObserver, std::move(handler));
}

void SnapshotModeFileSystemActor::InitPinningManager(ActorRefWeak)
{
    RefuseUnsupported(NO_PINNING);
}

void SnapshotModeFileSystemActor::InitPreHydrationManager(ActorRefWeak)
{
    RefuseUnsupported(NO_PRE_HYDRATION);
}

// ---- Auth::AccessChangeObserver --------------------------------------------------------------------------

void SnapshotModeFileSystemActor::OnAccessChanged(const std::vector<ShareAccess>& shares)
{
    Forward(&Auth::AccessChangeObserver::OnAccessChanged, shares);
}

// ---- FileSystemExtended ----------------------------------------------------------------------------------

SnapshotModeFileSystemActor::path SnapshotModeFileSystemActor::GetEntryPath(const FileId& id, uint32_t snapshot)
{
    if (FsUtils::IsRootId(id))
        return FsConstants::ROOT_PATH;
    if (m_snapshotSyncPending)
        RefusePath();
    return Forward(&FileSystemExtended::GetEntryPath, id, snapshot);
}

bool SnapshotModeFileSystemActor::IsInSubtree(const FileId&, const FileId&)
{
    RefuseUnsupported(NO_PINNING);
}

FsEntry SnapshotModeFileSystemActor::GetEntryByIdOptionallyDecrypted(const FileContext& context)
{
    return Forward(&FileSystemExtended::GetEntryByIdOptionallyDecrypted, context);
}

FsEntry SnapshotModeFileSystemActor::GetEntryWithParentIdHint(const GetEntryHintParams& params)
{
    return Forward(&FileSystemExtended::GetEntryWithParentIdHint, params);
}

std::vector<FsEntryState> SnapshotModeFileSystemActor::GetEntriesState(const std::vector<path>& paths)
{
    std::vector<FsEntryState> states(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        states[i].isExternal = ExecuteSafe([&] { return IsExternalFile(paths[i], m_context.snapshotId); });
    return states;
}

std::vector<PinnedEntryInfo> SnapshotModeFileSystemActor::GetPinnedRootsInfo()
{
    RefuseUnsupported(NO_PINNING);
}

std::vector<PreHydrationEntryInfo> SnapshotModeFileSystemActor::GetPreHydrationRoots()
{
    RefuseUnsupported(NO_PRE_HYDRATION);
}

FsEntryState::RemoteData SnapshotModeFileSystemActor::GetRemoteUploadState(const path&)
{
    RefuseUnsupported(NOT_IMPLEMENTED);
}

std::string SnapshotModeFileSystemActor::GetDirectLink(const path&, int32_t)
{
    RefuseUnsupported(NO_DIRECT_LINK);
}

bool SnapshotModeFileSystemActor::IsExternalFile(const path& p, uint32_t snapshot)
{
    return Forward(&FileSystemExtended::IsExternalFile, p, snapshot);
}

std::vector<LinkId> SnapshotModeFileSystemActor::GetEntryLinkIds(const INodeId&) const
{
    RefuseUnsupported(NOT_IMPLEMENTED);
}

// ---- FileSystemInternal ----------------------------------------------------------------------------------

FileId SnapshotModeFileSystemActor::GetEntryId(const path& p, bool resolveLink)
{
    if (m_snapshotSyncPending)
        RefusePath();
    return Forward(&FileSystemInternal::GetEntryId, p, resolveLink);
}

FsEntry::Type SnapshotModeFileSystemActor::GetEntryType(const path& p, bool resolveLink)
{
    if (!m_snapshotSyncPending)
        return Forward(&FileSystemInternal::GetEntryType, p, resolveLink);
    if (IsRoot(p))
        return FsEntry::Dir;
    RefusePath();
}

FileId SnapshotModeFileSystemActor::GetEntryParentId(const FileId& entry, unsigned int snapshotId)
{
    if (m_snapshotSyncPending)
        RefusePath();
    return Forward(&FileSystemInternal::GetEntryParentId, entry, snapshotId);
}

FileHandle SnapshotModeFileSystemActor::CreateInternalFile(const path&, const LockingOptions&)
{
    RefuseUnsupported(NOT_IMPLEMENTED);
}

PreloadDirEntriesResult SnapshotModeFileSystemActor::ReadDirForPinning(const FileId& directory, uint32_t snapshotId)
{
    if (m_snapshotSyncPending)
        RefusePath();
    return Forward(&FileSystemInternal::ReadDirForPinning, directory, snapshotId);
}

std::vector<FileId> SnapshotModeFileSystemActor::ReadDirForPrefetch(const FileId& directory, unsigned int count,
                                                                    unsigned int snapshotId)
{
    if (m_snapshotSyncPending)
        RefusePath();
    return Forward(&FileSystemInternal::ReadDirForPrefetch, directory, count, snapshotId);
}

RawFileSystemManagerCommon::FsEntryResult SnapshotModeFileSystemActor::GetEncryptedEntry(const FileId& id,
                                                                                         uint32_t snapshotId)
{
    if (m_snapshotSyncPending)
        RefusePath();
    return Forward(&FileSystemInternal::GetEncryptedEntry, id, snapshotId);
}

PrelockListGen::FilePrelockList SnapshotModeFileSystemActor::ListLockableSiblings(const FileId&)
{
    RefuseUnsupported(NO_LOCKING);
}

PrelockListGen::FilePrelockList SnapshotModeFileSystemActor::GenerateFutureFileIds(uint64_t)
{
    RefuseUnsupported(NO_LOCKING);
}

void SnapshotModeFileSystemActor::ImposePullDataBarrier(const VecFileIds& ids)
{
    Forward(&FileSystemInternal::ImposePullDataBarrier, ids);
}

bool SnapshotModeFileSystemActor::GetFileMetadata(const FileId& id, FileMetadata* out) const
{
    if (m_snapshotSyncPending)
        RefusePath();
    return Forward(&FileSystemInternal::GetFileMetadata, id, out);
}

void SnapshotModeFileSystemActor::FillOsAttributes(FsEntry* entry) const
{
    if (m_snapshotSyncPending)
        RefusePath();
    Forward(&FileSystemInternal::FillOsAttributes, entry);
}

bool SnapshotModeFileSystemActor::FillMetadata(FsEntry* entry) const
{
    if (m_snapshotSyncPending)
        RefusePath();
    return Forward(&FileSystemInternal::FillMetadata, entry);
}

// ---- Config::Configurable --------------------------------------------------------------------------------

void SnapshotModeFileSystemActor::SetConfig(const Config::SettingList& settings)
{
    Forward(&Config::Configurable::SetConfig, settings);
}

Config::EffectiveConfigMap SnapshotModeFileSystemActor::GetVariableEffectiveConfig()
{
    return Forward(&Config::Configurable::GetVariableEffectiveConfig);
}

Config::ConfigStatusList SnapshotModeFileSystemActor::GetConfigStatus()
{
    return Forward(&Config::Configurable::GetConfigStatus);
}

// ---- SnapshotActorProvider -------------------------------------------------------------------------------

std::shared_ptr<ActorRefBase> SnapshotModeFileSystemActor::GetSnapshotActor(uint32_t snapshotId)
{
    return Forward(&SnapshotActorProvider::GetSnapshotActor, snapshotId);
}
