// FileSystemActor: delete, move and purge; directories and statistics; creation from templates; the share
// changes handed to the share-change handler.

#include <limits>

#include "Actors/ActorStoppedException.h"
#include "Actors/ExecuteGuarded.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsConstants.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Utils/ScopeExit.h"
#include "FileStore/FileStore/FileStoreBase.h"
#include "FileSystem/Auth/UserSessionControl.h"
#include "FileSystem/Client/Audit/AuditShare.h"
#include "FileSystem/Client/DirtyPathsCache.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/FileSystemHelper.h"
#include "FileSystem/Client/Helpers/AwaitingCleanup.h"
#include "FileSystem/Client/Helpers/DirEntryListing.h"
#include "FileSystem/Client/Helpers/TreeWalk.h"
#include "FileSystem/Client/HostOS.h"
#include "FileSystem/Client/INodeRef.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "FileSystem/Client/PathResolver.h"
#include "FileSystem/Client/SharesNotificationHandlerBase.h"
#include "KeyRangeLocking/LockingException.h"
#include "Metadata/FileAttributeManager.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "Metadata/FileSystemManagerCommon.h"
#include "Metadata/RawFileSystemManagerCommon.h"

namespace
{
using Guard = std::unique_ptr<FileLockingAdapterBase::FileLockGuard>;

Permissions Require(Permission permission)
{
    return Permissions{permission};
}

// Runs `work`, then unlocks the guard (when there is one) whether or not the work threw; the unlock awaits the
// locking service, so it runs outside any exception handler, and its own failure is only logged.
template <class F> auto WithGuard(Guard& guard, const F& work, const Logger& logger)
{
    return FileSystemHelpers::ExecuteWithAwaitingCleanup(
        work,
        [&guard]
        {
            if (guard)
                guard->Unlock();
        },
        logger);
}
} // namespace

// ---- shares of removed entries ---------------------------------------------------------------------------

std::optional<std::vector<boost::uuids::uuid>> FileSystemActor::SharedTo(const FileId& id) const
{
    std::vector<boost::uuids::uuid> principals;
    try
    {
        if (!m_paths->GetSharedTo(id, &principals))
            return std::nullopt;
    }
    catch (const InvalidKeyException&)
    {
        return std::nullopt;
    }
    return principals;
}

void FileSystemActor::TellSharedEntryRemoved(const FileId& id,
                                             const std::optional<std::vector<boost::uuids::uuid>>& principals) const
{
    if (!principals)
        return;
    if (!m_sessionInfo)
        VELOR_THROW(ActorStoppedException());
    std::optional<std::vector<boost::uuids::uuid>> list;
    if (!principals->empty())
        list = *principals;
    Await(GetCurrentPriority(), m_sessionInfo, &Auth::UserSessionControl::SharedEntryRemoved, id, std::move(list));
}

void FileSystemActor::PerformDeleteData(const FileId& id)
{
    try
    {
        Await(GetCurrentPriority(), m_fileStore, &FileStore::FileStoreBase::Delete, id);
    }
    catch (const InvalidKeyException&)
    {
        // The node was never made, or is gone already.
    }
}

// ---- delete ----------------------------------------------------------------------------------------------

DeleteOutcome FileSystemActor::Delete(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    TrackActivity();
    const FsEntry entry = m_paths->GetEntry(p, 0);
    Guard guard = ValidateDeleteImpl(p, entry);
    return WithGuard(
        guard,
        [&]
        {
            if (entry.type == FsEntry::Dir)
                VELOR_THROW(IsDirException("This is a directory."), p.string());
            DeleteItem(entry, p);
            return DeleteOutcome{entry.id};
        },
        m_logger);
}

void FileSystemActor::ValidateDelete(const path& p, const FileId& id)
{
    FsEntry entry = m_paths->GetEntry(p, 0);
    entry.id = id;
    Guard guard = ValidateDeleteImpl(p, entry);
    if (guard)
        guard->Unlock();
}

void FileSystemActor::DeleteItem(const FsEntry& entry, const path& p)
{
    NamespaceChange change(this);
    const MutexMapGuard<FileId> node = m_inodes->AcquireLock(entry.id);
    m_paths->DeleteEntry(entry, p);
    const uint64_t links = m_inodes->AwaitGetNumLinks(m_manager.get(), entry.id);
    const bool lastLink = links <= 1;
    std::optional<std::vector<boost::uuids::uuid>> shared;
    if (lastLink)
        shared = SharedTo(entry.linkId.ToFileId());
    // The name goes first: an interruption before the teardown leaves data without a name, never a name
    // over deleted data.
    try
    {
        m_manager->DeleteEntry(entry.linkId, entry.id, entry.type);
    }
    catch (const InvalidKeyException&)
    {
    }
    if (!lastLink)
        return;
    m_attributes->RemoveAll(entry.id);
    PerformDeleteData(entry.id);
    TellSharedEntryRemoved(entry.linkId.ToFileId(), shared);
    Async(MessagePriority::High, Self(), &FileSystemSelf::OnFsEntryDeleted, entry.id);
}

// ---- move ------------------------------------------------------------------------------------------------

MoveOutcome FileSystemActor::Move(const path& source, const path& destination, bool replace)
{
    VELOR_PROFILE_FUNCTION();
    TrackActivity();
    const FsEntry entry = m_paths->GetEntry(source, 0);
    // The root, and any other entry without a name (a view's folder), has no place a move could give it.
    if (entry.isRoot || entry.name.empty())
        VELOR_THROW(InvalidPathException("The path is invalid."), source.string(), replace);
    if (source.filename() != destination.filename())
        m_helper->CheckCompatibleFilename(destination);
    // Parents are directories: a link in a parent's place is followed, as the path resolver follows links
    // in every directory component, so that nothing is moved below a link or out from under one.
    const FsEntry sourceParent = m_paths->GetEntry(source.parent_path(), ResolveLink);
    const FsEntry destinationParent =
        source == destination ? sourceParent : m_paths->GetEntry(destination.parent_path(), ResolveLink);
    Guard folder;
    if (m_lockingExtensions.IsLockable(destination, {}))
    {
        folder = m_locking->LockFolder(destinationParent.id);
        if (!folder || !folder->IsSuccess())
            VELOR_THROW(LockingException("Locking exception."), destination.string());
    }
    return WithGuard(
        folder,
        [&]
        {
            m_helper->CheckPermissions(entry.linkId, Require(Permission::Read));
            m_helper->CheckPermissions(sourceParent.linkId, Permissions{Permission::Read, Permission::Write});
            if (destinationParent.id != sourceParent.id)
                m_helper->CheckPermissions(destinationParent.linkId, Require(Permission::Write));
            MoveItem(entry, sourceParent, source, destinationParent, destination, replace);
            if (m_dirtyPaths)
                m_dirtyPaths->OnPathMoved(source);
            return MoveOutcome{entry.id};
        },
        m_logger);
}

void FileSystemActor::MoveItem(const FsEntry& entry, const FsEntry& sourceParent, const path& source,
                               const FsEntry& destinationParent, const path& destination, bool replace)
{
    // The entry a replacing move removes must pass the same checks as its delete; its consent is released
    // whatever happens.
    Guard replacedGuard;
    path replacedPath;
    const FsEntry replaced = m_helper->PrepareDestination(entry, destinationParent, destination, replace,
                                                          [&](const FsEntry& existing, const path& at)
                                                          {
                                                              replacedGuard = ValidateDeleteImpl(at, existing);
                                                              replacedPath = at;
                                                          });
    WithGuard(
        replacedGuard,
        [&]
        {
            NamespaceChange change(this);
            MutexMapGuard<FileId> node;
            FileSystemManagerBase::MoveEntryParams params;
            std::optional<std::vector<boost::uuids::uuid>> shared;
            if (!replaced.id.IsNil())
            {
                node = m_inodes->AcquireLock(replaced.id);
                m_paths->DeleteEntry(replaced, replacedPath);
                params.replacedIsLastLink = m_inodes->AwaitGetNumLinks(m_manager.get(), replaced.id) == 1;
                if (params.replacedIsLastLink)
                    shared = SharedTo(replaced.linkId.ToFileId());
                params.replaced = {replaced.linkId, replaced.id, replaced.type};
            }
            m_paths->MoveEntry(entry, source, destination, replace);
            params.srcParent = sourceParent.linkId;
            params.dstParent = destinationParent.linkId;
            params.moved = {entry.linkId, entry.id, entry.type};
            params.srcPath = source;
            params.dstPath = destination;
            // The namespace change commits first (the replaced name with it); the replaced node's
            // teardown follows.
            try
            {
                m_manager->MoveEntry(params);
            }
            catch (const InvalidKeyException&)
            {
                VELOR_THROW(InvalidPathException("The path is invalid."), source.string());
            }
            if (params.replacedIsLastLink)
            {
                m_attributes->RemoveAll(replaced.id);
                // As for a delete: a node that is gone already is no failure.
                PerformDeleteData(replaced.id);
                TellSharedEntryRemoved(replaced.linkId.ToFileId(), shared);
            }
            Async(MessagePriority::High, Self(), &FileSystemSelf::OnFsEntryMoved, params);
            return true;
        },
        m_logger);
}

// ---- purge -----------------------------------------------------------------------------------------------

void FileSystemActor::PurgeSubtree(const boost::filesystem::path& p)
{
    const FsEntry root = m_paths->GetEntry(p, 0);
    PurgeEntries(m_raw->EnumerateSubtree(root.linkId.ToFileId(), nullptr));
    TellHost([&](HostOS& host) { host.OnEntryRemoved(p); });
}

void FileSystemActor::PurgeSubtreeById(const FileId& parent, const FileId& root)
{
    std::optional<path> hostPath;
    try
    {
        hostPath = GetEntryOsPath(root);
    }
    catch (const InvalidKeyException&)
    {
        LOG_TRACE(m_logger, "Cannot find fileId: ", root);
    }
    PurgeEntries(m_raw->EnumerateSubtree(root, &parent));
    if (hostPath)
        TellHost([&](HostOS& host) { host.OnEntryRemoved(*hostPath); });
}

void FileSystemActor::PurgeEntries(const std::vector<RawFileSystemManagerCommon::PurgeEntryItem>& items)
{
    {
        NamespaceChange change(this);
        for (const RawFileSystemManagerCommon::PurgeEntryItem& item : items)
        {
            const MutexMapGuard<FileId> node = m_inodes->AcquireLock(item.id);
            const uint64_t links = m_inodes->AwaitGetNumLinks(m_manager.get(), item.id);
            if (links == 0)
                LOG_WARNING(m_logger, "Zero link count on purge, removing entry without teardown, inodeId=", item.id);
            if (links == 1)
            {
                LOG_INFO(m_logger, "Purging entry with inodeId=", item.id);
                if (!item.sharedTo.empty() && m_sessionInfo)
                    Await(GetCurrentPriority(), m_sessionInfo, &Auth::UserSessionControl::SharedEntryRemoved, item.id,
                          std::optional<std::vector<boost::uuids::uuid>>(item.sharedTo));
                m_attributes->RemoveAll(item.id);
                PerformDeleteData(item.id);
            }
            m_raw->PurgeEntry(item);
        }
    }
    m_paths->InvalidateAllPaths();
}

// ---- directories -----------------------------------------------------------------------------------------

FileHandle FileSystemActor::CreateDir(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    TrackActivity();
    m_helper->CheckCompatibleFilename(p);
    m_helper->CheckParentPathPermissions(p, Require(Permission::Write));
    return CreateItem(FsEntry::Dir, p, path());
}

DeleteOutcome FileSystemActor::DeleteDir(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    TrackActivity();
    const FsEntry entry = m_paths->GetEntry(p, 0);
    if (entry.type != FsEntry::Dir)
        VELOR_THROW(NotDirException("This is not a directory."), p.string());
    Guard guard = ValidateDeleteImpl(p, entry);
    return WithGuard(
        guard,
        [&]
        {
            DeleteItem(entry, p);
            return DeleteOutcome{entry.id};
        },
        m_logger);
}

std::vector<FsEntry> FileSystemActor::ReadDir(const path& p)
{
    return ReadDirPartial(p, Tuple(), std::numeric_limits<uint64_t>::max()).entries;
}

ReadDirResult FileSystemActor::ReadDirPartial(const path& p, Tuple continuation, uint64_t maxCount)
{
    VELOR_PROFILE_FUNCTION();
    LOG_DEBUG(m_logger, "Enter ReadDir dirPath=", p.string(), " cursor=", !continuation.IsEmpty(),
              " maxKeys=", maxCount);
    FsEntry dir;
    try
    {
        dir = m_paths->GetEntry(p, 0);
    }
    catch (const std::exception&)
    {
        if (IsRootPoint(p))
            return ReadDirResult();
        throw;
    }
    m_helper->CheckPermissions(dir.linkId, Require(Permission::Read));
    // Only a directory has children to list: a file or a link is no empty directory.
    if (dir.type != FsEntry::Dir)
        VELOR_THROW(NotDirException("This is not a directory."), p.string());
    if (m_paths->IsVirtualDir(dir.linkId.ToFileId()))
        return ReadDirInternal(dir.linkId);
    ReadDirResult result = ReadDirInternalPartial(dir.linkId, std::move(continuation), maxCount);
    LOG_DEBUG(m_logger, "Exit ReadDir dirPath=", p.string(), " entries=", result.entries.size());
    return result;
}

ReadDirResult FileSystemActor::ReadDirInternalPartial(const LinkId& dir, Tuple cursor, MaxKeys maxKeys)
{
    return m_manager->QueryDirBulk(dir, std::move(cursor), maxKeys);
}

ReadDirResult FileSystemActor::ReadDirInternal(const LinkId& dir)
{
    ReadDirResult result;
    m_paths->VisitChildren(dir.ToFileId(), false,
                           FileSystemHelpers::MakeEntryCollector(
                               &result.entries, [this](FsEntry* child) { return FillMetadata(child); },
                               [this](FsEntry* child) { FillOsAttributes(child); }));
    return result;
}

bool FileSystemActor::IsDirEmpty(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    const FsEntry entry = m_paths->GetEntry(p, 0);
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Read));
    return m_paths->IsDirEmpty(entry);
}

FsStats FileSystemActor::GetStatistics()
{
    VELOR_PROFILE_FUNCTION();
    FsStats stats = CalculateStatistics();
    stats.size = m_helper->GetSize();
    return stats;
}

FsStats FileSystemActor::CalculateStatistics() const
{
    // Only formats up to V3 keep their counts by a walk; newer ones report 0.
    FsStats stats;
    if (m_params.version > VolmarkV3)
        return stats;
    m_paths->VisitChildren(FsConstants::ROOT_PATH, true, FileSystemHelpers::MakeStatisticsCounter(&stats));
    return stats;
}

std::vector<std::string> FileSystemActor::ListDir(const path& p) const
{
    std::vector<std::string> names;
    m_paths->VisitChildren(p, false, FileSystemHelpers::MakeNameCollector(&names));
    return names;
}

// ---- templates and share changes -------------------------------------------------------------------------

FileHandle FileSystemActor::CreateEntryFromTemplate(const FileMetadataTemplate& entryTemplate)
{
    NamespaceChange change(this);
    LinkId parent;
    m_paths->CreateEntry(entryTemplate.path, false, &parent);
    const EntryKey key = m_manager->CreateFromTemplate(entryTemplate, parent.ToFileId());
    m_nodesInCreation.insert(key.fileId);
    const ScopeExit made([&] { m_nodesInCreation.erase(key.fileId); });
    FileSystemHelpers::ExecuteWithCleanupOnFailure(
        [&]
        {
            Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerBase::CreateFromMetadata, key.fileId,
                  entryTemplate.metadata, ObjectLayout::BasePointer(ObjectLayout::NoBasePointer()));
            std::vector<FsEntryAttributeData> attributes;
            for (const auto& [name, value] : entryTemplate.attributes)
                attributes.push_back(FsEntryAttributeData{name, 0, value});
            FileAttributeManager::SetAttributeHints hints;
            hints.path = entryTemplate.path.string();
            m_attributes->SetAttributes(key.linkId, key.fileId, attributes, hints);
            if (entryTemplate.layoutPointer)
                m_layout->WriteLayoutPointer(key.fileId, *entryTemplate.layoutPointer);
        },
        [&]
        {
            // The new name goes again with what was written under it; each step awaits a store, so the
            // cleanup runs after the handler is left, and a failing step is logged and skips no other.
            FileSystemHelpers::RunCleanup([&] { m_attributes->RemoveAll(key.fileId); }, m_logger);
            FileSystemHelpers::RunCleanup([&] { PerformDeleteData(key.fileId); }, m_logger);
            UndoCreatedEntry(key, entryTemplate.path);
        },
        m_logger);
    return MakeHandle(key.linkId, key.fileId, 0xFFFFFFFF, key.type);
}

void FileSystemActor::OnRemoteUpdatesShareMoved(const FileId& share, const FileId& sourceParent,
                                                const FileId& destinationParent)
{
    m_sharesHandler->OnRemoteUpdatesShareMoved(share, sourceParent, destinationParent);
}

void FileSystemActor::OnRemoteUpdatesShareDeleted(const FileId& share)
{
    FileId parent;
    FsEntry::Type type = FsEntry::None;
    if (m_raw->TryGetEntryInfo(share, &parent, &type))
        m_sharesHandler->OnRemoteUpdatesShareDeleted(share);
}

void FileSystemActor::OnAccessChanged(const std::vector<ShareAccess>& shares)
{
    m_sharesHandler->OnSharesChanged(AddAuditShare(m_params.version, &m_logger, m_auditKeys, shares));
}
