#pragma once
// Recording fakes of the file system actor's collaborators from the engine's later layers, and the
// component factory that hands them to the actor:
//
//   EventLog              thread-safe list of event texts a test thread can wait on (no sleeps)
//   RecordingHost         the host fan-out target: journals "host <call> <args>"
//   RecordingPinning      pinned set, sync flag, a root list the test sets; journals "pin <call> <id>"
//   RecordingPreHydration journals "prehydrate <id>"; roots through the resolver
//   RecordingNotifications queues nothing: journals "notify <kind> <id>" while enabled, "process <kind>";
//                         can be made to throw once
//   CountingTracker       counts Track calls
//   FakeLocking           byte-range table (overlapping exclusive ranges of other handles refuse), folder
//                         and delete consent (refusable per file id), whole-file locks (refusable)
//   FakeExternalCreator   administrator switch, HTTP sizes by URL (absent: "unreachable")
//   FakeExternalHelper    the validation order of the external-file helper over the real checks, the base
//                         pointer read and rewritten in the metadata store
//   FakeDirectLinks, FakeEntryFinder
//   TestComponents        the factory; keeps a pointer to every fake it made (the actor owns them)
//
// The fakes run on the file system actor's coroutine; the test reads them after its requests returned
// (or waits on the log), so no field is touched by two threads at once.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
#include "Crypto/CryptoException.h"
#include "FileSystem/Client/ExternalFileExceptions.h"
#include "FileSystem/Client/FileSystemComponentFactory.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/FileSystemHelper.h"
#include "FileSystem/Client/HostOS.h"
#include "FileSystem/Client/PathManagerBase.h"
#include "KeyStore/Common/KeyRangeQuery.h"
#include "KeyStore/Common/TupleKeyStore.h"
#include "Metadata/ExternalFiles/ExternalFilesUtils.h"
#include "Metadata/FileLayout/FileLayoutManagerBase.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"

namespace ClientTest
{
class EventLog
{
public:
    void Add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_changed.notify_all();
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    size_t Count(const std::string& prefix) const
    {
        std::lock_guard lock(m_mutex);
        return CountLocked(prefix);
    }
    // Waits until `n` events start with `prefix`; false only when that never happens (a broken test).
    bool WaitFor(const std::string& prefix, size_t n = 1) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return CountLocked(prefix) >= n; });
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    size_t CountLocked(const std::string& prefix) const
    {
        size_t n = 0;
        for (const auto& event : m_events)
            n += event.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

inline std::string Text(const FileId& id)
{
    std::ostringstream out;
    out << id;
    return out.str();
}

class RecordingHost : public HostOS
{
public:
    explicit RecordingHost(EventLog* log = nullptr) : m_log(log) {}

    void OnEntryRemoved(const boost::filesystem::path& path) override { Add("host removed " + path.string()); }
    void OnFileSystemChanged(const std::vector<std::string>& oldPaths,
                             const std::vector<std::string>& newPaths) override
    {
        changes.emplace_back(oldPaths, newPaths);
        Add("host changed " + std::to_string(oldPaths.size()) + " " + std::to_string(newPaths.size()));
    }
    void OnUserSharesChanged(const std::vector<ShareAccess>& visible, bool isVirtualRoot) override
    {
        shareLists.push_back(visible.size());
        virtualRoots.push_back(isVirtualRoot);
        Add("host shares " + std::to_string(visible.size()));
    }
    void OnCacheEnabled(bool enabled) override { Add("host cache " + std::to_string(enabled)); }
    void OnFileInvalidated(const FileId& file) override { Add("host invalidated " + Text(file)); }
    void OnHubConnectionChanged(bool connected) override { Add("host hub " + std::to_string(connected)); }
    void OnObjectStoreConnectionChanged(bool connected) override
    {
        Add("host objectstore " + std::to_string(connected));
    }
    void OnStaleMetadataDropped() override { Add("host stale-dropped"); }
    void OnAllMetadataDropped() override { Add("host all-dropped"); }
    void OnMount(const boost::filesystem::path& mountPoint) override { Add("host mount " + mountPoint.string()); }
    void BeforeUnmount() override { Add("host before-unmount"); }
    void AfterUnmount() override { Add("host after-unmount"); }
    void OnEntryAdded(const boost::filesystem::path& path) override { Add("host added " + path.string()); }
    void OnEntryModified(const boost::filesystem::path& path) override { Add("host modified " + path.string()); }
    void OnAttributesChanged(const boost::filesystem::path& path, const FileId& id, const std::string& name) override
    {
        Add("host attributes " + path.string() + " " + Text(id) + " " + name);
    }

    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> changes;
    std::vector<size_t> shareLists;
    std::vector<bool> virtualRoots;

private:
    void Add(std::string event)
    {
        if (m_log)
            m_log->Add(std::move(event));
    }
    EventLog* m_log;
};

class RecordingPinning : public PinningManagerBase
{
public:
    explicit RecordingPinning(EventLog* log = nullptr) : m_log(log) {}

    void OnAccessChanged() override
    {
        ++accessChanges;
        Add("pin access-changed");
    }
    void Init(std::weak_ptr<ActorRefBase>) override { Add("pin init"); }
    void Pin(const FileId& id) override
    {
        pinned.insert(id);
        Add("pin pin " + Text(id));
    }
    void Unpin(const FileId& id) override
    {
        pinned.erase(id);
        Add("pin unpin " + Text(id));
    }
    bool IsPinned(const FileId& id) override { return pinned.count(id) != 0; }
    bool HasPinnedEntries() const override { return !pinned.empty(); }
    std::vector<FileId> GetPinnedRootIds() const override { return {pinned.begin(), pinned.end()}; }
    std::vector<PinnedEntryInfo> GetPinnedRootInfo() const override { return roots; }
    std::vector<EntryPinState> GetPinnedState(const std::vector<boost::filesystem::path>& paths) override
    {
        return std::vector<EntryPinState>(paths.size());
    }
    void RestartPinningState(const FileId& id) override { Add("pin restart " + Text(id)); }
    void OnSyncStart() override
    {
        syncInProgress = true;
        Add("pin sync-start");
    }
    void OnSyncEnd() override
    {
        syncInProgress = false;
        Add("pin sync-end");
    }
    bool SyncInProgress() const override { return syncInProgress; }
    void OnFsEntryCreated(const FileId& id, FsEntry::Type type) override
    {
        Add("pin created " + Text(id) + " " + std::to_string(type));
    }
    void OnFsEntryMoved(const FileId& moved, const FileId& from, const FileId& to) override
    {
        Add("pin moved " + Text(moved) + " " + Text(from) + " " + Text(to));
    }
    void OnFsEntryDeleted(const FileId& id) override { Add("pin deleted " + Text(id)); }
    void OnRemoteFsEntryCreated(const FileId& id) override { Add("pin remote-created " + Text(id)); }
    void OnRemoteFsEntryMoved(const FileId& id) override { Add("pin remote-moved " + Text(id)); }
    void OnFsEntryInvalidated(const FileId& id) override { Add("pin invalidated " + Text(id)); }
    void StartAllPreloaders() override { Add("pin start-all"); }
    void OnMount() override { Add("pin mount"); }
    void OnUnmount() override { Add("pin unmount"); }
    void OnCacheEnabled() override { Add("pin cache-on"); }
    void OnCacheDisabled() override { Add("pin cache-off"); }

    std::set<FileId> pinned;
    std::vector<PinnedEntryInfo> roots;
    bool syncInProgress = false;
    int accessChanges = 0;
    // Hears each event on the caller's thread (the actor's, for the actor's calls) before it is logged; set
    // between requests.
    std::function<void(const std::string& event)> observe;

private:
    void Add(std::string event)
    {
        if (observe)
            observe(event);
        if (m_log)
            m_log->Add(std::move(event));
    }
    EventLog* m_log;
};

class RecordingPreHydration : public PreHydrationManagerBase
{
public:
    explicit RecordingPreHydration(EventLog* log) : m_log(log) {}
    void Init(std::weak_ptr<ActorRefBase>) override {}
    void PreHydrate(const FileId& id) override
    {
        roots.push_back(id);
        m_log->Add("prehydrate " + Text(id));
    }
    std::vector<PreHydrationEntryInfo> GetPreHydrationRoots(const PathResolver& resolve) override
    {
        std::vector<PreHydrationEntryInfo> result;
        for (const FileId& id : roots)
        {
            PreHydrationEntryInfo info;
            info.id = id;
            info.path = resolve(id).string();
            result.push_back(info);
        }
        return result;
    }
    std::vector<FileId> roots;

private:
    EventLog* m_log;
};

class RecordingNotifications : public FileSystemNotificationsBase
{
public:
    explicit RecordingNotifications(EventLog* log) : m_log(log) {}
    void OnMetadataChanged(std::unique_ptr<FsNotification> notification) override
    {
        if (observe)
            observe("notify " + std::to_string(static_cast<int>(notification->type)));
        if (failNext)
        {
            failNext = false;
            throw std::runtime_error("host fan-out failed");
        }
        if (!m_enabled)
            return;
        std::string text = "notify " + std::to_string(static_cast<int>(notification->type));
        if (const auto* node = dynamic_cast<const INodeNotification*>(notification.get()))
            text += " " + Text(node->id);
        else if (const auto* link = dynamic_cast<const LinkNotification*>(notification.get()))
            text += " " + Text(link->link.ToFileId());
        m_log->Add(text);
    }
    // The next change throws instead of being queued.
    bool failNext = false;
    // Hears each change on the caller's thread (the actor's) before anything else; set between requests.
    std::function<void(const std::string& event)> observe;
    void ProcessFileNotification(std::unique_ptr<FsNotification> notification) override
    {
        m_log->Add("process " + std::to_string(static_cast<int>(notification->type)));
    }
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    bool IsEnabled() const override { return m_enabled; }
    void Stop() override
    {
        m_enabled = false;
        m_log->Add("notifications stop");
    }
    FsNotificationsPerf GetPerformance() const override { return {}; }

private:
    EventLog* m_log;
    bool m_enabled = false;
};

class CountingTracker : public UserActivityTrackerBase
{
public:
    void Track() override { ++tracked; }
    int tracked = 0;
};

class FakeLocking : public FileLockingAdapterBase
{
public:
    struct Range
    {
        uint64_t handle = 0;
        uint64_t offset = 0;
        uint64_t length = 0;
        bool exclusive = false;
    };

    class Guard : public FileLockGuard
    {
    public:
        Guard(bool granted, EventLog* log, std::string name, bool failsUnlock = false)
            : m_granted(granted), m_failsUnlock(failsUnlock), m_log(log), m_name(std::move(name))
        {
        }
        bool IsSuccess() const override { return m_granted; }
        void Unlock() override
        {
            if (!m_granted)
                return;
            m_log->Add("lock unlock " + m_name);
            if (m_failsUnlock)
                throw std::runtime_error("injected unlock failure");
        }

    private:
        bool m_granted;
        bool m_failsUnlock;
        EventLog* m_log;
        std::string m_name;
    };

    explicit FakeLocking(EventLog* log) : m_log(log) {}

    void Initialize(std::weak_ptr<ActorRefBase>) override { m_log->Add("lock init"); }
    void AwaitCheckpoint() override { m_log->Add("lock checkpoint"); }
    bool LockByteRange(const LockFileParams& params, const FileId&) override
    {
        const bool exclusive = params.lockType == KeyRangeLocking::LockType::Exclusive;
        for (const Range& held : ranges[params.handle.fileId])
        {
            if (held.handle == params.handle.handle)
                continue;
            const bool overlap =
                params.offset < held.offset + held.length && held.offset < params.offset + params.length;
            if (overlap && (exclusive || held.exclusive))
                return false;
        }
        ranges[params.handle.fileId].push_back(Range{params.handle.handle, params.offset, params.length, exclusive});
        return true;
    }
    void UnlockByteRange(const UnlockFileParams& params, const FileId&) override
    {
        auto& list = ranges[params.handle.fileId];
        for (auto it = list.begin(); it != list.end();)
        {
            const bool match =
                it->handle == params.handle.handle &&
                (!params.range || (it->offset == params.range->offset && it->length == params.range->length));
            it = match ? list.erase(it) : it + 1;
        }
    }
    std::unique_ptr<FileLockGuard> LockFolder(const FileId& folder) override
    {
        m_log->Add("lock folder " + Text(folder));
        return std::make_unique<Guard>(!refuseFolderLocks, m_log, "folder " + Text(folder),
                                       failUnlock.count(folder) != 0);
    }
    std::unique_ptr<FileLockGuard> CanBeDeleted(const FileId& id, const FileId&) override
    {
        m_log->Add("lock can-delete " + Text(id));
        return std::make_unique<Guard>(refuseDelete.count(id) == 0, m_log, "delete " + Text(id),
                                       failUnlock.count(id) != 0);
    }
    void ClearLocks(const FileHandle& handle, const FileId&) override
    {
        UnlockByteRange(UnlockFileParams{handle, std::nullopt}, FileId());
        m_log->Add("lock clear " + Text(handle.fileId));
    }
    bool LockFile(const FileHandle& handle, KeyRangeLocking::LockType, const FileId&, const PrelockListGen::Func&,
                  FileLocking::Hint) override
    {
        m_log->Add("lock file " + Text(handle.fileId));
        return !refuseFileLocks;
    }
    bool LockFileExclPerNode(const FileHandle& handle, const FileId&) override
    {
        m_log->Add("lock file-per-node " + Text(handle.fileId));
        return !refuseFileLocks;
    }

    std::map<FileId, std::vector<Range>> ranges;
    std::set<FileId> refuseDelete;
    // The delete consents and folder locks whose release throws (after journalling it).
    std::set<FileId> failUnlock;
    bool refuseFolderLocks = false;
    bool refuseFileLocks = false;

private:
    EventLog* m_log;
};

class FakeLockAudit : public FileLockingAuditBase
{
public:
    FileLockingAuditResult AuditFileLocks(const ListLocksPolicy&) override { return result; }
    FileLockingAuditResult result;
};

class FakeExternalCreator : public ExternalFilesCreatorBase
{
public:
    explicit FakeExternalCreator(EventLog* log) : m_log(log) {}
    void ValidateAdminAccess() const override
    {
        if (!admin)
            VELOR_THROW(WrongCredentialsException("Admin access required. The logged in user must be a volmark "
                                                  "admin to manage external files."));
    }
    std::pair<ObjectLayout::SingleObjectPointer, uint64_t>
    CreateSingleObjectPointer(const std::string& objectId, const std::string& dataStore,
                              const std::optional<SingleObjectFileMetadata>& metadata) override
    {
        ValidateAdminAccess();
        ObjectLayout::SingleObjectPointer pointer;
        pointer.name = dataStore + "/" + objectId;
        pointer.checksum = metadata ? metadata->checksum : "head";
        return {pointer, metadata ? metadata->size : 7};
    }
    uint64_t FetchHttpFileSize(const std::string& url) override
    {
        ValidateAdminAccess();
        m_log->Add("http head " + url);
        auto it = sizes.find(url);
        if (it == sizes.end())
            VELOR_THROW(HttpLinkFileUnavailableException("The HTTP file is unavailable."));
        return it->second;
    }
    ExternalFileInfo GetExternalFileInfo(const ObjectLayout::SingleObjectPointer& pointer) const override
    {
        ValidateAdminAccess();
        const auto slash = pointer.name.find('/');
        ExternalFileInfo info;
        info.objectId = pointer.name.substr(slash + 1);
        info.dataStoreName = pointer.name.substr(0, slash);
        return info;
    }

    bool admin = true;
    std::map<std::string, uint64_t> sizes;

private:
    EventLog* m_log;
};

// The external-file helper's checks and records, over the real codecs: the base pointer lives in its own
// record from V11 on and in the metadata value below.
class FakeExternalHelper : public ExternalFileSystemHelperBase
{
public:
    FakeExternalHelper(VolmarkVersion version, FileLayoutManagerBase* layout, TupleKeyStore* store,
                       FileSystemHelper* helper)
        : m_version(version), m_layout(layout), m_store(store), m_helper(helper),
          m_nodeKv(NodeKvHelper::CreateHelper(version)),
          m_layoutKv(ObjectLayout::LayoutKvHelperBase::CreateHelper(version))
    {
    }

    void ValidateCreateRequest(Config::OptionalBoolean enabled, const boost::filesystem::path& path) const override
    {
        ExternalFilesUtils::ValidateExternalFilesSupported(m_version);
        ExternalFilesUtils::ValidateExternalFilesEnabled(enabled);
        m_helper->ExternalFilesLimitReachedCheck();
        m_helper->CheckCompatibleFilename(path);
        m_helper->CheckParentPathPermissions(path, Permissions{Permission::Write});
    }
    FileMetadata CreateExternalFileMetadata(uint64_t size) const override
    {
        FileMetadata metadata;
        metadata.size = size;
        metadata.creationTime = 1;
        metadata.updateTime = 1;
        return metadata;
    }
    void RegisterPresignedUrlExpiration(const FileId& file) override
    {
        if (failPresigned)
            VELOR_THROW(InvalidStateException("presigned registration failed"));
        presigned.push_back(file);
    }
    ObjectLayout::SingleObjectPointer GetSingleObjectPointer(const FileId& file) override
    {
        const ObjectLayout::BasePointer pointer = Read(file);
        if (!std::holds_alternative<ObjectLayout::SingleObjectPointer>(pointer))
            VELOR_THROW(FileSystemException("File is not a single-object external file"));
        return std::get<ObjectLayout::SingleObjectPointer>(pointer);
    }
    void VerifyIsHttpFile(const FileId& file) override
    {
        if (!std::holds_alternative<ObjectLayout::HttpPointer>(Read(file)))
            VELOR_THROW(FileSystemException("File is not an HTTP link file"));
    }
    void UpdateHttpFileLayout(const FileId& file, const std::string& encryptedUrl, uint64_t size) override
    {
        const Tuple metaKey = NodeKvHelper::MetaBase::MakeGlobalMetaKey(file);
        auto it = m_store->GetIterator(KeyRangeQuery::MakeSingleton(metaKey));
        if (!it->IsValid())
            VELOR_THROW(InvalidKeyException("Invalid key."));
        Tuple value(it->GetValue());
        const FileMetadata metadata = m_nodeKv->Meta().ParseMetaValue(value);
        if (metadata.size != size)
            VELOR_THROW(HttpLinkFileSizeMismatchException(
                "The new URL content size (" + std::to_string(size) + " bytes) does not match the file size (" +
                std::to_string(metadata.size) + " bytes). The URL must point to the same content."));
        ObjectLayout::HttpPointer pointer;
        pointer.encryptedUrl = encryptedUrl;
        auto batch = m_store->CreateWriteBatch();
        const Tuple pointerKey = m_nodeKv->BasePointer().MakeKey(file);
        if (!pointerKey.IsEmpty())
            batch->Put(pointerKey, m_nodeKv->BasePointer().MakeValue(pointer));
        else
        {
            Tuple rewritten = m_layoutKv->MakeExternalMetadataValue(
                pointer, ExternalFileMetadata{static_cast<uint8_t>(2), metadata.size});
            m_nodeKv->Meta().SetMetaValue(&rewritten, metadata);
            batch->Put(metaKey, rewritten);
        }
        m_store->Commit(batch);
    }

    // The file's base pointer as stored.
    ObjectLayout::BasePointer Read(const FileId& file)
    {
        const Tuple pointerKey = m_nodeKv->BasePointer().MakeKey(file);
        if (pointerKey.IsEmpty())
            return m_layout->ReadLayoutInfo(file, 0xFFFFFFFF).basePointer;
        auto it = m_store->GetIterator(KeyRangeQuery::MakeSingleton(pointerKey));
        if (!it->IsValid())
            return ObjectLayout::NoBasePointer{};
        return m_nodeKv->BasePointer().ParseValue(it->GetValue());
    }

    std::vector<FileId> presigned;
    bool failPresigned = false;

private:
    VolmarkVersion m_version;
    FileLayoutManagerBase* m_layout;
    TupleKeyStore* m_store;
    FileSystemHelper* m_helper;
    std::unique_ptr<NodeKvHelper> m_nodeKv;
    std::unique_ptr<ObjectLayout::LayoutKvHelperBase> m_layoutKv;
};

class FakeDirectLinks : public DirectLinkGeneratorBase
{
public:
    std::string Create(const std::string& base, const boost::filesystem::path& path, int32_t version) const override
    {
        return base + "/l/" + std::to_string(version) + "/" + path.generic_string();
    }
};

class FakeEntryFinder : public FsEntryFinderBase
{
public:
    FakeEntryFinder(FileSystemComponentFactory::LookupById byId, FileSystemComponentFactory::LookupByPath byPath)
        : m_byId(std::move(byId)), m_byPath(std::move(byPath))
    {
    }
    FsEntry Find(const GetEntryHintParams& params) override
    {
        try
        {
            return m_byId(params.entryId);
        }
        catch (const InvalidPathException&)
        {
            return m_byPath(params.nameHint);
        }
    }

private:
    FileSystemComponentFactory::LookupById m_byId;
    FileSystemComponentFactory::LookupByPath m_byPath;
};

// Hands out the fakes above and keeps a pointer to each (the actor owns them, and they live as long as it).
class TestComponents : public FileSystemComponentFactory
{
public:
    explicit TestComponents(EventLog* log) : m_log(log) {}

    std::unique_ptr<FileLockingAdapterBase> CreateLockingAdapter(const std::shared_ptr<ActorRefBase>&,
                                                                 VolmarkVersion) override
    {
        auto made = std::make_unique<FakeLocking>(m_log);
        locking = made.get();
        return made;
    }
    std::unique_ptr<FileLockingAuditBase> CreateLockAudit(FileLockingAdapterBase*, const std::shared_ptr<ActorRefBase>&,
                                                          PathManagerBase*) override
    {
        auto made = std::make_unique<FakeLockAudit>();
        audit = made.get();
        return made;
    }
    std::unique_ptr<PinningManagerBase> CreatePinningManager(const PinningParams&) override
    {
        auto made = std::make_unique<RecordingPinning>(m_log);
        pinning = made.get();
        return made;
    }
    std::unique_ptr<PreHydrationManagerBase> CreatePreHydrationManager() override
    {
        auto made = std::make_unique<RecordingPreHydration>(m_log);
        preHydration = made.get();
        return made;
    }
    std::unique_ptr<FileSystemNotificationsBase> CreateNotifications(FileSystemActor*, HostOS*) override
    {
        auto made = std::make_unique<RecordingNotifications>(m_log);
        notifications = made.get();
        return made;
    }
    std::unique_ptr<UserActivityTrackerBase> CreateActivityTracker(const UserActivityContext&) override
    {
        auto made = std::make_unique<CountingTracker>();
        tracker = made.get();
        return made;
    }
    std::unique_ptr<ExternalFilesCreatorBase> CreateExternalFilesCreator(const ExternalFilesParams&) override
    {
        auto made = std::make_unique<FakeExternalCreator>(m_log);
        creator = made.get();
        return made;
    }
    std::unique_ptr<ExternalFileSystemHelperBase> CreateExternalFileSystemHelper(VolmarkVersion version,
                                                                                 FileLayoutManagerBase* layout,
                                                                                 TupleKeyStore* store,
                                                                                 FileSystemHelper* helper) override
    {
        auto made = std::make_unique<FakeExternalHelper>(version, layout, store, helper);
        external = made.get();
        return made;
    }
    std::unique_ptr<DirectLinkGeneratorBase>
    CreateDirectLinkGenerator(const SecureString&, const Auth::LoginEnvironmentData&, PathManagerBase*) override
    {
        return std::make_unique<FakeDirectLinks>();
    }
    std::unique_ptr<FsEntryFinderBase> CreateFsEntryFinder(const SecureString&, LookupById byId, LookupByPath byPath,
                                                           PathManagerBase*) override
    {
        return std::make_unique<FakeEntryFinder>(std::move(byId), std::move(byPath));
    }

    FakeLocking* locking = nullptr;
    FakeLockAudit* audit = nullptr;
    RecordingPinning* pinning = nullptr;
    RecordingPreHydration* preHydration = nullptr;
    RecordingNotifications* notifications = nullptr;
    CountingTracker* tracker = nullptr;
    FakeExternalCreator* creator = nullptr;
    FakeExternalHelper* external = nullptr;

private:
    EventLog* m_log;
};
} // namespace ClientTest
