#pragma once
// FileSystemAspects: the synchronous file system of one linked volmark, over its file system actor. Every
// caller outside the actor runtime (the SDK, the REST handlers, the host adapters) and every actor that
// holds only these interfaces reaches the actor through it. It adds no file system logic: it prepares
// paths, refuses calls once stopped, keeps callers away from the audit directory, counts, traces and
// watches each call, and posts audit events for the changes it makes. Results and errors pass through
// unchanged, except where an operation says otherwise.
//
// One operation's road:
//
//   profiler scope (ProfileManager::enabled) -> entry trace ("fs" tracer, when enabled and started)
//   -> CheckStateValid -> PreparePath (root point in front, then NFD when the flag is set)
//   -> CheckAuditDirAccess (the operation's AuditRestrictType)
//   -> Execute: time-out registration -> OperationPerfContext -> ExecuteGuardedAndRethrow(call)
//        call: SmartAwait(priority 0, the file system actor, the method, prepared arguments): a resumable
//              actor awaits, any other thread blocks (a thread of the runtime is refused, BlockingCallException)
//   -> post-processing (byte totals, listings filtered, audit event) -> exit trace -> profiler sample
//
// A few operations leave steps out: GetPerformance, GetEntriesState, GetRemoteUploadState, GetEntryPath and
// GetDirectLink call the actor without Execute (not watched, not counted, not logged); the five
// ExternalFiles operations are neither profiled nor traced; the audit and hub-time hooks make no actor call
// and no state check. File data never passes by copy: a read hands the actor the caller's buffer, a write
// the caller's pointer and length.
//
// Every path of the caller's view is checked against the audit directory once prepared: lookups, listings,
// opens to read and status queries as reads (1), creations, external files included, as creations (0), opens
// to write and every change of data, length, times, owner, mode or attributes as changes (3), deletes (9),
// moves (7) and links (8, both paths), pinning (5), pre-hydration (6) and direct links (4). The operations
// by id check nothing but SetUnixModeById, which asks the actor whether the link lies inside.
//
//   op code       0 FILE_EXISTS 1 OPEN 2 CLOSE 3 CREATE 4 READ 5 WRITE 6 DELETE 7 GET_INFO 8 MOVE 9 LOCK
//                 10 LINK 11 HARD_LINK 12 SET_EOF 13 DIR 14 METADATA 15 PERMISSIONS 16 ATTRIBUTES 17 FLUSH
//                 18 PIN 19 PREHYDRATE 20 SYNC 21 OTHER ("<unknown>" above); READ, WRITE, OPEN, CREATE,
//                 DELETE, GET_INFO, MOVE and LOCK count in their own performance group, the rest in "other"
//   time-out      an operation past the I/O time-out (the actor's MountOptions, read once at construction)
//                 is reported with the warning "Operation timeout: opId=<id>, opCode=<name>,
//                 checkPoint=<checkTimeout|exit> elapsedMs=<ms>" and keeps waiting; its "exit" report
//                 counts in totalTimedoutOps
//   audit events  posted to the auditor at priority 0 without waiting, only after the actor call returned
//                 and only while "Audit.FsEvents" is on; stamped by the hub-aligned audit clock under the
//                 audit mutex. A failed post is logged and dropped: it never fails a change already made
//
// Lifecycle: the engine creates the facade once the file system actor and the auditor run, registers its
// observers (audit settings, root point, hub time), keeps the administrator flag current (SetAdmin), sets
// the stopped flag (SetStopped) just before it stops the file system actor, and destroys it afterwards.
// Destruction waits until no call is inside the facade any more (a call then still in progress ends as
// the runtime ends calls to a stopped actor).
//
// Thread-safety: any number of threads. No lock is held across an actor call; the locks (the root point's
// and the performance record's spin locks, the time-out manager's, the audit mutex) are never nested,
// except that the time-out manager runs its "checkTimeout" reports under its own lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Actors/ActorRefBase.h"
#include "Audit/AuditSettingChanges.h"
#include "Audit/Utils/AccessCommon.h"
#include "Common/Logger/Logger.h"
#include "Common/Time/SystemTimeProvider.h"
#include "Common/Time/TimeSync.h"
#include "Common/Unicode/UnicodeNormalizer.h"
#include "Common/Utils/SpinLock.h"
#include "FileSystem/Client/ExternalFiles.h"
#include "FileSystem/Client/FileSystem.h"
#include "FileSystem/Client/FileSystemAudit.h"
#include "FileSystem/Client/FileSystemExtended.h"
#include "FileSystem/Client/OpTimeoutManager.h"

class EventTracer;

struct FileSystemAspectParams
{
    VolmarkVersion version = VolmarkVersionUnknown;
    // Serves FileSystem, FileSystemControl, FileSystemExtended and ExternalFiles.
    ActorRef fileSystem;
    // Serves AuditorBase; without one no audit event is posted.
    ActorRef auditor;
    // Makes the monotonic clock of the audit time provider.
    SystemTimeProvider::ClockBuilder clockBuilder = DefaultMonotonicClockBuilder;
    bool isAdmin = false;
    // Paths go to the actor in Unicode NFD (formats from V7 on, or "FileSystem.ForcePathsNfdForm").
    bool useNfd = false;
    // The steady clock of the time-out watch and of the operation counters; std::chrono::steady_clock
    // when empty (tests inject one).
    OpTimeoutManager::Clock steadyClock;
};

class FileSystemAspects : public FileSystem,
                          public FileSystemExtended,
                          public FileSystemAudit,
                          public ExternalFiles,
                          public TimeSync
{
public:
    using path = boost::filesystem::path;

    enum OpCode : uint32_t
    {
        FILE_EXISTS = 0,
        OPEN = 1,
        CLOSE = 2,
        CREATE = 3,
        READ = 4,
        WRITE = 5,
        DELETE = 6,
        GET_INFO = 7,
        MOVE = 8,
        LOCK = 9,
        LINK = 10,
        HARD_LINK = 11,
        SET_EOF = 12,
        DIR = 13,
        METADATA = 14,
        PERMISSIONS = 15,
        ATTRIBUTES = 16,
        FLUSH = 17,
        PIN = 18,
        PREHYDRATE = 19,
        SYNC = 20,
        OTHER = 21,
    };

    // "FILE_EXISTS" ... "OTHER"; "<unknown>" for any other value.
    static const char* OpCodeName(OpCode op);
    static FileSystemPerformance::Group GroupOf(OpCode op);

    // The accounting of one operation inside Execute: opening counts it as outstanding (in its group and in
    // all operations); closing counts it as completed with its elapsed microseconds, or as failed when it
    // ends by an exception, and puts the elapsed milliseconds into the latency bands (the operations' band,
    // and the reads', writes' or get-infos' one for READ, WRITE and GET_INFO). Both under the lock.
    class OperationPerfContext
    {
    public:
        OperationPerfContext(SpinLock* lock, FileSystemPerformance* performance, OpCode op,
                             OpTimeoutManager::TimePoint start, const OpTimeoutManager* clock);
        ~OperationPerfContext();
        OperationPerfContext(const OperationPerfContext&) = delete;
        OperationPerfContext& operator=(const OperationPerfContext&) = delete;

    private:
        SpinLock* m_lock;
        FileSystemPerformance* m_performance;
        OpCode m_op;
        OpTimeoutManager::TimePoint m_start;
        const OpTimeoutManager* m_clock;
        int m_uncaughtAtStart;
    };

    // Asks the file system actor for its mount options (blocking, or awaiting inside a resumable actor);
    // the actor's failure reaches the caller.
    explicit FileSystemAspects(const FileSystemAspectParams& params);
    ~FileSystemAspects() override;
    FileSystemAspects(const FileSystemAspects&) = delete;
    FileSystemAspects& operator=(const FileSystemAspects&) = delete;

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
    // Refuses a link that is not one of the file's links (GetEntryLinkIds) with InvalidPathException "The
    // path is invalid.", so that a writable link cannot change the mode of another file.
    void SetUnixModeById(const LinkId& link, const INodeId& node, uint32_t mode) override;
    void SuspendSync() override;
    void ResumeSync() override;
    // The facade's own record, with the actor's notification and path resolver parts copied in; a copy
    // taken under the performance lock.
    FileSystemPerformance GetPerformance() override;

    // FileSystemAudit: no state check, no actor call.
    void LogAuditEventOnClose(const FileHandle& handle) override;
    void LogAuditEvent(AuditOperation::Type type, const FileId& id, const path& p,
                       const std::optional<path>& target) override;

    // TimeSync: aligns the audit clock with the hub (under the audit mutex).
    void OnTimeSync(const HubTimeInfo& info) override;

    // FileSystemExtended
    // The entry's path as the caller sees it: the root point taken off (InvalidArgumentException "Invalid
    // argument" for an entry outside it).
    path GetEntryPath(const FileId& id, uint32_t snapshot) override;
    bool IsInSubtree(const FileId& subtreeRoot, const FileId& entry) override;
    FsEntry GetEntryByIdOptionallyDecrypted(const FileContext& context) override;
    FsEntry GetEntryWithParentIdHint(const GetEntryHintParams& params) override;
    std::vector<FsEntryState> GetEntriesState(const std::vector<path>& paths) override;
    // Paths under the root point are made relative to it; others stay as they are.
    std::vector<PinnedEntryInfo> GetPinnedRootsInfo() override;
    std::vector<PreHydrationEntryInfo> GetPreHydrationRoots() override;
    FsEntryState::RemoteData GetRemoteUploadState(const path& p) override;
    std::string GetDirectLink(const path& p, int32_t linkVersion) override;
    bool IsExternalFile(const path& p, uint32_t snapshot) override;
    std::vector<LinkId> GetEntryLinkIds(const INodeId& node) const override;

    // ExternalFiles: neither profiled nor traced.
    FileHandle CreateSingleObjectFile(const path& p, const std::string& dataStoreName, const std::string& objectId,
                                      const std::optional<SingleObjectFileMetadata>& metadata) override;
    ExternalFileInfo GetExternalFileInfoById(const FileId& id) override;
    ExternalFileInfo GetExternalFileInfo(const path& p) override;
    FileHandle CreateHttpFile(const path& p, const std::string& url, std::optional<uint64_t> size) override;
    void UpdateHttpFileUrl(const path& p, const std::string& url, std::optional<uint64_t> size) override;

    // Observers the engine registers.
    void OnRootPointChanged(const std::string& rootPoint);
    void OnAuditConfigChanged(const AuditSettingChanges& changes);

    // The engine: the member's privilege changed (logged at level 7 on the facade's logger).
    void SetAdmin(bool isAdmin);
    bool IsAdmin() const { return m_isAdmin.load(std::memory_order_acquire); }
    // The engine, just before it stops the file system actor: every later operation throws
    // InvalidStateException "FileSystemAspects IO was already stopped.". Never cleared.
    void SetStopped() { m_stopped.store(true, std::memory_order_release); }

    // The path that goes to the actor for `p`.
    path PreparePath(const path& p) const;
    void CheckStateValid() const;

    const OpTimeoutManager& GetTimeoutManager() const { return *m_timeouts; }

private:
    // Calls in progress; destruction waits until there are none.
    struct CallDrain;
    class CallGuard;

    template <class F> auto Execute(const F& call, OpCode op) const;
    // The road after the trace point of an operation without a path: state check, then the watched call.
    template <class Method, class... Args> auto Watched(OpCode op, Method method, const Args&... args) const;
    // The same for one path of the caller's view: prepared, guarded by `restrict`, then passed first.
    template <class Method, class... Args>
    auto OnPath(AuditRestrictType restrict, OpCode op, const path& p, Method method, const Args&... args) const;
    void ReportTimeout(OpCode op, uint64_t id, int64_t elapsedMs, const std::string& checkPoint) const;
    // Posts one event (nothing while audit events are off); a failure to post is logged and dropped.
    void LogAuditEventImpl(AuditOperation::Type type, const FileId& id, const path& p,
                           const std::optional<path>& target = std::nullopt) const;
    // `p` with `rootPoint` in front (none when empty), then in NFD when the flag is set.
    path PreparePathUnder(const std::string& rootPoint, const path& p) const;
    // A symbolic link's target (or a link's stored text): never given the root point, NFD from V8 on.
    path PrepareLinkTarget(const path& target) const;
    std::string CopyRootPoint() const;
    // `p` relative to the root point when it lies under it, else unchanged.
    std::string StripRootPointIfUnder(const std::string& rootPoint, const std::string& p) const;
    void AddBytes(uint64_t FileSystemPerformance::*counter, uint64_t bytes);

    Logger m_logger;
    std::atomic<bool> m_rootPointSet{false};
    std::atomic<bool> m_auditEvents{false};
    ActorRef m_auditor;
    ActorRef m_fileSystem;
    mutable SpinLock m_rootPointLock;
    mutable SpinLock m_performanceLock;
    mutable FileSystemPerformance m_performance;
    EventTracer* m_tracer;
    std::string m_rootPoint;
    std::shared_ptr<OpTimeoutManager> m_timeouts;
    std::unique_ptr<SystemTimeProvider> m_auditTime;
    mutable std::mutex m_auditLock;
    std::atomic<bool> m_isAdmin;
    std::atomic<bool> m_stopped{false};
    UnicodeNormalizer m_normalizer;
    const bool m_useNfd;
    const VolmarkVersion m_version;
    std::shared_ptr<CallDrain> m_calls;
};
