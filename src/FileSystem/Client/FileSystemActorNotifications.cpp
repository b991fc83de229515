// FileSystemActor: remote updates and where their notifications go, the messages the actor sends itself,
// the data cache and metadata cache events, the pull data barrier, and the mount hooks.
//
// Remote batches are scanned on arrival (the directories they delete join the in-flight set by link id)
// and then processed one at a time, in arrival order, by the throttler's FireRemoteUpdate. A batch whose
// processing fails leaves no trace that could mislead later batches: its directories leave the in-flight
// set and the path and dirty paths caches are dropped, so later lookups read the store again.

#include <algorithm>

#include "Actors/AsyncMethodThrottler.h"
#include "Actors/ExecuteGuarded.h"
#include "BlockStore/Cache/CacheControl.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/MemCache/MemCacheControl.h"
#include "BlockStore/Prefetcher/PrefetcherControl.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "FileStore/FileStore/FileStoreBase.h"
#include "FileSystem/Client/DirtyPathsCache.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/FileSystemHelper.h"
#include "FileSystem/Client/FileSystemNotificationsBase.h"
#include "FileSystem/Client/Helpers/DirEntryListing.h"
#include "FileSystem/Client/Helpers/TreeWalk.h"
#include "FileSystem/Client/HostOS.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "FileSystem/Client/SharesNotificationHandlerBase.h"
#include "FileSystem/Locking/FileLockingAdapterBase.h"
#include "FileSystem/PreHydration/PinningManagerBase.h"
#include "MetaStore/MetaStore/MetaStoreCacheControl.h"
#include "Metadata/FileAttributeManager.h"
#include "Metadata/FileSystemManagerCommon.h"
#include "Metadata/FileSystemStoredProcs.h"
#include "Metadata/KvHelpers/FileMetadataKvHelper.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/RangeKvHelper.h"
#include "Metadata/KvHelpers/StatsKvHelper.h"

namespace
{
// The first id of a notification: the node's file id, or the file id of the same value as the link id.
FileId FirstId(const FsNotification& notification)
{
    if (const auto* node = dynamic_cast<const INodeNotification*>(&notification))
        return node->id;
    if (const auto* link = dynamic_cast<const LinkNotification*>(&notification))
        return link->link.ToFileId();
    return FileId();
}

bool IsPathKind(FsNotificationType type)
{
    return type == FsNotificationType::PathChanged || type == FsNotificationType::PathMoved ||
           type == FsNotificationType::PathDel;
}

std::string IdsText(const VecFileIds& ids)
{
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (i != 0)
            text += ", ";
        text += ToString(ids[i]);
    }
    return text + "]";
}
} // namespace

// ---- remote updates --------------------------------------------------------------------------------------

std::vector<FileId> FileSystemActor::InFlightDirectories(const MetaStoreRemoteUpdates& updates) const
{
    std::vector<FileId> directories;
    for (const auto& update : updates)
    {
        if (!update || update->operation != KeyStoreOperation::Delete || !NodeKvHelper::FwdBase::CheckKey(update->key))
            continue;
        if (!update->oldValue || update->oldValue->IsEmpty())
            continue;
        if (NodeKvHelper::FwdBase::ParseType(*update->oldValue) != FsEntry::Dir)
            continue;
        directories.push_back(m_nodeKv->Fwd().ParseLinkId(*update->oldValue).ToFileId());
    }
    return directories;
}

void FileSystemActor::OnRemoteUpdates(const MetaStoreRemoteUpdates& updates)
{
    VELOR_PROFILE_FUNCTION();
    if (!m_remoteUpdates)
        VELOR_THROW(ActorStoppedException());
    for (const FileId& directory : InFlightDirectories(updates))
        m_inFlightDeletions.insert(directory);
    m_remoteUpdates->Async(std::make_unique<Updates>(updates));
}

void FileSystemActor::FireRemoteUpdate(std::unique_ptr<Updates> updates)
{
    VELOR_PROFILE_FUNCTION();
    // Another machine may have deleted links.
    m_reachedNodes.Clear();
    const std::vector<FileId> directories = InFlightDirectories(*updates);
    try
    {
        FsNotifications attributes = m_attributes->OnRemoteUpdates(*updates);
        FsNotifications entries = m_manager->OnRemoteUpdates(std::move(*updates), &m_inFlightDeletions);
        for (FsNotifications* list : {&attributes, &entries})
            for (auto& notification : *list)
            {
                if (m_remoteUpdateRegistrations.empty())
                    return;
                OnMetadataChanged(std::move(notification));
            }
    }
    catch (const std::exception& e)
    {
        // What the batch would have told is lost: forget what it promised and read the store afresh.
        LOG_ERROR(m_logger, "Processing of remote updates failed: ", e.what());
        for (const FileId& directory : directories)
            m_inFlightDeletions.erase(directory);
        ExecuteSafe([this] { m_paths->InvalidateAllPaths(); });
        if (m_dirtyPaths)
            m_dirtyPaths->Invalidate();
        throw;
    }
}

void FileSystemActor::OnMetadataChanged(std::unique_ptr<FsNotification> notification)
{
    if (!notification || HandleFsStatsChange(notification.get()))
        return;
    HandlePinningRemoteUpdates(notification.get());
    HandleSharesRemoteUpdates(notification.get());
    if (IsPathKind(notification->type))
    {
        m_paths->InvalidateAllPaths();
        if (m_dirtyPaths)
            m_dirtyPaths->OnPathNotification(notification.get());
    }
    if (static_cast<uint8_t>(notification->type) > static_cast<uint8_t>(FsNotificationType::Attr))
        return;
    if (m_notifications)
        m_notifications->OnMetadataChanged(std::move(notification));
}

bool FileSystemActor::HandleFsStatsChange(const FsNotification* notification)
{
    const auto* stats = dynamic_cast<const StatsNotification*>(notification);
    if (!stats)
        return false;
    const auto value = static_cast<int64_t>(stats->value);
    switch (notification->type)
    {
    case FsNotificationType::DataSize:
        m_helper->SetFsSizeData(value);
        return true;
    case FsNotificationType::EntriesNumber:
        m_helper->SetFsSizeEntries(value);
        return true;
    case FsNotificationType::UsedStorage:
        m_helper->SetFsSizeStorage(value);
        return true;
    case FsNotificationType::ExternalFilesSize:
        m_helper->SetFsExternalFilesSize(value);
        return true;
    case FsNotificationType::ExternalFilesCount:
        m_helper->SetFsExternalFilesCount(value);
        return true;
    default:
        return false;
    }
}

void FileSystemActor::HandlePinningRemoteUpdates(const FsNotification* notification) const
{
    if (!m_pinning->HasPinnedEntries())
        return;
    const FsNotificationType type = notification->type;
    const bool wanted = type == FsNotificationType::Metadata || type == FsNotificationType::PathMoved ||
                        type == FsNotificationType::FileIdDeleted ||
                        (type == FsNotificationType::PathChanged && m_params.version >= VolmarkV4);
    if (wanted)
        Async(GetCurrentPriority(), Self(), &FileSystemSelf::PinningRemoteUpdateHandler, FirstId(*notification), type);
}

void FileSystemActor::HandleSharesRemoteUpdates(const FsNotification* notification) const
{
    if (!m_sharesHandler->CanProcessNotification(notification))
        return;
    if (notification->type == FsNotificationType::PathMoved)
    {
        const auto& moved = static_cast<const PathMovedNotification&>(*notification);
        Async(GetCurrentPriority(), Self(), &FileSystemSelf::OnRemoteUpdatesShareMoved, moved.link.ToFileId(),
              moved.newParent.ToFileId(), moved.oldParent.ToFileId());
    }
    else if (notification->type == FsNotificationType::PathDel)
    {
        const auto& deleted = static_cast<const PathDelNotification&>(*notification);
        Async(GetCurrentPriority(), Self(), &FileSystemSelf::OnRemoteUpdatesShareDeleted, deleted.link.ToFileId());
    }
}

void FileSystemActor::PinningRemoteUpdateHandler(const FileId& id, FsNotificationType type)
{
    if (!m_pinning->HasPinnedEntries())
        return;
    const bool v4 = m_params.version >= VolmarkV4;
    switch (type)
    {
    case FsNotificationType::PathChanged:
        if (v4)
            m_pinning->OnRemoteFsEntryCreated(id);
        break;
    case FsNotificationType::PathMoved:
        m_pinning->OnRemoteFsEntryMoved(id);
        break;
    case FsNotificationType::FileIdDeleted:
        m_pinning->OnFsEntryDeleted(id);
        break;
    case FsNotificationType::Metadata:
        if (v4)
            for (const char* name : {LOG_STORE_ACTOR_NAME, DATA_CACHE_ACTOR_NAME})
                if (auto actor = FindActor(name))
                    Await(GetCurrentPriority(), actor, &BlockStore::BlockStoreInvalidate::AwaitAllPendingInvalidates);
        m_pinning->OnFsEntryInvalidated(id);
        break;
    default:
        break;
    }
}

void FileSystemActor::ProcessFileNotification(std::unique_ptr<FsNotification> notification)
{
    if (m_notifications)
        m_notifications->ProcessFileNotification(std::move(notification));
}

FileSystemActor::path FileSystemActor::GetEntryOsPath(const FileId& id) const
{
    const path full = m_paths->GetEntryFullPath(id);
    return FsUtils::StripRootPoint(FsUtils::NormalizePath(m_mountOptions.rootPoint).string(), full);
}

// ---- messages to itself ----------------------------------------------------------------------------------

void FileSystemActor::OnFsEntryMoved(const FileSystemManagerBase::MoveEntryParams& params)
{
    if (!params.replaced.fileId.IsNil() && params.replacedIsLastLink)
        m_pinning->OnFsEntryDeleted(params.replaced.fileId);
    m_pinning->OnFsEntryMoved(params.moved.fileId, params.srcParent.ToFileId(), params.dstParent.ToFileId());
}

void FileSystemActor::OnFsEntryDeleted(const FileId& id)
{
    m_pinning->OnFsEntryDeleted(id);
}

void FileSystemActor::InvalidatePathCache()
{
    ExecuteSafe([this] { m_paths->InvalidateAllPaths(); });
    SchedulePathCacheInvalidation();
}

// ---- data cache events -----------------------------------------------------------------------------------

void FileSystemActor::OnFileBecameDirty(const FileId& file)
{
    if (m_dirtyPaths)
        m_dirtyPaths->OnFileBecameDirty(file);
}

void FileSystemActor::OnFileBecameClean(const FileId& file)
{
    if (m_dirtyPaths)
        m_dirtyPaths->OnFileBecameClean(file);
}

void FileSystemActor::OnFileInvalidated(const FileId& file)
{
    if (m_params.version < VolmarkV4)
        m_pinning->OnFsEntryInvalidated(file);
}

void FileSystemActor::OnCacheCompacted()
{
    if (m_pinning->HasPinnedEntries())
        m_pinning->StartAllPreloaders();
}

// ---- metadata cache events -------------------------------------------------------------------------------

void FileSystemActor::OnStaleMetadataDetected()
{
    LOG_NOTICE(m_logger, "Detected stale metadata in file index. Unpinning all data...");
    m_pinning->OnSyncStart();
    if (auto dataCache = FindActor(DATA_CACHE_ACTOR_NAME))
        Await(GetCurrentPriority(), dataCache, &BlockStore::CacheControl::UnpinAll);
    LOG_NOTICE(m_logger, "Unpinned all pinned data.");
}

void FileSystemActor::OnStaleMetadataCleared()
{
    if (m_params.version < VolmarkV4)
    {
        LOG_NOTICE(m_logger, "Cleared stale metadata from file index.");
        m_pinning->OnSyncEnd();
        return;
    }
    m_singleOperation->AwaitBegin();
    try
    {
        // A sync the detection left behind already unpinned the data: only the ending is still due.
        if (!m_pinning->SyncInProgress())
        {
            LOG_NOTICE(m_logger, "Received all metadata invalidated notification. Unpinning all data...");
            m_pinning->OnSyncStart();
            if (auto dataCache = FindActor(DATA_CACHE_ACTOR_NAME))
                Await(GetCurrentPriority(), dataCache, &BlockStore::CacheControl::UnpinAll);
            LOG_NOTICE(m_logger, "Unpinned all pinned data.");
        }
        m_pinning->OnSyncEnd();
        RefreshRanges(GetHardPinnedRanges());
        TellHost([](HostOS& host) { host.OnStaleMetadataDropped(); });
    }
    catch (...)
    {
        m_singleOperation->End();
        throw;
    }
    m_singleOperation->End();
}

void FileSystemActor::RefreshRanges(const std::vector<TupleRange>& ranges)
{
    if (m_params.version < VolmarkV4 || !IsLive())
        return;
    LOG_NOTICE(m_logger, "Refreshing metadata ranges.");
    for (const TupleRange& range : ranges)
        Await(GetCurrentPriority(), m_metaStore, &MetaStoreCacheControl::RefreshRange, range);
}

std::vector<TupleRange> FileSystemActor::GetHardPinnedRanges()
{
    return {StatsKvHelperBase::GetFsStatsRange(), StatsKvHelperBase::GetIOStatsRange(),
            TupleRange::MakeEntireRange(Tuple::Make(uint8_t(0), uint8_t(5)))};
}

void FileSystemActor::OnMetaStoreDropCache()
{
    TellHost([](HostOS& host) { host.OnAllMetadataDropped(); });
}

void FileSystemActor::HeartbeatChanged(bool connected)
{
    TellHost([connected](HostOS& host) { host.OnHubConnectionChanged(connected); });
}

void FileSystemActor::OnKeyRangeEvicted(const TupleRange& range)
{
    const RangeKvHelperBase& ranges = m_nodeKv->Range();
    if (ranges.IsInMetaKeyRange(range.Begin()) || ranges.IsInMetaKeyRange(range.End()))
    {
        const FileId id = m_metadataKv->ParseINodeId(range.Begin());
        TellHost([&id](HostOS& host) { host.OnFileInvalidated(id); });
        if (m_dirtyPaths)
            m_dirtyPaths->RefreshFullPath(id);
    }
    else if (NodeKvHelper::FwdBase::CheckKey(range.Begin()))
        m_paths->InvalidateAllPaths();
}

// ---- pinned roots and directory reads for the preloaders -------------------------------------------------

std::vector<PinnedEntryInfo> FileSystemActor::GetPinnedRootsInfo()
{
    std::vector<PinnedEntryInfo> roots = m_pinning->GetPinnedRootInfo();
    const std::string& rootPoint = m_mountOptions.rootPoint;
    const path root = FsUtils::NormalizePath(rootPoint);
    if (FsUtils::IsRootPath(root))
        return roots;
    std::vector<PinnedEntryInfo> seen;
    for (const PinnedEntryInfo& e : roots)
    {
        const path pinned = FsUtils::NormalizePath(e.path);
        if (FsUtils::IsSamePath(pinned, root))
            seen.push_back(PinnedEntryInfo{rootPoint, e.id, 0});
        else if (FsUtils::PathStartsWith(root, pinned))
        {
            seen.push_back(PinnedEntryInfo{rootPoint, e.id, 1});
            seen.push_back(PinnedEntryInfo{e.path, e.id, 2});
        }
        else if (FsUtils::PathStartsWith(pinned, root))
            seen.push_back(e);
        else
            seen.push_back(PinnedEntryInfo{e.path, e.id, 2});
    }
    return seen;
}

PreloadDirEntriesResult FileSystemActor::ReadDirForPinning(const FileId& directory, uint32_t snapshotId)
{
    return m_manager->ReadDirForPinning(directory, snapshotId);
}

std::vector<FileId> FileSystemActor::ReadDirForPrefetch(const FileId& directory, unsigned int count, unsigned int)
{
    VELOR_PROFILE_FUNCTION();
    const LinkId link = LinkOf(directory);
    m_helper->CheckPermissions(link, Permissions{Permission::Read});
    std::vector<FsEntry> files;
    m_paths->VisitChildren(link.ToFileId(), false, FileSystemHelpers::MakePrefetchVisitor(&files));
    return FileSystemHelpers::FirstFileIds(std::move(files), count);
}

void FileSystemActor::SortDirEntries(std::vector<FsEntry>* entries)
{
    FileSystemHelpers::SortDirEntries(entries);
}

// ---- pull data barrier -----------------------------------------------------------------------------------

void FileSystemActor::ImposePullDataBarrier(const VecFileIds& ids)
{
    if (ids.empty())
        return;
    FsEntry first;
    try
    {
        first = m_paths->GetEntryById(LinkOf(ids.front()).ToFileId());
    }
    catch (const InvalidPathException&)
    {
        return;
    }
    if (first.type == FsEntry::Dir)
        RefreshDir(ids.front());
    else
        InvalidateCache(ids);
}

void FileSystemActor::RefreshDir(const FileId& dir)
{
    LOG_DEBUG(m_logger, "Refresh for folder ", ToString(dir), " ...");
    const FileId link = LinkOf(dir).ToFileId();
    Await(GetCurrentPriority(), m_metaStore, &MetaStoreBase::InvokeProc,
          ProcParams(FileSystemStoredProcs::RefreshDirProcName, Tuple::Make(m_snapshotId, link), Tuple(),
                     ProcParams::UNLIMITED_SIZE, ProcParams::UNLIMITED_KEYS, std::nullopt));
    VecFileIds files;
    m_paths->VisitChildren(link, false, FileSystemHelpers::MakeFileIdSelector(&files));
    AwaitDataCacheInvalidation();
    Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerBase::InvalidateCache, files);
    LOG_DEBUG(m_logger, "Refresh completed for folder ", ToString(dir));
}

void FileSystemActor::InvalidateCache(const VecFileIds& ids)
{
    LOG_DEBUG(m_logger, "InvalidateCache requested for files ", IdsText(ids), " ...");
    AwaitDataCacheInvalidation();
    Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerBase::InvalidateCache, ids);
    m_locking->AwaitCheckpoint();
    LOG_DEBUG(m_logger, "InvalidateCache completed for files ", IdsText(ids));
}

// ---- mount hooks and cache state -------------------------------------------------------------------------

MountOptions FileSystemActor::GetMountOptions() const
{
    return m_mountOptions;
}

void FileSystemActor::BeforeMount(const std::string& mountPoint)
{
    m_mountOptions.rootPoint = mountPoint;
    CheckRootPointSafe(mountPoint);
    LOG_INFO(m_logger, "Enabling filesystem notifications");
    if (m_notifications)
        m_notifications->SetEnabled(true);
    m_mountPointChanged = false;
    m_mountTypeChanged = false;
    // The root point the host now shows: mount settings apply at a mount, so this is where it changes.
    m_rootPointObservers(m_mountOptions.rootPoint);
}

void FileSystemActor::AfterMount(const MountOptions& options)
{
    m_mountedOptions = options;
    m_mountedOptions->rootPoint = m_mountOptions.rootPoint;
    m_optionsAtMount = m_mountOptions;
    m_lastMountError.reset();
    m_pinning->OnMount();
    Await(GetCurrentPriority(), m_fileStore, &BlockStore::PrefetcherControl::SetEnabled, true);
    Await(GetCurrentPriority(), m_fileStore, &BlockStore::MemCacheControl::SetMemCacheEnabled, true);
}

void FileSystemActor::AfterUnmount(const std::optional<MountError>& error)
{
    if (m_notifications && m_notifications->IsEnabled())
    {
        LOG_INFO(m_logger, "Disabling filesystem notifications");
        m_notifications->SetEnabled(false);
    }
    m_mountedOptions.reset();
    m_optionsAtMount.reset();
    m_lastMountError = error;
    m_pinning->OnUnmount();
    Await(GetCurrentPriority(), m_fileStore, &BlockStore::PrefetcherControl::SetEnabled, false);
    Await(GetCurrentPriority(), m_fileStore, &BlockStore::MemCacheControl::SetMemCacheEnabled, false);
}

void FileSystemActor::OnCacheEnabled(bool enabled)
{
    TellHost([enabled](HostOS& host) { host.OnCacheEnabled(enabled); });
    if (enabled)
        m_pinning->OnCacheEnabled();
    else
        m_pinning->OnCacheDisabled();
}
