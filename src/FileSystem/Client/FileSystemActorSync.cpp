// FileSystemActor: flush and synchronisation (a fixed order of awaits on the metadata store, its
// synchroniser, the file store, the data cache, the log store and the locking adapter), the object store
// connectivity, pinning, pre-hydration and the lock audit.

#include <algorithm>

#include "BlockStore/Cache/CacheControl.h"
#include "BlockStore/Common/BlockStoreBase.h"
#include "BlockStore/LogStore/LogStorePerformance.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "FileStore/FileStore/FileStoreBase.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/FileSystemHelper.h"
#include "FileSystem/Client/Helpers/DirEntryListing.h"
#include "FileSystem/Client/Helpers/TreeWalk.h"
#include "FileSystem/Client/HostOS.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "FileSystem/Locking/FileLockingAdapterBase.h"
#include "FileSystem/PreHydration/PinningManagerBase.h"
#include "FileSystem/PreHydration/PreHydrationManagerBase.h"
#include "MetaStore/MetaStoreSynchronizer/SynchronizerControl.h"

namespace
{
constexpr const char* FILE_STORE_ACTOR_NAME = "FileStore";

Permissions Require(Permission permission)
{
    return Permissions{permission};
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

// ---- flush -----------------------------------------------------------------------------------------------

void FileSystemActor::FlushAll()
{
    VELOR_PROFILE_FUNCTION();
    auto metadata = Async(GetCurrentPriority(), m_metaStore, &TupleKeyStore::Flush);
    auto data = Async(GetCurrentPriority(), m_fileStore, &FileStore::FileStoreBase::FlushAll);
    AwaitBothFlushes(metadata, data);
}

void FileSystemActor::Flush(const FileHandle& handle)
{
    Flush(VecFileIds{handle.fileId});
}

void FileSystemActor::Flush(const VecFileIds& ids)
{
    VELOR_PROFILE_FUNCTION();
    auto metadata = Async(GetCurrentPriority(), m_metaStore, &TupleKeyStore::Flush);
    auto data = Async(GetCurrentPriority(), m_fileStore, &FileStore::FileStoreBase::Flush, ids);
    AwaitBothFlushes(metadata, data);
}

void FileSystemActor::AwaitBothFlushes(const std::shared_ptr<Future<void>>& metadata,
                                       const std::shared_ptr<Future<void>>& data)
{
    // Both run to their end before the call answers; the metadata store's failure is reported first.
    std::exception_ptr failure;
    try
    {
        Await(metadata);
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    try
    {
        Await(data);
    }
    catch (...)
    {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

void FileSystemActor::FlushDataCache()
{
    if (auto dataCache = FindActor(DATA_CACHE_ACTOR_NAME))
        Await(GetCurrentPriority(), dataCache, &BlockStore::CacheControl::ForceFlush);
}

void FileSystemActor::FlushIoStats()
{
    if (auto logStore = FindActor(LOG_STORE_ACTOR_NAME))
        Await(GetCurrentPriority(), logStore, &BlockStore::LogStoreControl::FlushIoStats);
}

void FileSystemActor::SyncMetadata()
{
    if (m_synchronizer)
        Await(GetCurrentPriority(), m_synchronizer, &SynchronizerControl::Synchronize);
}

void FileSystemActor::AwaitDataCacheInvalidation()
{
    for (const char* name : {LOG_STORE_ACTOR_NAME, DATA_CACHE_ACTOR_NAME})
        if (auto actor = FindActor(name))
            Await(GetCurrentPriority(), actor, &BlockStore::BlockStoreInvalidate::AwaitAllPendingInvalidates);
    if (auto fileStore = FindActor(FILE_STORE_ACTOR_NAME))
        Await(GetCurrentPriority(), fileStore, &FileStore::FileNodeManagerInternal::AwaitAllPendingInvalidates);
}

// ---- synchronisation -------------------------------------------------------------------------------------

void FileSystemActor::SyncAll()
{
    VELOR_PROFILE_FUNCTION();
    LOG_NOTICE(m_logger, "Sync requested...");
    // At the request's priority: a sync is the request's own work, not the key store face's.
    Await(GetCurrentPriority(), m_metaStore, &TupleKeyStore::Flush);
    if (DEBUG_CONDITION(DebugConditionNames::SyncMetaDataBeforeCache))
    {
        SyncMetadata();
        Await(GetCurrentPriority(), m_metaStore, &TupleKeyStore::Flush);
    }
    FlushDataCache();
    FlushIoStats();
    SyncMetadata();
    AwaitDataCacheInvalidation();
    Await(GetCurrentPriority(), m_metaStore, &TupleKeyStore::Flush);
    m_locking->AwaitCheckpoint();
    LOG_NOTICE(m_logger, "Sync completed.");
}

void FileSystemActor::Sync(const VecFileIds& ids)
{
    VELOR_PROFILE_FUNCTION();
    LOG_DEBUG(m_logger, "Sync requested for ", IdsText(ids), " ...");
    Flush(ids);
    SyncMetadata();
    AwaitDataCacheInvalidation();
    Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerBase::InvalidateCache, ids);
    Await(GetCurrentPriority(), m_metaStore, &TupleKeyStore::Flush);
    m_locking->AwaitCheckpoint();
    LOG_DEBUG(m_logger, "Sync completed for ", IdsText(ids));
}

void FileSystemActor::SyncFolder(const FileId& folder, SyncDirection direction)
{
    VELOR_PROFILE_FUNCTION();
    LOG_DEBUG(m_logger, "Sync requested for folder ", ToString(folder), " ...");
    VecFileIds files;
    m_paths->VisitChildren(LinkOf(folder).ToFileId(), false, FileSystemHelpers::MakeFileIdSelector(&files));
    const auto way = static_cast<uint8_t>(direction);
    if (way == 0)
        Flush(files);
    SyncMetadata();
    if (way == 1)
    {
        AwaitDataCacheInvalidation();
        Await(GetCurrentPriority(), m_fileStore, &FileStore::FileNodeManagerBase::InvalidateCache, files);
    }
    else if (way == 0)
        Await(GetCurrentPriority(), m_metaStore, &TupleKeyStore::Flush);
    m_locking->AwaitCheckpoint();
    LOG_DEBUG(m_logger, "Sync completed for folder ", ToString(folder));
}

void FileSystemActor::SuspendSync()
{
    if (m_synchronizer)
        Await(GetCurrentPriority(), m_synchronizer, &SynchronizerControl::SuspendSync);
}

void FileSystemActor::ResumeSync()
{
    if (m_synchronizer)
        Await(GetCurrentPriority(), m_synchronizer, &SynchronizerControl::ResumeSync);
}

void FileSystemActor::OnObjectStoreConnectionChanged(bool connected)
{
    m_objectStoreAccessible = connected;
    TellHost(
        [connected](HostOS& host)
        {
            host.OnFileSystemChanged({}, {});
            host.OnObjectStoreConnectionChanged(connected);
        });
}

// ---- pinning and pre-hydration ---------------------------------------------------------------------------

PinningOutcome FileSystemActor::Pin(const path& p)
{
    TrackActivity();
    const FsEntry entry = GetEntry(p, GetFlags::NoMetadata);
    if (!FsUtils::IsRootId(entry.id) && m_paths->IsVirtualDir(entry.linkId.ToFileId()))
        VELOR_THROW(InvalidArgumentException("Restricted-view folders cannot be pinned."), p.string());
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Read));
    LOG_NOTICE(m_logger, "Pinning ", ToString(entry.id));
    m_pinning->Pin(entry.id);
    return PinningOutcome{entry.id};
}

PinningOutcome FileSystemActor::Unpin(const path& p)
{
    TrackActivity();
    const FsEntry entry = GetEntry(p, GetFlags::None);
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Read));
    LOG_NOTICE(m_logger, "Unpinning ", ToString(entry.id));
    m_pinning->Unpin(entry.id);
    return PinningOutcome{entry.id};
}

bool FileSystemActor::IsPinned(const path& p)
{
    VELOR_PROFILE_FUNCTION();
    const FsEntry entry = m_paths->GetEntry(p, 0);
    m_helper->CheckPermissions(entry.linkId, Require(Permission::Read));
    return m_pinning->IsPinned(entry.id);
}

std::vector<FileId> FileSystemActor::GetPinnedRootIds()
{
    VELOR_PROFILE_FUNCTION();
    return m_pinning->GetPinnedRootIds();
}

PreHydrationOutcome FileSystemActor::PreHydrate(const path& p)
{
    const FsEntry entry = GetEntry(p, GetFlags::NoMetadata);
    LOG_NOTICE(m_logger, "Pre-hydrating ", ToString(entry.id));
    m_preHydration->PreHydrate(entry.id);
    return PreHydrationOutcome{entry.id};
}

std::vector<PreHydrationEntryInfo> FileSystemActor::GetPreHydrationRoots()
{
    return m_preHydration->GetPreHydrationRoots([this](const FileId& id)
                                                { return m_paths->GetEntryFullPath(LinkOf(id).ToFileId()); });
}

// ---- lock audit ------------------------------------------------------------------------------------------

FileLockingAuditResult FileSystemActor::AuditFileLocks(const ListLocksPolicy& policy)
{
    VELOR_PROFILE_FUNCTION();
    if (!m_telemetryClient || !m_lockAudit)
        return {};
    FileLockingAuditResult result = m_lockAudit->AuditFileLocks(policy);
    FileSystemHelpers::SortLockingAuditEntries(&result.ownLocks);
    FileSystemHelpers::SortLockingAuditEntries(&result.remoteLocks);
    return result;
}
