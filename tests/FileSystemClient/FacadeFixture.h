#pragma once
// The file system facade over doubles of its peers: a recording file system actor that serves the four
// request interfaces (FileSystem, FileSystemControl, FileSystemExtended, ExternalFiles) on the actor
// runtime, a recording auditor actor (RecordingAuditor.h), and a steady clock that moves only when told.
//
// The file system double records every call (method, arguments as text, priority, thread) and answers as
// the test scripted the method: a value, an exception, a move of the clock while the call runs, a wait on the actor's
// timer, or a latch that holds the call (suspended on the actor, so the actor keeps taking messages) until the test
// releases it. Unscripted methods answer a default value; Read copies `readBytes` into the caller's buffer. Buffer and
// data arguments are recorded as their addresses, so a test can tell that no bytes were copied.
//
//   FacadeFixture f;                                 // runtime, both doubles, a facade (time-out 0: off)
//   f.recorder->Answer("GetEntry", entry);
//   f.facade->GetEntry("a", 0);
//   EXPECT_EQ(f.recorder->CallsOf("GetEntry")[0].args, (Args{"a", "0"}));

#include <any>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Actors/ActorSystem.h"
#include "Actors/CallableActor.h"
#include "Actors/ExternCall.h"
#include "Actors/NotificationEvent.h"
#include "Audit/AuditorBase.h"
#include "FileSystem/Client/ExternalFiles.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemAspects.h"
#include "FileSystem/Client/FileSystemControl.h"
#include "FileSystem/Client/FileSystemExtended.h"
#include "FileSystemClient/RecordingAuditor.h"

using Args = std::vector<std::string>;

// A steady clock for the facade's time-out watch and counters; any thread may read or move it.
class ManualSteadyClock
{
public:
    void Advance(int64_t ms) { m_nowMs.fetch_add(ms, std::memory_order_acq_rel); }
    OpTimeoutManager::Clock Get()
    {
        return [this] { return OpTimeoutManager::TimePoint(std::chrono::milliseconds(m_nowMs.load())); };
    }

private:
    std::atomic<int64_t> m_nowMs{1'000'000};
};

struct CallRecord
{
    std::string method;
    Args args;
    MessagePriority priority;
    std::thread::id thread;
};

struct CallScript
{
    std::any value;           // of the method's result type; empty: a default value
    std::exception_ptr error; // thrown instead of answering
    bool latched = false;     // held until RecorderControl::Release
    int64_t advanceMs = 0;    // the clock moves by this much during the call
    int64_t realDelayMs = 0;  // the call waits this long on the actor's own timer
};

// What the test and the file system double share.
class FacadeRecorder
{
public:
    explicit FacadeRecorder(ManualSteadyClock* clock_) : clock(clock_) {}

    void Script(const std::string& method, CallScript script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scripts[method] = std::move(script);
    }
    template <class R> void Answer(const std::string& method, R value)
    {
        Script(method, CallScript{std::any(std::move(value)), nullptr, false, 0});
    }
    template <class E> void Fail(const std::string& method, const E& error)
    {
        Script(method, CallScript{{}, std::make_exception_ptr(MakeExceptionWrapper(error, "f", "double", 1))});
    }

    // Records the call and hands back its script.
    CallScript Enter(const char* method, Args args, MessagePriority priority)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({method, std::move(args), priority, std::this_thread::get_id()});
        m_arrived.notify_all();
        auto script = m_scripts.find(method);
        return script == m_scripts.end() ? CallScript{} : script->second;
    }

    std::vector<CallRecord> Calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::vector<CallRecord> CallsOf(const std::string& method) const
    {
        std::vector<CallRecord> of;
        for (const CallRecord& call : Calls())
            if (call.method == method)
                of.push_back(call);
        return of;
    }
    // The methods called, in order.
    std::vector<std::string> Methods() const
    {
        std::vector<std::string> methods;
        for (const CallRecord& call : Calls())
            methods.push_back(call.method);
        return methods;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
        m_scripts.clear();
    }
    // Returns once `count` calls of `method` have arrived.
    void WaitForCalls(const std::string& method, size_t count) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived.wait(lock,
                       [&]
                       {
                           return static_cast<size_t>(std::count_if(m_calls.begin(), m_calls.end(),
                                                                    [&](const CallRecord& c)
                                                                    { return c.method == method; })) >= count;
                       });
    }

    ManualSteadyClock* const clock;
    std::string readBytes;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<CallRecord> m_calls;
    std::map<std::string, CallScript> m_scripts;
};

// Texts of recorded arguments.
namespace FacadeText
{
inline std::string Text(const boost::filesystem::path& p)
{
    return p.string();
}
inline std::string Text(const std::string& s)
{
    return s;
}
inline std::string Text(bool b)
{
    return b ? "true" : "false";
}
template <class N, class = std::enable_if_t<std::is_integral_v<N>>> std::string Text(N n)
{
    return std::to_string(static_cast<int64_t>(n));
}
inline std::string Text(const FileId& id)
{
    return ToString(id);
}
inline std::string Text(const LinkId& id)
{
    return "link " + ToString(id.ToFileId());
}
inline std::string Text(const FileContext& c)
{
    return ToString(c.fileId) + "@" + std::to_string(c.snapshotId);
}
inline std::string Text(const FileHandle& h)
{
    return ToString(h.fileId) + "#" + std::to_string(h.handle);
}
inline std::string Text(const void* address)
{
    std::ostringstream out;
    out << address;
    return out.str();
}
template <class T> std::string Text(const std::optional<T>& v)
{
    return v ? Text(*v) : "none";
}
inline std::string Text(const std::vector<boost::filesystem::path>& paths)
{
    std::string text;
    for (const auto& p : paths)
        text += (text.empty() ? "" : ",") + p.string();
    return text;
}
inline std::string Text(const VecFileIds& ids)
{
    std::ostringstream out;
    out << ids;
    return out.str();
}
} // namespace FacadeText

// Releases every call the file system double holds, and every later latched call.
class RecorderControl
{
public:
    virtual ~RecorderControl() = default;
    virtual void Release() = 0;
};

class RecordingFileSystemActor
    : public CallableActor<FileSystem, FileSystemControl, FileSystemExtended, ExternalFiles, RecorderControl>
{
public:
    using path = boost::filesystem::path;
    explicit RecordingFileSystemActor(std::shared_ptr<FacadeRecorder> recorder) : m_recorder(std::move(recorder)) {}

    void Release() override { m_latch.Signal(); }

    // FileSystem
    FsEntry GetEntry(const path& p, GetFlags::Type flags) override
    {
        return Answer<FsEntry>("GetEntry", {T(p), T(flags)});
    }
    FsEntry GetEntryById(const FileContext& c) override { return Answer<FsEntry>("GetEntryById", {T(c)}); }
    FileHandle Create(const path& p, const LockingOptions& o) override
    {
        return Answer<FileHandle>("Create", {T(p), T(uint8_t(o.lockType)), T(o.processPath)});
    }
    FileHandle Open(const path& p, DesiredAccess::Type access, const LockingOptions& o, bool create) override
    {
        return Answer<FileHandle>("Open", {T(p), T(access), T(uint8_t(o.lockType)), T(create)});
    }
    size_t Read(const FileContext& c, BasicMutableBuffer* destination, uint64_t offset) override
    {
        const CallScript script = Begin("Read", {T(c), T(static_cast<const void*>(destination)), T(offset)});
        if (script.value.has_value())
            return std::any_cast<size_t>(script.value);
        const size_t count = std::min(destination->Size(), m_recorder->readBytes.size());
        std::copy_n(m_recorder->readBytes.data(), count, destination->MutableData());
        return count;
    }
    void Write(const FileContext& c, MemRange data, uint64_t offset) override
    {
        Answer<void>("Write", {T(c), T(static_cast<const void*>(data.Data())), T(data.Size()), T(offset)});
    }
    void Close(const FileHandle& h) override { Answer<void>("Close", {T(h)}); }
    FileHandle CreateLink(const path& target, const path& link) override
    {
        return Answer<FileHandle>("CreateLink", {T(target), T(link)});
    }
    path ReadLink(const path& p) override { return Answer<path>("ReadLink", {T(p)}); }
    FileHandle CreateHardLink(const path& existing, const path& link) override
    {
        return Answer<FileHandle>("CreateHardLink", {T(existing), T(link)});
    }
    void SetEndOfFile(const path& p, uint64_t size) override { Answer<void>("SetEndOfFile", {T(p), T(size)}); }
    void SetEndOfFileById(const FileContext& c, uint64_t size) override
    {
        Answer<void>("SetEndOfFileById", {T(c), T(size)});
    }
    DeleteOutcome Delete(const path& p) override { return Answer<DeleteOutcome>("Delete", {T(p)}); }
    void ValidateDelete(const path& p, const FileId& id) override { Answer<void>("ValidateDelete", {T(p), T(id)}); }
    MoveOutcome Move(const path& from, const path& to, bool replace) override
    {
        return Answer<MoveOutcome>("Move", {T(from), T(to), T(replace)});
    }
    FileHandle CreateDir(const path& p) override { return Answer<FileHandle>("CreateDir", {T(p)}); }
    DeleteOutcome DeleteDir(const path& p) override { return Answer<DeleteOutcome>("DeleteDir", {T(p)}); }
    std::vector<FsEntry> ReadDir(const path& p) override { return Answer<std::vector<FsEntry>>("ReadDir", {T(p)}); }
    ReadDirResult ReadDirPartial(const path& p, Tuple continuation, uint64_t count) override
    {
        return Answer<ReadDirResult>("ReadDirPartial", {T(p), continuation.ToString(), T(count)});
    }
    bool IsDirEmpty(const path& p) override { return Answer<bool>("IsDirEmpty", {T(p)}); }
    bool FileExists(const path& p) override { return Answer<bool>("FileExists", {T(p)}); }
    bool DirExists(const path& p) override { return Answer<bool>("DirExists", {T(p)}); }
    ListAttrResult ListAttributes(const path& p) override { return Answer<ListAttrResult>("ListAttributes", {T(p)}); }
    ListAttrResult ListAttributesById(const FileContext& c) override
    {
        return Answer<ListAttrResult>("ListAttributesById", {T(c)});
    }
    GetAttrOutcome GetAttribute(const path& p, const GetAttrParams& params, MutableBuffer* destination) override
    {
        return Answer<GetAttrOutcome>("GetAttribute", {T(p), T(params.name), T(static_cast<const void*>(destination))});
    }
    SetAttrResult SetAttribute(const path& p, const SetAttrParams& params, MemRange value) override
    {
        return Answer<SetAttrResult>("SetAttribute", {T(p), T(params.name), T(static_cast<const void*>(value.Data()))});
    }
    void ValidateRemoveAttribute(const path& p) override { Answer<void>("ValidateRemoveAttribute", {T(p)}); }
    RemoveAttrOutcome RemoveAttribute(const path& p, const std::string& name) override
    {
        return Answer<RemoveAttrOutcome>("RemoveAttribute", {T(p), T(name)});
    }
    FsSize GetSize() override { return Answer<FsSize>("GetSize", {}); }
    FsLimits GetLimits() override { return Answer<FsLimits>("GetLimits", {}); }
    FileSystemParams GetParams() override { return Answer<FileSystemParams>("GetParams", {}); }
    FsStats GetStatistics() override { return Answer<FsStats>("GetStatistics", {}); }
    void FlushAll() override { Answer<void>("FlushAll", {}); }
    void Flush(const FileHandle& h) override { Answer<void>("Flush", {T(h)}); }
    PinningOutcome Pin(const path& p) override { return Answer<PinningOutcome>("Pin", {T(p)}); }
    PinningOutcome Unpin(const path& p) override { return Answer<PinningOutcome>("Unpin", {T(p)}); }
    bool IsPinned(const path& p) override { return Answer<bool>("IsPinned", {T(p)}); }
    std::vector<FileId> GetPinnedRootIds() override { return Answer<std::vector<FileId>>("GetPinnedRootIds", {}); }
    PreHydrationOutcome PreHydrate(const path& p) override { return Answer<PreHydrationOutcome>("PreHydrate", {T(p)}); }
    void SyncAll() override { Answer<void>("SyncAll", {}); }
    void Sync(const VecFileIds& ids) override { Answer<void>("Sync", {T(ids)}); }
    void SyncFolder(const FileId& folder, SyncDirection direction) override
    {
        Answer<void>("SyncFolder", {T(folder), T(uint8_t(direction))});
    }
    bool LockByteRange(const LockFileParams& params) override
    {
        return Answer<bool>("LockByteRange", {T(params.handle), T(params.offset), T(params.length)});
    }
    void UnlockByteRange(const UnlockFileParams& params) override
    {
        Answer<void>("UnlockByteRange", {T(params.handle), params.range ? T(params.range->offset) : "all"});
    }
    void SetUpdateTime(const path& p, uint64_t time) override { Answer<void>("SetUpdateTime", {T(p), T(time)}); }
    void SetUpdateTimeById(const FileContext& c, uint64_t time) override
    {
        Answer<void>("SetUpdateTimeById", {T(c), T(time)});
    }
    void SetUnixOwner(const path& p, const UnixPermissions::Owner& owner) override
    {
        Answer<void>("SetUnixOwner", {T(p), T(owner.uid), T(owner.gid)});
    }
    void SetUnixMode(const path& p, uint32_t mode) override { Answer<void>("SetUnixMode", {T(p), T(mode)}); }
    void SetUnixModeById(const LinkId& link, const INodeId& node, uint32_t mode) override
    {
        Answer<void>("SetUnixModeById", {T(link), T(node), T(mode)});
    }
    void SuspendSync() override { Answer<void>("SuspendSync", {}); }
    void ResumeSync() override { Answer<void>("ResumeSync", {}); }
    FileSystemPerformance GetPerformance() override { return Answer<FileSystemPerformance>("GetPerformance", {}); }

    // FileSystemControl
    ShareAccess::Access GetAccessData(const FileId& id) const override
    {
        return Answer<ShareAccess::Access>("GetAccessData", {T(id)});
    }
    void ShareGranted(const FileId&, const boost::uuids::uuid&) override { Answer<void>("ShareGranted", {}); }
    void ShareRevoked(const FileId&, const boost::uuids::uuid&, bool) override { Answer<void>("ShareRevoked", {}); }
    void OnCacheEnabled(bool) override { Answer<void>("OnCacheEnabled", {}); }
    MountOptions GetMountOptions() const override { return Answer<MountOptions>("GetMountOptions", {}); }
    void BeforeMount(const std::string&) override { Answer<void>("BeforeMount", {}); }
    void AfterMount(const MountOptions&) override { Answer<void>("AfterMount", {}); }
    void AfterUnmount(const std::optional<MountError>&) override { Answer<void>("AfterUnmount", {}); }
    void OnObjectStoreConnectionChanged(bool) override { Answer<void>("OnObjectStoreConnectionChanged", {}); }
    bool IsObjectStoreAccessible() const override { return Answer<bool>("IsObjectStoreAccessible", {}); }
    bool IsVirtualRoot() const override { return Answer<bool>("IsVirtualRoot", {}); }
    void PurgeSubtree(const boost::filesystem::path&) override { Answer<void>("PurgeSubtree", {}); }
    void PurgeSubtreeById(const FileId&, const FileId&) override { Answer<void>("PurgeSubtreeById", {}); }
    void RegisterRootPointObserver(RootPointChangedEvent::Handler) override
    {
        Answer<void>("RegisterRootPointObserver", {});
    }
    void DeregisterRootPointObserver(RootPointChangedEvent::Handler) override
    {
        Answer<void>("DeregisterRootPointObserver", {});
    }
    void InitPinningManager(ActorRefWeak) override { Answer<void>("InitPinningManager", {}); }
    void InitPreHydrationManager(ActorRefWeak) override { Answer<void>("InitPreHydrationManager", {}); }

    // FileSystemExtended
    path GetEntryPath(const FileId& id, uint32_t snapshot) override
    {
        return Answer<path>("GetEntryPath", {T(id), T(snapshot)});
    }
    bool IsInSubtree(const FileId& root, const FileId& entry) override
    {
        return Answer<bool>("IsInSubtree", {T(root), T(entry)});
    }
    FsEntry GetEntryByIdOptionallyDecrypted(const FileContext& c) override
    {
        return Answer<FsEntry>("GetEntryByIdOptionallyDecrypted", {T(c)});
    }
    FsEntry GetEntryWithParentIdHint(const GetEntryHintParams& params) override
    {
        return Answer<FsEntry>("GetEntryWithParentIdHint",
                               {T(params.parentId), T(params.entryId), T(params.nameHint), T(params.nameEncrypted)});
    }
    std::vector<FsEntryState> GetEntriesState(const std::vector<path>& paths) override
    {
        return Answer<std::vector<FsEntryState>>("GetEntriesState", {T(paths)});
    }
    std::vector<PinnedEntryInfo> GetPinnedRootsInfo() override
    {
        return Answer<std::vector<PinnedEntryInfo>>("GetPinnedRootsInfo", {});
    }
    std::vector<PreHydrationEntryInfo> GetPreHydrationRoots() override
    {
        return Answer<std::vector<PreHydrationEntryInfo>>("GetPreHydrationRoots", {});
    }
    FsEntryState::RemoteData GetRemoteUploadState(const path& p) override
    {
        return Answer<FsEntryState::RemoteData>("GetRemoteUploadState", {T(p)});
    }
    std::string GetDirectLink(const path& p, int32_t version) override
    {
        return Answer<std::string>("GetDirectLink", {T(p), T(version)});
    }
    bool IsExternalFile(const path& p, uint32_t snapshot) override
    {
        return Answer<bool>("IsExternalFile", {T(p), T(snapshot)});
    }
    std::vector<LinkId> GetEntryLinkIds(const INodeId& node) const override
    {
        return Answer<std::vector<LinkId>>("GetEntryLinkIds", {T(node)});
    }

    // ExternalFiles
    FileHandle CreateSingleObjectFile(const path& p, const std::string& store, const std::string& object,
                                      const std::optional<SingleObjectFileMetadata>& metadata) override
    {
        return Answer<FileHandle>("CreateSingleObjectFile", {T(p), store, object, metadata ? "metadata" : "none"});
    }
    ExternalFileInfo GetExternalFileInfoById(const FileId& id) override
    {
        return Answer<ExternalFileInfo>("GetExternalFileInfoById", {T(id)});
    }
    ExternalFileInfo GetExternalFileInfo(const path& p) override
    {
        return Answer<ExternalFileInfo>("GetExternalFileInfo", {T(p)});
    }
    FileHandle CreateHttpFile(const path& p, const std::string& url, std::optional<uint64_t> size) override
    {
        return Answer<FileHandle>("CreateHttpFile", {T(p), url, T(size)});
    }
    void UpdateHttpFileUrl(const path& p, const std::string& url, std::optional<uint64_t> size) override
    {
        Answer<void>("UpdateHttpFileUrl", {T(p), url, T(size)});
    }

private:
    template <class V> static std::string T(const V& value) { return FacadeText::Text(value); }

    CallScript Begin(const char* method, Args args) const
    {
        CallScript script = m_recorder->Enter(method, std::move(args), GetCurrentPriority());
        if (script.latched)
            m_latch.Await();
        if (script.advanceMs)
            m_recorder->clock->Advance(script.advanceMs);
        if (script.realDelayMs)
            AwaitFor(script.realDelayMs);
        if (script.error)
            std::rethrow_exception(script.error);
        return script;
    }
    template <class R> R Answer(const char* method, Args args) const
    {
        const CallScript script = Begin(method, std::move(args));
        if constexpr (!std::is_void_v<R>)
            return script.value.has_value() ? std::any_cast<R>(script.value) : R{};
    }

    std::shared_ptr<FacadeRecorder> m_recorder;
    mutable NotificationEvent m_latch{this, false};
};

struct FacadeFixture
{
    struct Options
    {
        VolmarkVersion version = VolmarkV11;
        bool useNfd = false;
        bool isAdmin = false;
        uint64_t ioTimeoutMs = 0;
        bool auditEvents = true;
    };

    FacadeFixture() : FacadeFixture(Options{}) {}
    explicit FacadeFixture(const Options& options)
        : recorder(std::make_shared<FacadeRecorder>(&clock)), events(std::make_shared<AuditTrail>())
    {
        fileSystem = system.CreateActorOf("FileSystem", [this] { return new RecordingFileSystemActor(recorder); });
        auditor = system.CreateActorOf("Auditor", [this] { return new RecordingAuditorActor(events); });
        MountOptions mount;
        mount.ioTimeoutMs = options.ioTimeoutMs;
        recorder->Answer("GetMountOptions", mount);
        facade = std::make_unique<FileSystemAspects>(
            FileSystemAspectParams{options.version, fileSystem, auditor, DefaultMonotonicClockBuilder, options.isAdmin,
                                   options.useNfd, clock.Get()});
        facade->OnAuditConfigChanged(AuditSettingChanges{options.auditEvents});
        recorder->Clear();
    }
    ~FacadeFixture()
    {
        facade.reset();
        system.Destroy(30);
    }

    // Releases the calls the file system double holds.
    void Release() { ExternCall(MessagePriority::Normal, fileSystem, &RecorderControl::Release); }
    // Every audit event the facade posted from this thread so far, oldest first; forgets them.
    std::vector<std::string> AuditEvents() { return TakeAuditEvents(auditor, *events); }

    ManualSteadyClock clock;
    std::shared_ptr<FacadeRecorder> recorder;
    std::shared_ptr<AuditTrail> events;
    ActorSystem system;
    ActorRef fileSystem;
    ActorRef auditor;
    std::unique_ptr<FileSystemAspects> facade;
};
