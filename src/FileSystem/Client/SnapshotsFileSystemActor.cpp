#include "FileSystem/Client/SnapshotsFileSystemActor.h"

#include "Actors/ActorEventHandler.h"
#include "Actors/ExecuteGuarded.h"
#include "BlockStore/Prefetcher/PrefetcherControl.h"
#include "Common/Encoding/Utf8.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/HostOS.h"
#include "FileSystem/Client/SubdirHostOS.h"
#include "FileSystem/Client/Unix/UnixPermissionsHelper.h"
#include "MetaStore/MetaStoreSynchronizer/SynchronizerControl.h"
#include "Settings/Setting.h"

namespace
{
using path = boost::filesystem::path;

constexpr const char* NOT_IMPLEMENTED = "This operation is not implemented.";
constexpr const char* NO_PINNING = "Pinning is not supported in snapshot mode.";
constexpr const char* NO_PRE_HYDRATION = "Pre-hydration is not supported in snapshot mode.";
constexpr const char* NO_LOCKING = "Locking is not supported in snapshot mode.";
constexpr const char* NO_DIRECT_LINK = "Direct link is not supported in snapshot mode.";
constexpr const char* MOUNT_POINT_SETTING = "MountPoint";
constexpr const char* FUSE_ALLOW_OTHER_SETTING = "FuseAllowOther";

[[noreturn]] void Refuse(const char* text)
{
    VELOR_THROW(NotImplementedException(text));
}

[[noreturn]] void RefuseChange()
{
    VELOR_THROW(FileReadOnlyException("The file is read-only."));
}

MountOptions MountOptionsFrom(const Config::SettingList& settings)
{
    MountOptions options;
    options.ioTimeoutMs = static_cast<uint64_t>(Config::GetUint32("IoTimeout", settings)) * 1000;
    options.windowsPermissions = Config::GetBool("WindowsPermissions", settings);
    options.fileLocking = Config::GetBool("FileLocking", settings);
    options.mountPoint = Config::TryGetString(std::string(MOUNT_POINT_SETTING) + "OSX", settings).value_or("");
    options.rootPoint = Config::GetString("RootPoint", settings);
    options.mountPointScheme = MountPointSchemeFromString(Config::GetString("DefaultMountPointScheme", settings));
    const std::optional<uint32_t> allowOther =
        Config::TryGetUint32(std::string(FUSE_ALLOW_OTHER_SETTING) + "OSX", settings);
    options.fuseAllowOther = allowOther.has_value() && *allowOther != 0;
    options.mountType = MountOptions::Smb;
    return options;
}

bool IsRoot(const path& p)
{
    return FsUtils::IsRootPath(p);
}
} // namespace

SnapshotsFileSystemActor::SnapshotsFileSystemActor(const FileSystemContext& context, const FileSystemParams& params,
                                                   const FileStoreBuilder& fileStoreBuilder,
                                                   const ShareAccessList& shares, const Config::SettingList& settings)
    : m_context(context), m_metaStore(context.keyStore), m_synchronizer(context.keyStoreSynchronizer),
      m_hostOS(context.hostOS ? context.hostOS : std::make_shared<NullHostOS>()), m_params(params),
      m_fileStoreBuilder(fileStoreBuilder), m_shares(shares), m_settings(settings),
      m_mountOptions(MountOptionsFrom(settings))
{
}

// ---- lifecycle and the snapshot set ----------------------------------------------------------------------

void SnapshotsFileSystemActor::OnStart()
{
    RegisterStaleMetadataObserver();
    LoadSnapshots(RegisterForSnapshots());
}

void SnapshotsFileSystemActor::OnStop()
{
    ExecuteSafe([this] { Flush(); });
    DeregisterForSnapshots();
    DeregisterStaleMetadataObserver();
    Actor::OnStop();
}

SnapshotObservable::Handler SnapshotsFileSystemActor::MakeSnapshotHandler() const
{
    return MakeActorEventHandler(GetSelfWeak(), &SnapshotObserver::OnSnapshotChanged);
}

std::vector<SnapshotObservable::SnapshotEntry> SnapshotsFileSystemActor::RegisterForSnapshots()
{
    return Await(GetCurrentPriority(), m_metaStore, &SnapshotObservable::RegisterSnapshotObserver,
                 MakeSnapshotHandler());
}

void SnapshotsFileSystemActor::DeregisterForSnapshots()
{
    Await(GetCurrentPriority(), m_metaStore, &SnapshotObservable::DeregisterSnapshotObserver, MakeSnapshotHandler());
}

void SnapshotsFileSystemActor::RegisterStaleMetadataObserver()
{
    if (!m_synchronizer)
        return;
    m_staleRegistration =
        Await(GetCurrentPriority(), m_synchronizer, &StaleMetadata::RegisterStaleMetaObserver, GetSelf());
}

void SnapshotsFileSystemActor::DeregisterStaleMetadataObserver()
{
    if (!m_synchronizer || m_staleRegistration == 0)
        return;
    Await(GetCurrentPriority(), m_synchronizer, &StaleMetadata::DeregisterStaleMetaObserver, m_staleRegistration);
    m_staleRegistration = 0;
}

std::string SnapshotsFileSystemActor::MakeSnapshotDirName(const SnapshotInfo& info)
{
    std::string name = "Snapshot " + std::to_string(info.id);
    if (!info.name.empty())
        name += " " + info.name;
    return name;
}

FsEntry SnapshotsFileSystemActor::GetRootDirFsEntry() const
{
    FsEntry entry;
    entry.linkId = LinkId(FsConstants::GetRootId());
    entry.id = FsConstants::GetRootId();
    entry.type = FsEntry::Dir;
    entry.snapshotId = NO_SNAPSHOT;
    const uint64_t time = m_snapshots.empty() ? 0 : m_snapshots.rbegin()->second.info.creationTime;
    entry.creationTime = time;
    entry.updateTime = time;
    entry.unixUid = UnixPermissionsHelper::DEFAULT_OWNER.uid;
    entry.unixGid = UnixPermissionsHelper::DEFAULT_OWNER.gid;
    entry.unixMode = 16877;
    return entry;
}

FsEntry SnapshotsFileSystemActor::GetSnapshotDirFsEntry(const SnapshotInfo& info)
{
    FsEntry entry;
    entry.linkId = LinkId(FsConstants::GetSnapshotRootId());
    entry.id = FsConstants::GetSnapshotRootId();
    entry.type = FsEntry::Dir;
    entry.snapshotId = info.id;
    entry.name = MakeSnapshotDirName(info);
    entry.creationTime = info.creationTime;
    entry.updateTime = info.creationTime;
    entry.unixUid = UnixPermissionsHelper::DEFAULT_OWNER.uid;
    entry.unixGid = UnixPermissionsHelper::DEFAULT_OWNER.gid;
    entry.unixMode = 16877;
    return entry;
}

void SnapshotsFileSystemActor::LoadSnapshots(const std::vector<SnapshotObservable::SnapshotEntry>& entries)
{
    m_nameIndex.clear();
    m_snapshots.clear();
    for (const SnapshotObservable::SnapshotEntry& entry : entries)
        if (entry.state == SnapshotState::Valid && entry.synced)
            AddSnapshot(entry);
    LOG_DEBUG(m_logger, "Loaded ", m_nameIndex.size(), " fully synced snapshots. ");
}

void SnapshotsFileSystemActor::AddSnapshot(const SnapshotInfo& info)
{
    SnapshotContext context{info, GetSnapshotDirFsEntry(info)};
    const std::string name = context.entry.name;
    const path key(ToLower(name));
    std::string previousName;
    if (auto found = m_snapshots.find(info.id); found != m_snapshots.end())
    {
        previousName = found->second.entry.name;
        found->second = std::move(context);
    }
    else
        m_snapshots.emplace(info.id, std::move(context));
    // A renamed snapshot answers to its new name only.
    if (!previousName.empty() && previousName != name)
    {
        const path previousKey(ToLower(previousName));
        if (previousKey != key)
            m_nameIndex.erase(previousKey);
        m_hostOS->OnEntryRemoved(previousName);
    }
    m_nameIndex[key] = info.id;
    m_hostOS->OnEntryAdded(name);
    m_hostOS->OnEntryModified(name);
}

void SnapshotsFileSystemActor::RemoveSnapshot(const SnapshotInfo& info)
{
    const auto found = m_snapshots.find(info.id);
    if (found == m_snapshots.end())
    {
        LOG_WARNING(m_logger, "Received notification for non-existing snapshot ", info.id);
        return;
    }
    const std::string name = found->second.entry.name;
    m_nameIndex.erase(path(ToLower(name)));
    m_snapshots.erase(found);
    m_hostOS->OnEntryRemoved(name);
}

void SnapshotsFileSystemActor::OnSnapshotChanged(SnapshotObservable::SnapshotEntry entry)
{
    if (entry.state != SnapshotState::Valid)
        RemoveSnapshot(entry);
    else if (entry.synced)
        AddSnapshot(entry);
}

void SnapshotsFileSystemActor::ReloadSnapshots()
{
    DeregisterForSnapshots();
    const std::vector<SnapshotObservable::SnapshotEntry> entries = RegisterForSnapshots();
    const std::map<uint32_t, SnapshotContext> before = m_snapshots;
    LoadSnapshots(entries);
    // What the reload no longer lists (or lists under another name) is gone for the host too.
    for (const auto& [id, context] : before)
    {
        const auto now = m_snapshots.find(id);
        if (now == m_snapshots.end() || now->second.entry.name != context.entry.name)
            m_hostOS->OnEntryRemoved(context.entry.name);
    }
}

void SnapshotsFileSystemActor::OnStaleMetadataDetected() {}

void SnapshotsFileSystemActor::OnStaleMetadataCleared()
{
    ReloadSnapshots();
}

void SnapshotsFileSystemActor::OnRemoteUpdates(const MetaStoreRemoteUpdates&) {}

// ---- inner actors ----------------------------------------------------------------------------------------

std::shared_ptr<ActorRefBase> SnapshotsFileSystemActor::FindFSActor(uint32_t snapshotId) const
{
    const auto found = GetChildren().find("FileSystemActor" + std::to_string(snapshotId));
    return found == GetChildren().end() ? nullptr : found->second;
}

std::shared_ptr<ActorRefBase> SnapshotsFileSystemActor::GetFSActor(uint32_t snapshotId)
{
    if (snapshotId == NO_SNAPSHOT)
        VELOR_THROW(InvalidArgumentException("Cannot get current view actor while in all snapshots mode."));
    if (auto existing = FindFSActor(snapshotId))
        return existing;
    // The directory first: an id the table does not hold leaves no file store actor behind either.
    const std::string directory = GetSnapshotEntry(snapshotId).name;
    FileSystemContext inner = m_context;
    inner.fileStore = GetFileStoreActor(snapshotId);
    inner.snapshotId = snapshotId;
    inner.hostOS = std::make_shared<SubdirHostOS>(m_hostOS, directory);
    std::shared_ptr<ActorRefBase> actor =
        CreateChild("FileSystemActor" + std::to_string(snapshotId), [&] { return BuildSnapshotActor(inner); });
    Async(GetCurrentPriority(), inner.fileStore, &BlockStore::PrefetcherControl::InjectDependencyActors, actor);
    return actor;
}

Actor* SnapshotsFileSystemActor::BuildSnapshotActor(const FileSystemContext& inner) const
{
    return new FileSystemActor(inner, m_params, m_shares, m_settings);
}

std::shared_ptr<ActorRefBase> SnapshotsFileSystemActor::GetFileStoreActor(uint32_t snapshotId)
{
    const std::string name = "FileStoreActor" + std::to_string(snapshotId);
    if (const auto found = GetChildren().find(name); found != GetChildren().end() && found->second)
        return found->second;
    return CreateChild(name, [&] { return m_fileStoreBuilder(snapshotId).release(); });
}

std::shared_ptr<ActorRefBase> SnapshotsFileSystemActor::GetSnapshotActor(uint32_t snapshotId)
{
    return GetFSActor(snapshotId);
}

FsEntry SnapshotsFileSystemActor::GetSnapshotEntry(uint32_t snapshotId) const
{
    const auto found = m_snapshots.find(snapshotId);
    if (found == m_snapshots.end())
        VELOR_THROW(InvalidPathException("The path is invalid."), snapshotId);
    return found->second.entry;
}

// ---- routing ---------------------------------------------------------------------------------------------

SnapshotsFileSystemActor::SnapshotPath SnapshotsFileSystemActor::SplitSnapshotPath(const path& p)
{
    const path normal = FsUtils::NormalizePath(path(ToLower(p.string())));
    SnapshotPath split;
    auto element = normal.begin();
    if (element == normal.end())
        return split;
    split.snapshot = *element;
    std::string inner;
    for (++element; element != normal.end(); ++element)
    {
        if (!inner.empty())
            inner += '/';
        inner += element->string();
    }
    split.inner = inner;
    return split;
}

std::shared_ptr<ActorRefBase> SnapshotsFileSystemActor::GetFSActor(const SnapshotPath& split, const path& p)
{
    const auto found = split.snapshot.empty() ? m_nameIndex.end() : m_nameIndex.find(split.snapshot);
    if (found == m_nameIndex.end())
        VELOR_THROW(InvalidPathException("The path is invalid."), p.string());
    return GetFSActor(found->second);
}

const SnapshotsFileSystemActor::SnapshotContext& SnapshotsFileSystemActor::GetSnapshotContext(const SnapshotPath& split,
                                                                                              const path& p) const
{
    const auto named = m_nameIndex.find(split.snapshot);
    const auto found = named == m_nameIndex.end() ? m_snapshots.end() : m_snapshots.find(named->second);
    if (found == m_snapshots.end())
        VELOR_THROW(InvalidPathException("The path is invalid."), p.string());
    return found->second;
}

std::vector<FsEntry> SnapshotsFileSystemActor::ReadRootDir() const
{
    std::vector<FsEntry> entries;
    entries.reserve(m_snapshots.size());
    for (const auto& [id, context] : m_snapshots)
        entries.push_back(context.entry);
    return entries;
}

FileHandle SnapshotsFileSystemActor::MakeHandle(const FsEntry& entry) const
{
    FileHandle handle;
    handle.linkId = entry.linkId;
    handle.fileId = entry.id;
    handle.handle = FileHandle::NewHandleId();
    handle.snapshotId = entry.snapshotId;
    handle.type = FsEntry::Dir;
    return handle;
}

// ---- FileSystem: path requests ---------------------------------------------------------------------------

FsEntry SnapshotsFileSystemActor::GetEntry(const path& p, GetFlags::Type flags)
{
    VELOR_PROFILE_FUNCTION();
    const SnapshotPath split = SplitSnapshotPath(p);
    if (IsRoot(split.snapshot))
        return GetRootDirFsEntry();
    if (IsRoot(split.inner))
        return GetSnapshotContext(split, p).entry;
    return ForwardTo(GetFSActor(split, p), &FileSystem::GetEntry, split.inner, flags);
}

FileHandle SnapshotsFileSystemActor::Open(const path& p, DesiredAccess::Type access, const LockingOptions& options,
                                          bool createIfMissing)
{
    VELOR_PROFILE_FUNCTION();
    if (createIfMissing)
        Refuse(NOT_IMPLEMENTED);
    if (access != DesiredAccess::READ)
        RefuseChange();
    const SnapshotPath split = SplitSnapshotPath(p);
    if (IsRoot(split.snapshot))
        return MakeHandle(GetRootDirFsEntry());
    if (IsRoot(split.inner))
        return MakeHandle(GetSnapshotContext(split, p).entry);
    return ForwardTo(GetFSActor(split, p), &FileSystem::Open, split.inner, access, options, createIfMissing);
}

std::vector<FsEntry> SnapshotsFileSystemActor::ReadDir(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    const SnapshotPath split = SplitSnapshotPath(p);
    if (IsRoot(split.snapshot))
        return ReadRootDir();
    return ForwardTo(GetFSActor(split, p), &FileSystem::ReadDir, split.inner);
}

ReadDirResult SnapshotsFileSystemActor::ReadDirPartial(const path& p, Tuple continuation, uint64_t maxCount)
{
    VELOR_PROFILE_FUNCTION();
    const SnapshotPath split = SplitSnapshotPath(p);
    if (IsRoot(split.snapshot))
    {
        ReadDirResult result;
        result.entries = ReadRootDir();
        return result;
    }
    return ForwardTo(GetFSActor(split, p), &FileSystem::ReadDirPartial, split.inner, std::move(continuation), maxCount);
}

bool SnapshotsFileSystemActor::IsDirEmpty(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    const SnapshotPath split = SplitSnapshotPath(p);
    if (IsRoot(split.snapshot))
        return m_snapshots.empty();
    return ForwardTo(GetFSActor(split, p), &FileSystem::IsDirEmpty, split.inner);
}

bool SnapshotsFileSystemActor::DirExists(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    const SnapshotPath split = SplitSnapshotPath(p);
    if (IsRoot(split.snapshot))
        return true;
    return ForwardTo(GetFSActor(split, p), &FileSystem::DirExists, split.inner);
}

bool SnapshotsFileSystemActor::FileExists(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    const SnapshotPath split = SplitSnapshotPath(p);
    return ForwardTo(GetFSActor(split, p), &FileSystem::FileExists, split.inner);
}

ListAttrResult SnapshotsFileSystemActor::ListAttributes(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    const SnapshotPath split = SplitSnapshotPath(p);
    if (IsRoot(split.snapshot))
        return {};
    return ForwardTo(GetFSActor(split, p), &FileSystem::ListAttributes, split.inner);
}

GetAttrOutcome SnapshotsFileSystemActor::GetAttribute(const path& p, const GetAttrParams& params,
                                                      MutableBuffer* destination)
{
    const SnapshotPath split = SplitSnapshotPath(p);
    if (IsRoot(split.snapshot))
        return GetAttrOutcome{};
    return ForwardTo(GetFSActor(split, p), &FileSystem::GetAttribute, split.inner, params, destination);
}

SnapshotsFileSystemActor::path SnapshotsFileSystemActor::ReadLink(const path& p)
{
    const SnapshotPath split = SplitSnapshotPath(p);
    const path target = ForwardTo(GetFSActor(split, p), &FileSystem::ReadLink, split.inner);
    return path(SubdirHostOS::JoinUnder(split.snapshot.string(), target.string()));
}

bool SnapshotsFileSystemActor::IsExternalFile(const path& p, uint32_t snapshot)
{
    const SnapshotPath split = SplitSnapshotPath(p);
    if (IsRoot(split.snapshot) || IsRoot(split.inner))
        return false;
    return ForwardTo(GetFSActor(split, p), &FileSystemExtended::IsExternalFile, split.inner, snapshot);
}

// ---- FileSystem: id requests -----------------------------------------------------------------------------

FsEntry SnapshotsFileSystemActor::GetEntryById(const FileContext& context)
{
    VELOR_PROFILE_FUNCTION();
    if (context.fileId == FsConstants::GetRootId())
        return GetRootDirFsEntry();
    if (context.fileId == FsConstants::GetSnapshotRootId())
        return GetSnapshotEntry(context.snapshotId);
    return ForwardTo(GetFSActor(context.snapshotId), &FileSystem::GetEntryById, context);
}

ListAttrResult SnapshotsFileSystemActor::ListAttributesById(const FileContext& context)
{
    VELOR_PROFILE_FUNCTION();
    if (context.fileId == FsConstants::GetRootId() || context.fileId == FsConstants::GetSnapshotRootId())
        return {};
    return ForwardTo(GetFSActor(context.snapshotId), &FileSystem::ListAttributesById, context);
}

size_t SnapshotsFileSystemActor::Read(const FileContext& context, BasicMutableBuffer* destination, uint64_t offset)
{
    VELOR_PROFILE_FUNCTION();
    return ForwardTo(GetFSActor(context.snapshotId), &FileSystem::Read, context, destination, offset);
}

SnapshotsFileSystemActor::path SnapshotsFileSystemActor::GetEntryPath(const FileId& id, uint32_t snapshot)
{
    const FsEntry directory = GetSnapshotEntry(snapshot);
    if (id == FsConstants::GetSnapshotRootId())
        return path(directory.name);
    const path inner = ForwardTo(GetFSActor(snapshot), &FileSystemExtended::GetEntryPath, id, snapshot);
    return path(SubdirHostOS::JoinUnder(directory.name, inner.string()));
}

FileId SnapshotsFileSystemActor::GetEntryParentId(const FileId& entry, unsigned int snapshotId)
{
    return ForwardTo(GetFSActor(snapshotId), &FileSystemInternal::GetEntryParentId, entry, snapshotId);
}

PreloadDirEntriesResult SnapshotsFileSystemActor::ReadDirForPinning(const FileId& directory, uint32_t snapshotId)
{
    return ForwardTo(GetFSActor(snapshotId), &FileSystemInternal::ReadDirForPinning, directory, snapshotId);
}

RawFileSystemManagerCommon::FsEntryResult SnapshotsFileSystemActor::GetEncryptedEntry(const FileId& id,
                                                                                      uint32_t snapshotId)
{
    return ForwardTo(GetFSActor(snapshotId), &FileSystemInternal::GetEncryptedEntry, id, snapshotId);
}

std::vector<FileId> SnapshotsFileSystemActor::ReadDirForPrefetch(const FileId& directory, unsigned int count,
                                                                 unsigned int snapshotId)
{
    return ForwardTo(GetFSActor(snapshotId), &FileSystemInternal::ReadDirForPrefetch, directory, count, snapshotId);
}

std::vector<FsEntryState> SnapshotsFileSystemActor::GetEntriesState(const std::vector<path>& paths)
{
    std::vector<FsEntryState> states(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        states[i].isExternal = ExecuteSafe([&] { return IsExternalFile(paths[i], NO_SNAPSHOT); });
    return states;
}

// ---- refusals --------------------------------------------------------------------------------------------

FileHandle SnapshotsFileSystemActor::Create(const path&, const LockingOptions&)
{
    Refuse(NOT_IMPLEMENTED);
}

FileHandle SnapshotsFileSystemActor::CreateInternalFile(const path&, const LockingOptions&)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::Write(const FileContext&, MemRange, uint64_t)
{
    Refuse(NOT_IMPLEMENTED);
}

FileHandle SnapshotsFileSystemActor::CreateLink(const path&, const path&)
{
    Refuse(NOT_IMPLEMENTED);
}

FileHandle SnapshotsFileSystemActor::CreateHardLink(const path&, const path&)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::SetEndOfFile(const path&, uint64_t)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::SetEndOfFileById(const FileContext&, uint64_t)
{
    Refuse(NOT_IMPLEMENTED);
}

DeleteOutcome SnapshotsFileSystemActor::Delete(const path&)
{
    Refuse(NOT_IMPLEMENTED);
}

MoveOutcome SnapshotsFileSystemActor::Move(const path&, const path&, bool)
{
    Refuse(NOT_IMPLEMENTED);
}

FileHandle SnapshotsFileSystemActor::CreateDir(const path&)
{
    Refuse(NOT_IMPLEMENTED);
}

DeleteOutcome SnapshotsFileSystemActor::DeleteDir(const path&)
{
    Refuse(NOT_IMPLEMENTED);
}

SetAttrResult SnapshotsFileSystemActor::SetAttribute(const path&, const SetAttrParams&, MemRange)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::SetUpdateTime(const path&, uint64_t)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::SetUpdateTimeById(const FileContext&, uint64_t)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::SetUnixOwner(const path&, const UnixPermissions::Owner&)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::SetUnixMode(const path&, uint32_t)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::SetUnixModeById(const LinkId&, const INodeId&, uint32_t)
{
    Refuse(NOT_IMPLEMENTED);
}

FsEntry SnapshotsFileSystemActor::GetEntryByIdOptionallyDecrypted(const FileContext&)
{
    Refuse(NOT_IMPLEMENTED);
}

FsEntry SnapshotsFileSystemActor::GetEntryWithParentIdHint(const GetEntryHintParams&)
{
    Refuse(NOT_IMPLEMENTED);
}

FsEntryState::RemoteData SnapshotsFileSystemActor::GetRemoteUploadState(const path&)
{
    Refuse(NOT_IMPLEMENTED);
}

std::vector<LinkId> SnapshotsFileSystemActor::GetEntryLinkIds(const INodeId&) const
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::ImposePullDataBarrier(const VecFileIds&)
{
    Refuse(NOT_IMPLEMENTED);
}

FileId SnapshotsFileSystemActor::GetEntryId(const path&, bool)
{
    Refuse(NOT_IMPLEMENTED);
}

FsEntry::Type SnapshotsFileSystemActor::GetEntryType(const path&, bool)
{
    Refuse(NOT_IMPLEMENTED);
}

bool SnapshotsFileSystemActor::GetFileMetadata(const FileId&, FileMetadata*) const
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::FillOsAttributes(FsEntry*) const
{
    Refuse(NOT_IMPLEMENTED);
}

bool SnapshotsFileSystemActor::FillMetadata(FsEntry*) const
{
    Refuse(NOT_IMPLEMENTED);
}

ShareAccess::Access SnapshotsFileSystemActor::GetAccessData(const FileId&) const
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::ShareGranted(const FileId&, const boost::uuids::uuid&)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::ShareRevoked(const FileId&, const boost::uuids::uuid&, bool)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::PurgeSubtree(const boost::filesystem::path&)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::PurgeSubtreeById(const FileId&, const FileId&)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::RegisterRootPointObserver(RootPointChangedEvent::Handler)
{
    Refuse(NOT_IMPLEMENTED);
}

void SnapshotsFileSystemActor::DeregisterRootPointObserver(RootPointChangedEvent::Handler)
{
    Refuse(NOT_IMPLEMENTED);
}

PinningOutcome SnapshotsFileSystemActor::Pin(const path&)
{
    Refuse(NO_PINNING);
}

PinningOutcome SnapshotsFileSystemActor::Unpin(const path&)
{
    Refuse(NO_PINNING);
}

bool SnapshotsFileSystemActor::IsPinned(const path&)
{
    Refuse(NO_PINNING);
}

std::vector<FileId> SnapshotsFileSystemActor::GetPinnedRootIds()
{
    Refuse(NO_PINNING);
}

std::vector<PinnedEntryInfo> SnapshotsFileSystemActor::GetPinnedRootsInfo()
{
    Refuse(NO_PINNING);
}

bool SnapshotsFileSystemActor::IsInSubtree(const FileId&, const FileId&)
{
    Refuse(NO_PINNING);
}

void SnapshotsFileSystemActor::InitPinningManager(ActorRefWeak)
{
    Refuse(NO_PINNING);
}

PreHydrationOutcome SnapshotsFileSystemActor::PreHydrate(const path&)
{
    Refuse(NO_PRE_HYDRATION);
}

std::vector<PreHydrationEntryInfo> SnapshotsFileSystemActor::GetPreHydrationRoots()
{
    Refuse(NO_PRE_HYDRATION);
}

void SnapshotsFileSystemActor::InitPreHydrationManager(ActorRefWeak)
{
    Refuse(NO_PRE_HYDRATION);
}

PrelockListGen::FilePrelockList SnapshotsFileSystemActor::ListLockableSiblings(const FileId&)
{
    Refuse(NO_LOCKING);
}

PrelockListGen::FilePrelockList SnapshotsFileSystemActor::GenerateFutureFileIds(uint64_t)
{
    Refuse(NO_LOCKING);
}

std::string SnapshotsFileSystemActor::GetDirectLink(const path&, int32_t)
{
    Refuse(NO_DIRECT_LINK);
}

void SnapshotsFileSystemActor::ValidateDelete(const path&, const FileId&)
{
    RefuseChange();
}

void SnapshotsFileSystemActor::ValidateRemoveAttribute(const path&)
{
    RefuseChange();
}

RemoveAttrOutcome SnapshotsFileSystemActor::RemoveAttribute(const path&, const std::string&)
{
    RefuseChange();
}

std::shared_ptr<TupleWriteBatch> SnapshotsFileSystemActor::CreateWriteBatch() const
{
    VELOR_THROW(AssertionFailedException("CreateWriteBatch in snapshot mode"));
}

void SnapshotsFileSystemActor::Commit(std::shared_ptr<TupleWriteBatch>)
{
    VELOR_THROW(AssertionFailedException("Commit in snapshot mode"));
}

// ---- fixed answers ---------------------------------------------------------------------------------------

void SnapshotsFileSystemActor::Close(const FileHandle&) {}

void SnapshotsFileSystemActor::FlushAll() {}

void SnapshotsFileSystemActor::Flush(const FileHandle&) {}

bool SnapshotsFileSystemActor::LockByteRange(const LockFileParams&)
{
    return true;
}

void SnapshotsFileSystemActor::UnlockByteRange(const UnlockFileParams&) {}

void SnapshotsFileSystemActor::BeforeMount(const std::string&) {}

void SnapshotsFileSystemActor::AfterMount(const MountOptions&) {}

void SnapshotsFileSystemActor::AfterUnmount(const std::optional<MountError>&) {}

FsStats SnapshotsFileSystemActor::GetStatistics()
{
    VELOR_PROFILE_FUNCTION();
    return FsStats{};
}

FsSize SnapshotsFileSystemActor::GetSize()
{
    return m_size;
}

FsLimits SnapshotsFileSystemActor::GetLimits()
{
    return m_limits;
}

FileSystemParams SnapshotsFileSystemActor::GetParams()
{
    return m_params;
}

MountOptions SnapshotsFileSystemActor::GetMountOptions() const
{
    return m_mountOptions;
}

bool SnapshotsFileSystemActor::IsVirtualRoot() const
{
    return true;
}

void SnapshotsFileSystemActor::OnObjectStoreConnectionChanged(bool connected)
{
    m_objectStoreAccessible = connected;
    m_hostOS->OnFileSystemChanged({}, {});
}

bool SnapshotsFileSystemActor::IsObjectStoreAccessible() const
{
    return m_objectStoreAccessible;
}

void SnapshotsFileSystemActor::OnCacheEnabled(bool enabled)
{
    m_hostOS->OnCacheEnabled(enabled);
}

// ---- synchronisation and the key store face --------------------------------------------------------------

void SnapshotsFileSystemActor::SyncAll()
{
    LOG_NOTICE(m_logger, "Sync requested...");
    Await(GetCurrentPriority(), m_synchronizer, &SynchronizerControl::Synchronize);
    Await(GetCurrentPriority(), m_metaStore, &TupleKeyStore::Flush);
    ReloadSnapshots();
    LOG_NOTICE(m_logger, "Sync completed.");
}

void SnapshotsFileSystemActor::Sync(const VecFileIds& ids)
{
    LOG_DEBUG(m_logger, "Sync requested for ", ids, " ...");
    Await(GetCurrentPriority(), m_synchronizer, &SynchronizerControl::Synchronize);
    Await(GetCurrentPriority(), m_metaStore, &TupleKeyStore::Flush);
    LOG_DEBUG(m_logger, "Sync completed for ", ids);
}

void SnapshotsFileSystemActor::SyncFolder(const FileId& folder, SyncDirection)
{
    LOG_DEBUG(m_logger, "Sync requested for folder ", folder, " ...");
    Await(GetCurrentPriority(), m_synchronizer, &SynchronizerControl::Synchronize);
    Await(GetCurrentPriority(), m_metaStore, &TupleKeyStore::Flush);
    LOG_DEBUG(m_logger, "Sync completed for folder ", folder);
}

void SnapshotsFileSystemActor::SuspendSync()
{
    Await(GetCurrentPriority(), m_synchronizer, &SynchronizerControl::SuspendSync);
}

void SnapshotsFileSystemActor::ResumeSync()
{
    Await(GetCurrentPriority(), m_synchronizer, &SynchronizerControl::ResumeSync);
}

std::unique_ptr<TupleIterator> SnapshotsFileSystemActor::GetIterator(const KeyRangeQuery& query) const
{
    return Await(MessagePriority::Normal, m_metaStore, &TupleKeyStore::GetIterator, query);
}

void SnapshotsFileSystemActor::Flush()
{
    Await(MessagePriority::Normal, m_metaStore, &TupleKeyStore::Flush);
}

// ---- fan-out and aggregation -----------------------------------------------------------------------------

void SnapshotsFileSystemActor::OnAccessChanged(const std::vector<ShareAccess>& shares)
{
    if (&shares != &m_shares)
        m_shares = shares;
    for (const auto& [id, context] : m_snapshots)
        if (auto inner = FindFSActor(id))
            Async(GetCurrentPriority(), inner, &Auth::AccessChangeObserver::OnAccessChanged, m_shares);
}

void SnapshotsFileSystemActor::SetConfig(const Config::SettingList& settings)
{
    // Kept, so that an inner actor made later starts from the settings now in force.
    m_settings = settings;
    std::vector<uint32_t> ids;
    for (const auto& [id, context] : m_snapshots)
        ids.push_back(id);
    for (uint32_t id : ids)
        Async(GetCurrentPriority(), GetFSActor(id), &Config::Configurable::SetConfig, m_settings);
}

Config::EffectiveConfigMap SnapshotsFileSystemActor::GetVariableEffectiveConfig()
{
    if (m_snapshots.empty())
        return {};
    return ForwardTo(GetFSActor(m_snapshots.begin()->first), &Config::Configurable::GetVariableEffectiveConfig);
}

Config::ConfigStatusList SnapshotsFileSystemActor::GetConfigStatus()
{
    return {};
}

FileSystemPerformance SnapshotsFileSystemActor::GetPerformance()
{
    // A record of this call alone: overlapping calls never add into each other's sums.
    FileSystemPerformance total;
    std::vector<uint32_t> ids;
    for (const auto& [id, context] : m_snapshots)
        ids.push_back(id);
    std::vector<std::shared_ptr<Future<FileSystemPerformance>>> answers;
    for (uint32_t id : ids)
        answers.push_back(Async(GetCurrentPriority(), GetFSActor(id), &FileSystem::GetPerformance));
    AwaitAll(answers.begin(), answers.end());
    for (const auto& answer : answers)
        total.notifications.Absorb(answer->Get().notifications);
    return total;
}
