// FileSystemActor: open, create and close; read, write and truncate; symbolic and hard links; the lock on
// open.

#include <limits>

#include "Actors/ActorStoppedException.h"
#include "BlockStore/Common/FileTooBigException.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/ScopeExit.h"
#include "FileStore/FileStore/FileStoreBase.h"
#include "FileSystem/Auth/UserSessionControl.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/FileSystemHelper.h"
#include "FileSystem/Client/Helpers/AwaitingCleanup.h"
#include "FileSystem/Client/INodeRef.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "FileSystem/Client/PathResolver.h"
#include "FileSystem/Client/PrelockListGenerators.h"
#include "KeyRangeLocking/LockingException.h"
#include "Metadata/ExternalFiles/ExternalFilesUtils.h"
#include "Metadata/FileSystemManagerCommon.h"
#include "Metadata/RawFileSystemManagerCommon.h"
#include "Platform/Platform.h"

namespace
{
constexpr MessagePriority DATA_PRIORITY = MessagePriority::High;
constexpr uint32_t LIVE_SNAPSHOT = 0xFFFFFFFF;

VELOR_DECLARE_EXCEPTION(HardLinkTargetNotSupportedException, FileSystemException);

Permissions Require(Permission permission)
{
    return Permissions{permission};
}

LockingException Refused()
{
    return LockingException("Locking exception.");
}
} // namespace

FileHandle FileSystemActor::MakeHandle(const LinkId& link, const FileId& file, uint32_t snapshotId, FsEntry::Type type)
{
    FileHandle handle;
    handle.linkId = link;
    handle.fileId = file;
    handle.handle = FileHandle::NewHandleId();
    handle.snapshotId = snapshotId;
    handle.type = type;
    return handle;
}

// ---- open ------------------------------------------------------------------------------------------------

FileHandle FileSystemActor::Open(const path& p, DesiredAccess::Type access, const LockingOptions& options,
                                 bool createIfMissing)
{
    VELOR_PROFILE_FUNCTION();
    OpenEntryFlags::Type flags = OpenEntryFlags::None;
    if (createIfMissing)
        flags |= OpenEntryFlags::CreateIfMissing;
    if (m_validateAttributes && m_maxAttributeSize)
        flags |= OpenEntryFlags::WithAttributes;
    return OpenInternal(p, access, flags, options);
}

FileHandle FileSystemActor::OpenInternal(const path& p, DesiredAccess::Type access, OpenEntryFlags::Type flags,
                                         const LockingOptions& options)
{
    try
    {
        return OpenExisting(p, access, flags, options);
    }
    catch (const InvalidPathException&)
    {
        if ((flags & OpenEntryFlags::CreateIfMissing) == 0)
            throw;
    }
    try
    {
        return CreateInternal(p, options);
    }
    catch (const FileExistsException&)
    {
        // Another request created the file meanwhile: open it.
    }
    return OpenExisting(p, access, flags, options);
}

FileHandle FileSystemActor::OpenExisting(const path& p, DesiredAccess::Type access, OpenEntryFlags::Type flags,
                                         const LockingOptions& options)
{
    FsEntry entry = GetEntryRootPointSafe(p, flags & OpenEntryFlags::WithAttributes);
    if (m_nodesInCreation.count(entry.id) != 0)
    {
        // The name is there before its node: a handle now would name a file that cannot be read or
        // written yet, and nothing at all if the creation fails. The creation ends before the lock is free.
        {
            NamespaceChange wait(this);
        }
        entry = GetEntryRootPointSafe(p, flags & OpenEntryFlags::WithAttributes);
    }
    ValidateExtendedAttributes(entry.attributes);
    Permissions required;
    if (access & DesiredAccess::READ)
        required.Add(Permissions{Permission::Read});
    if (access & DesiredAccess::WRITE)
        required.Add(Permissions{Permission::Write});
    if (!required.IsEmpty())
        m_helper->CheckPermissions(entry.linkId, required);
    if (access & 4)
    {
        if (FsUtils::IsRootId(entry.id))
            VELOR_THROW(AuthorizationException("Authorization exception."), p.string());
        m_helper->CheckPermissions(LinkId(m_paths->GetParentId(entry.linkId.ToFileId())), Require(Permission::Write));
    }
    EnforceExternalFileReadOnly(entry.id, access);
    FileHandle handle = MakeHandle(entry.linkId, entry.id, m_snapshotId, entry.type);
    if (entry.type == FsEntry::File && WantsLock(p, options) &&
        !LockFileOnOpen(p, handle, options, PrelockListGen::ListSiblings))
        VELOR_THROW(Refused(), p.string());
    return handle;
}

bool FileSystemActor::WantsLock(const path& p, const LockingOptions& options) const
{
    return options.force || (IsLive() && m_lockingExtensions.IsLockable(p, options.processPath));
}

// ---- create ----------------------------------------------------------------------------------------------

FileHandle FileSystemActor::Create(const path& p, const LockingOptions& options)
{
    VELOR_PROFILE_FUNCTION();
    TrackActivity();
    return CreateInternal(p, options);
}

FileHandle FileSystemActor::CreateInternalFile(const path& p, const LockingOptions& options)
{
    FileHandle handle = CreateInternal(p, options);
    OnMetadataChanged(std::make_unique<PathChangedNotification>(handle.linkId, handle.type));
    return handle;
}

FileHandle FileSystemActor::CreateInternal(const path& p, const LockingOptions& options)
{
    m_helper->CheckCompatibleFilename(p);
    m_helper->CheckParentPathPermissions(p, Require(Permission::Write));
    FileHandle handle =
        WantsLock(p, options) ? CreateFileStrongConsistency(p, options) : CreateItem(FsEntry::File, p, path());
    m_fileOrigins.Record(handle.fileId, FileOrigin::Internal);
    return handle;
}

FileHandle FileSystemActor::CreateFileStrongConsistency(const path& p, const LockingOptions& options)
{
    const FsEntry parent = m_paths->GetEntry(p.parent_path(), ResolveLink);
    std::unique_ptr<FileLockingAdapterBase::FileLockGuard> guard = m_locking->LockFolder(parent.id);
    if (!guard || !guard->IsSuccess())
        VELOR_THROW(Refused(), p.string());
    // The folder's unlock awaits the locking service: it runs after the creation, outside any exception
    // handler, and its own failure is only logged.
    return FileSystemHelpers::ExecuteWithAwaitingCleanup(
        [&]
        {
            if (m_helper->FileExists(p))
                VELOR_THROW(FileExistsException("There is a file already present."), p.string());
            const FileHandle handle = CreateItem(FsEntry::File, p, path());
            if (!LockFileOnOpen(p, handle, options, PrelockListGen::GenerateFutureIds))
                VELOR_THROW(Refused(), p.string());
            return handle;
        },
        [&guard] { guard->Unlock(); }, m_logger);
}

FileHandle FileSystemActor::CreateItem(FsEntry::Type type, const path& p, const path& target)
{
    VELOR_PROFILE_FUNCTION();
    const EntryKey key = CreateItemInternal(type, p, target);
    m_pinning->OnFsEntryCreated(key.fileId, key.type);
    return MakeHandle(key.linkId, key.fileId, LIVE_SNAPSHOT, key.type);
}

EntryKey FileSystemActor::CreateItemInternal(FsEntry::Type type, const path& p, const path& target)
{
    NamespaceChange change(this);
    const EntryKey key = CreateEntry(type, p, target);
    m_nodesInCreation.insert(key.fileId);
    const ScopeExit made([&] { m_nodesInCreation.erase(key.fileId); });
    // No name may stand over a node that was never made. The removal awaits the metadata store, so it runs
    // after the handler is left.
    FileSystemHelpers::ExecuteWithCleanupOnFailure(
        [&] { Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerBase::Create, key.fileId); },
        [&] { UndoCreatedEntry(key, p); }, m_logger);
    return key;
}

EntryKey FileSystemActor::CreateEntry(FsEntry::Type type, const path& p, const path& target)
{
    m_helper->StorageAndDataLimitReachedCheck();
    m_helper->EntriesLimitReachedCheck();
    FileSystemManagerBase::CreateEntryParams params;
    params.type = type;
    params.name = p.filename().string();
    if (!target.empty())
        params.linkTarget = target.string();
    m_paths->CreateEntry(p, false, &params.parent);
    return m_manager->Create(params);
}

void FileSystemActor::UndoCreatedEntry(const EntryKey& key, const path& p) noexcept
{
    try
    {
        FsEntry entry;
        entry.linkId = key.linkId;
        entry.id = key.fileId;
        entry.type = key.type;
        m_paths->DeleteEntry(entry, p);
        m_manager->DeleteEntry(key.linkId, key.fileId, key.type);
    }
    catch (const std::exception& e)
    {
        LOG_ERROR(m_logger, "Could not remove the entry of a failed creation ", p.string(), ": ", e.what());
    }
    catch (...)
    {
        LOG_ERROR(m_logger, "Could not remove the entry of a failed creation ", p.string(),
                  ": Unknown non-standard error occurred.");
    }
}

void FileSystemActor::EnforceExternalFileReadOnly(const FileId& id, DesiredAccess::Type access)
{
    VELOR_PROFILE_FUNCTION();
    // Below V11 an external file takes no write, by any access that carries the write bit, once the feature
    // has a value (on now, or switched off after files were made while it was on).
    if (!FileSystemHelpers::FileOriginCache::Applies(m_params.version, access, m_externalFilesEnabled))
        return;
    const auto origin =
        m_fileOrigins.Lookup(id, [&] { return ExternalFilesUtils::IsExternalFile(m_layout.get(), id, m_snapshotId); });
    if (origin == FileOrigin::External)
        VELOR_THROW(FileReadOnlyException("The file is read-only."), id);
}

// ---- close -----------------------------------------------------------------------------------------------

void FileSystemActor::Close(const FileHandle& handle)
{
    VELOR_PROFILE_FUNCTION();
    if (handle.type == FsEntry::Dir)
        return;
    m_locking->ClearLocks(handle, m_paths->GetParentId(handle.linkId.ToFileId()));
}

// ---- delete checks ---------------------------------------------------------------------------------------

std::unique_ptr<FileLockingAdapterBase::FileLockGuard> FileSystemActor::ValidateDeleteImpl(const path& p,
                                                                                           const FsEntry& entry)
{
    m_helper->CheckParentPathPermissions(p, Require(Permission::Write));
    if (entry.type == FsEntry::Dir || !m_lockingExtensions.IsLockable(p, {}))
        return nullptr;
    // The parent of the link the path names (a node with several links has several parents).
    std::unique_ptr<FileLockingAdapterBase::FileLockGuard> guard =
        m_locking->CanBeDeleted(entry.id, m_paths->GetParentId(entry.linkId.ToFileId()));
    if (!guard || !guard->IsSuccess())
        VELOR_THROW(Refused(), p.string());
    return guard;
}

// ---- read, write, truncate -------------------------------------------------------------------------------

void FileSystemActor::CheckOffset(uint64_t end) const
{
    if (end >= m_params.fileSizeLimit)
        VELOR_THROW(FileStore::FileTooBigException("File size limit exceeded."), end);
}

void FileSystemActor::RefuseDirectoryData(const FileContext& context) const
{
    // A directory may be opened for writing (its times and attributes change through such a handle), but
    // bytes or a length stored in its node would show as the directory's size and belong to nothing.
    FsEntry::Type type = FsEntry::None;
    if (FsUtils::IsRootId(context.linkId.ToFileId()))
        type = FsEntry::Dir;
    else if (const auto known = m_linkKinds.Find(context.linkId); known != m_linkKinds.end())
        type = known->second;
    else
    {
        FileId parent;
        if (!m_raw->TryGetEntryInfo(context.linkId.ToFileId(), &parent, &type))
            return; // the request's own steps report a link that names nothing
        m_linkKinds.Put(context.linkId, type);
    }
    if (type == FsEntry::Dir)
        VELOR_THROW(IsDirException("This is a directory."), context.linkId.ToFileId());
}

size_t FileSystemActor::Read(const FileContext& context, BasicMutableBuffer* destination, uint64_t offset)
{
    VELOR_PROFILE_FUNCTION();
    TrackActivity();
    m_helper->CheckPermissions(context.linkId, Require(Permission::Read));
    try
    {
        CheckLinkReachesNode(context.linkId, context.fileId);
        FsEntry entry;
        entry.linkId = context.linkId;
        entry.id = context.fileId;
        entry.snapshotId = context.snapshotId;
        // A node without records is gone whatever the offset, as a read from its start finds.
        if (!FillMetadata(&entry))
            VELOR_THROW(InvalidKeyException("Invalid key."), context.fileId);
        if (entry.size < offset)
            return 0;
        const SecureString key = GetCryptoKey(context);
        const MemRange read = Await(DATA_PRIORITY, m_fileStore, &FileStore::FileStoreBase::Get, context.fileId,
                                    destination, offset, key, FileStore::RequestOptions());
        return static_cast<size_t>(std::min<uint64_t>(entry.size - offset, read.Size()));
    }
    catch (const InvalidKeyException&)
    {
        // The entry's records are gone: the handle names nothing any more, which is not an empty file.
        VELOR_THROW(InvalidPathException("The path is invalid."), context.linkId.ToFileId(), context.fileId);
    }
}

void FileSystemActor::Write(const FileContext& context, MemRange data, uint64_t offset)
{
    VELOR_PROFILE_FUNCTION();
    TrackActivity();
    m_helper->CheckPermissions(context.linkId, Require(Permission::Write));
    CheckLinkReachesNode(context.linkId, context.fileId);
    RefuseDirectoryData(context);
    EnforceExternalFileReadOnly(context.fileId, DesiredAccess::WRITE);
    m_helper->StorageAndDataLimitReachedCheck();
    // An end that does not fit 64 bits is past every limit.
    if (data.Size() > std::numeric_limits<uint64_t>::max() - offset)
        VELOR_THROW(FileStore::FileTooBigException("File size limit exceeded."), offset, data.Size());
    CheckOffset(offset + data.Size());
    const bool pinnedBefore = m_pinning->IsPinned(context.fileId);
    const SecureString key = GetCryptoKey(context);
    FileStore::RequestOptions options;
    if (pinnedBefore)
        options.flags |= FileStore::RequestOptions::PIN;
    FileStore::FileStoreBase::PutOutcome outcome;
    try
    {
        outcome = Await(DATA_PRIORITY, m_fileStore, &FileStore::FileStoreBase::Put, context.fileId, data, offset, key,
                        options);
    }
    catch (const InvalidKeyException&)
    {
        // The node went while the handle was open: as for a read, the handle names nothing any more.
        VELOR_THROW(InvalidPathException("The path is invalid."), context.linkId.ToFileId(), context.fileId);
    }
    if (m_pinning->IsPinned(context.fileId) != pinnedBefore ||
        outcome == FileStore::FileStoreBase::PutOutcome::NotPinned)
        m_pinning->RestartPinningState(context.fileId);
}

void FileSystemActor::SetEndOfFile(const path& p, uint64_t size)
{
    VELOR_PROFILE_FUNCTION();
    TrackActivity();
    const FileHandle handle = OpenInternal(p, DesiredAccess::WRITE, OpenEntryFlags::None, LockingOptions());
    // A directory's handle holds no lock: there is nothing to close.
    if (handle.type == FsEntry::Dir)
        VELOR_THROW(IsDirException("This is a directory."), p.string());
    FileSystemHelpers::ExecuteWithAwaitingCleanup([&] { SetEndOfFileById(FileContext(handle), size); },
                                                  [&] { Close(handle); }, m_logger);
}

void FileSystemActor::SetEndOfFileById(const FileContext& context, uint64_t size)
{
    VELOR_PROFILE_FUNCTION();
    TrackActivity();
    m_helper->CheckPermissions(context.linkId, Require(Permission::Write));
    CheckLinkReachesNode(context.linkId, context.fileId);
    RefuseDirectoryData(context);
    EnforceExternalFileReadOnly(context.fileId, DesiredAccess::WRITE);
    m_helper->StorageAndDataLimitReachedCheck();
    CheckOffset(size);
    const SecureString key = GetCryptoKey(context);
    try
    {
        Await(DATA_PRIORITY, m_fileStore, &FileStore::FileStoreBase::SetEndOfFile, context.fileId, size, key);
    }
    catch (const InvalidKeyException&)
    {
        VELOR_THROW(InvalidPathException("The path is invalid."), context.linkId.ToFileId(), context.fileId);
    }
}

// ---- links -----------------------------------------------------------------------------------------------

FileHandle FileSystemActor::CreateLink(const path& target, const path& newLink)
{
    VELOR_PROFILE_FUNCTION();
    TrackActivity();
    if (target.empty())
        VELOR_THROW(InvalidArgumentException("Target path cannot be empty."));
    m_helper->CheckCompatibleFilename(newLink);
    m_helper->CheckParentPathPermissions(newLink, Require(Permission::Write));
    return CreateItem(FsEntry::Link, newLink, target);
}

boost::filesystem::path FileSystemActor::ReadLink(const path& p)
{
    return m_helper->ReadLink(p);
}

FileHandle FileSystemActor::CreateHardLink(const path& existing, const path& newLink)
{
    VELOR_PROFILE_FUNCTION();
    TrackActivity();
    if (m_params.version < VolmarkV11)
        VELOR_THROW(HardLinksNotSupportedException("Hard links are not supported on this volmark version."));
    if (existing.empty())
        VELOR_THROW(InvalidArgumentException("Target path cannot be empty."));
    m_helper->CheckCompatibleFilename(newLink);
    m_helper->CheckParentPathPermissions(newLink, Require(Permission::Write));
    const FsEntry target = m_paths->GetEntry(existing, 0);
    if (target.type != FsEntry::File)
        VELOR_THROW(HardLinkTargetNotSupportedException("Hard links are only supported for regular files."),
                    existing.string());
    m_helper->EntriesLimitReachedCheck();
    FileSystemManagerBase::CreateHardLinkParams params;
    params.existingLink = target.linkId;
    params.fileId = target.id;
    params.newName = newLink.filename().string();
    m_paths->CreateEntry(newLink, false, &params.newParent);
    // The new name gives everyone with rights in the new parent those rights on the node: the user must
    // already hold them on the target, or a link would raise a read-only file to writable.
    m_helper->CheckPermissions(target.linkId, m_helper->GetAccessData(params.newParent).permissions);
    NamespaceChange change(this);
    const MutexMapGuard<FileId> node = m_inodes->AcquireLock(target.id);
    if (m_paths->GetEntry(existing, 0).id != target.id)
        VELOR_THROW(InvalidPathException("The path is invalid."), existing.string());
    const EntryKey key = m_manager->CreateHardLink(params);
    m_pinning->OnFsEntryCreated(key.fileId, key.type);
    return MakeHandle(key.linkId, key.fileId, LIVE_SNAPSHOT, key.type);
}

// ---- lock on open ----------------------------------------------------------------------------------------

bool FileSystemActor::LockFileOnOpen(const path& p, const FileHandle& handle, const LockingOptions& options,
                                     const PrelockListGen::Func& prelock)
{
    VELOR_PROFILE_FUNCTION();
    if (options.lockType == KeyRangeLocking::LockType::Nil)
        return true;
    const FileId parent = m_paths->GetParentId(handle.linkId.ToFileId());
    if (Platform::ShouldUsePerNodeLocking(p))
        return m_locking->LockFileExclPerNode(handle, parent);
    const FileLocking::Hint hint = m_lockingExtensions.GetContentionHint(p, options.processPath)
                                       ? FileLocking::Hint::HighContention
                                       : FileLocking::Hint::Normal;
    return m_locking->LockFile(handle, options.lockType, parent, prelock, hint);
}
