#include "FileSystem/Client/FileSystemAspects.h"

#include <condition_variable>
#include <sstream>

#include "Actors/ExecuteGuarded.h"
#include "Actors/ExternCall.h"
#include "Audit/AuditorBase.h"
#include "Audit/Utils/AccessCommon.h"
#include "Audit/Utils/AuditDir.h"
#include "Common/Exception/CommonExceptions.h"
#include "Common/Path/FsUtils.h"
#include "Common/Profile/ProfileScope.h"
#include "Common/Time/TimeUnits.h"
#include "DevSupport/EventTracer.h"
#include "FileSystem/Client/Audit/AuditDirAccess.h"
#include "FileSystem/Client/FileSystemControl.h"
#include "FileSystem/Client/FileSystemExceptions.h"

namespace
{
constexpr MessagePriority PRIORITY = MessagePriority::Normal;

// Call ids of every traced facade operation of the process; the first one is 1.
std::atomic<uint64_t> nextCallId{0};

Tuple ContextTuple(const FileContext& context)
{
    return Tuple::Make(context.fileId.ToTupleElement(), context.snapshotId);
}

Tuple HandleTuple(const FileHandle& handle)
{
    return Tuple::Make(handle.fileId.ToTupleElement(), handle.snapshotId, handle.handle);
}

uint32_t LockMode(const FileSystem::LockingOptions& options)
{
    return static_cast<uint8_t>(options.lockType);
}

bool IsSystemAttribute(const std::string& name)
{
    return !name.empty() && name.front() == '$';
}
} // namespace

// The profiler scope and the entry and exit traces of one operation, named from its signature text; the
// names are built once per operation, the trace arguments only while its tracer records. Then the call
// counts as inside the facade until the operation ends.
#define VELOR_FACADE_OPERATION(signature, ...)                                                                           \
    ProfileScope facadeProfile_(ProfileManager::enabled.load(std::memory_order_relaxed)                                \
                                    ? []                                                                               \
                                    {                                                                                  \
                                        static Profiler* __profiler =                                                  \
                                            Singleton<ProfileManager>::Instance().Get<Profiler>(                       \
                                                GetFunctionNameFromSignature(signature));                              \
                                        return __profiler;                                                             \
                                    }()                                                                                \
                                    : nullptr); \
    FunctionTraceScope facadeTrace_;                                                                                     \
    if (m_tracer && m_tracer->IsActive())                                                                                \
    {                                                                                                                    \
        static const std::string __traceFuncEntered__ = GetShortName(GetFunctionNameFromSignature(signature));           \
        static const std::string __traceFuncExited__ = __traceFuncEntered__ + " exited";                                 \
        const uint64_t callId_ = nextCallId.fetch_add(1, std::memory_order_relaxed) + 1;                                 \
        m_tracer->Trace(callId_, __traceFuncEntered__ __VA_OPT__(, ) __VA_ARGS__);                                       \
        facadeTrace_.Activate(m_tracer, &__traceFuncExited__, callId_);                                                  \
    }                                                                                                                    \
    const CallGuard facadeCall_(m_calls)

struct FileSystemAspects::CallDrain
{
    std::atomic<uint64_t> active{0};
    std::atomic<bool> closing{false};
    std::mutex mutex;
    std::condition_variable drained;
};

// Keeps the drain alive while it counts, so that the last call can tell a waiting destructor even when
// that destructor is already on its way out.
class FileSystemAspects::CallGuard
{
public:
    explicit CallGuard(const std::shared_ptr<CallDrain>& drain) : m_drain(drain)
    {
        m_drain->active.fetch_add(1, std::memory_order_acq_rel);
    }
    ~CallGuard()
    {
        if (m_drain->active.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
            m_drain->closing.load(std::memory_order_acquire))
        {
            std::lock_guard<std::mutex> lock(m_drain->mutex);
            m_drain->drained.notify_all();
        }
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    std::shared_ptr<CallDrain> m_drain;
};

const char* FileSystemAspects::OpCodeName(OpCode op)
{
    static const char* const NAMES[] = {
        "FILE_EXISTS", "OPEN",  "CLOSE", "CREATE",     "READ",    "WRITE", "DELETE",   "GET_INFO",
        "MOVE",        "LOCK",  "LINK",  "HARD_LINK",  "SET_EOF", "DIR",   "METADATA", "PERMISSIONS",
        "ATTRIBUTES",  "FLUSH", "PIN",   "PREHYDRATE", "SYNC",    "OTHER"};
    return op < std::size(NAMES) ? NAMES[op] : "<unknown>";
}

FileSystemPerformance::Group FileSystemAspects::GroupOf(OpCode op)
{
    switch (op)
    {
    case READ:
        return FileSystemPerformance::Read;
    case WRITE:
        return FileSystemPerformance::Write;
    case OPEN:
        return FileSystemPerformance::Open;
    case CREATE:
        return FileSystemPerformance::Create;
    case DELETE:
        return FileSystemPerformance::Delete;
    case GET_INFO:
        return FileSystemPerformance::GetInfo;
    case MOVE:
        return FileSystemPerformance::Move;
    case LOCK:
        return FileSystemPerformance::Lock;
    default:
        return FileSystemPerformance::Other;
    }
}

FileSystemAspects::OperationPerfContext::OperationPerfContext(SpinLock* lock, FileSystemPerformance* performance,
                                                              OpCode op, OpTimeoutManager::TimePoint start,
                                                              const OpTimeoutManager* clock)
    : m_lock(lock), m_performance(performance), m_op(op), m_start(start), m_clock(clock),
      m_uncaughtAtStart(std::uncaught_exceptions())
{
    std::lock_guard<SpinLock> guard(*m_lock);
    ++m_performance->operations[FileSystemPerformance::All].outstanding;
    ++m_performance->operations[GroupOf(m_op)].outstanding;
}

FileSystemAspects::OperationPerfContext::~OperationPerfContext()
{
    // An exception thrown since the opening is leaving the operation (a call made while an earlier
    // exception unwinds does not count as failed by that one).
    const bool failed = std::uncaught_exceptions() > m_uncaughtAtStart;
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(m_clock->Now() - m_start).count();
    const uint64_t micros = elapsed > 0 ? static_cast<uint64_t>(elapsed) : 0;
    std::lock_guard<SpinLock> guard(*m_lock);
    for (FileSystemPerformance::OperationCounters* counters :
         {&m_performance->operations[FileSystemPerformance::All], &m_performance->operations[GroupOf(m_op)]})
    {
        --counters->outstanding;
        if (failed)
        {
            ++counters->failures;
        }
        else
        {
            ++counters->count;
            counters->totalTime += micros;
        }
    }
    const uint64_t millis = micros / 1000;
    m_performance->allLatency.Add(millis);
    if (m_op == READ)
        m_performance->readLatency.Add(millis);
    else if (m_op == WRITE)
        m_performance->writeLatency.Add(millis);
    else if (m_op == GET_INFO)
        m_performance->getInfoLatency.Add(millis);
}

FileSystemAspects::FileSystemAspects(const FileSystemAspectParams& params)
    : m_logger("FileSystem"), m_auditor(params.auditor), m_fileSystem(params.fileSystem),
      m_tracer(GetEventTracer("fs")), m_isAdmin(params.isAdmin), m_useNfd(params.useNfd), m_version(params.version),
      m_calls(std::make_shared<CallDrain>())
{
    m_auditTime = std::make_unique<SystemTimeProvider>("AuditTimeProvider", params.clockBuilder);
    // Until the hub's time arrives, audit events carry the wall-clock time (not the time since start).
    m_auditTime->SyncHubTime(HubTimeInfo{Time::Micros::SystemNow(), 0});
    const MountOptions options = SmartAwait(PRIORITY, m_fileSystem, &FileSystemControl::GetMountOptions);
    m_timeouts = std::make_shared<OpTimeoutManager>(static_cast<int64_t>(options.ioTimeoutMs), params.steadyClock);
    if (m_timeouts->GetTimeout() > 0)
        m_timeouts->Enable();
}

FileSystemAspects::~FileSystemAspects()
{
    m_calls->closing.store(true, std::memory_order_release);
    std::unique_lock<std::mutex> lock(m_calls->mutex);
    m_calls->drained.wait(lock, [this] { return m_calls->active.load(std::memory_order_acquire) == 0; });
}

void FileSystemAspects::CheckStateValid() const
{
    if (m_stopped.load(std::memory_order_acquire))
        VELOR_THROW(InvalidStateException("FileSystemAspects IO was already stopped."));
}

std::string FileSystemAspects::CopyRootPoint() const
{
    std::lock_guard<SpinLock> lock(m_rootPointLock);
    return m_rootPoint;
}

FileSystemAspects::path FileSystemAspects::PreparePath(const path& p) const
{
    return PreparePathUnder(m_rootPointSet.load(std::memory_order_acquire) ? CopyRootPoint() : std::string(), p);
}

FileSystemAspects::path FileSystemAspects::PreparePathUnder(const std::string& rootPoint, const path& p) const
{
    path prepared = FsUtils::PrependRootPoint(rootPoint, p);
    if (m_useNfd)
        prepared = m_normalizer.ToNfd(prepared.string());
    return prepared;
}

FileSystemAspects::path FileSystemAspects::PrepareLinkTarget(const path& target) const
{
    return m_version >= VolmarkV8 ? path(m_normalizer.ToNfd(target.string())) : target;
}

std::string FileSystemAspects::StripRootPointIfUnder(const std::string& rootPoint, const std::string& p) const
{
    if (!FsUtils::PathStartsWith(rootPoint, p))
        return p;
    return FsUtils::StripRootPoint(rootPoint, p).string();
}

void FileSystemAspects::OnRootPointChanged(const std::string& rootPoint)
{
    const CallGuard call(m_calls);
    std::lock_guard<SpinLock> lock(m_rootPointLock);
    m_rootPoint = rootPoint;
    m_rootPointSet.store(!rootPoint.empty(), std::memory_order_release);
}

void FileSystemAspects::OnAuditConfigChanged(const AuditSettingChanges& changes)
{
    if (!changes.fsEvents)
        return;
    const CallGuard call(m_calls);
    LOG_DEBUG(m_logger, "AuditFsEvents: ", *changes.fsEvents ? "enabled" : "disabled");
    m_auditEvents.exchange(*changes.fsEvents, std::memory_order_acq_rel);
}

void FileSystemAspects::SetAdmin(bool isAdmin)
{
    m_isAdmin.exchange(isAdmin, std::memory_order_acq_rel);
    LOG_DEBUG(m_logger, "FileSystemAspects: Admin status updated to: ", isAdmin ? "true" : "false");
}

template <class F> auto FileSystemAspects::Execute(const F& call, OpCode op) const
{
    std::optional<OpTimeoutManager::OpContext> registration =
        m_timeouts->StartOperation([this, op](uint64_t id, int64_t elapsedMs, const std::string& checkPoint)
                                   { ReportTimeout(op, id, elapsedMs, checkPoint); });
    // Ends before the registration does: the operation stops counting, then leaves the watch.
    OperationPerfContext accounting(&m_performanceLock, &m_performance, op,
                                    registration ? registration->GetStart() : m_timeouts->Now(), m_timeouts.get());
    return ExecuteGuardedAndRethrow(call, false);
}

void FileSystemAspects::ReportTimeout(OpCode op, uint64_t id, int64_t elapsedMs, const std::string& checkPoint) const
{
    LOG_WARNING(m_logger, "Operation timeout: opId=", id, ", opCode=", OpCodeName(op), ", checkPoint=", checkPoint,
                " elapsedMs=", elapsedMs);
    if (checkPoint == OpTimeoutManager::EXIT)
    {
        std::lock_guard<SpinLock> lock(m_performanceLock);
        ++m_performance.timedOut;
    }
}

void FileSystemAspects::AddBytes(uint64_t FileSystemPerformance::*counter, uint64_t bytes)
{
    std::lock_guard<SpinLock> lock(m_performanceLock);
    m_performance.*counter += bytes;
}

template <class Method, class... Args>
auto FileSystemAspects::Watched(OpCode op, Method method, const Args&... args) const
{
    CheckStateValid();
    return Execute([&] { return SmartAwait(PRIORITY, m_fileSystem, method, args...); }, op);
}

template <class Method, class... Args>
auto FileSystemAspects::OnPath(AuditRestrictType restrict, OpCode op, const path& p, Method method,
                               const Args&... args) const
{
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(restrict, IsAdmin(), prepared);
    return Execute([&] { return SmartAwait(PRIORITY, m_fileSystem, method, prepared, args...); }, op);
}

void FileSystemAspects::LogAuditEventImpl(AuditOperation::Type type, const FileId& id, const path& p,
                                          const std::optional<path>& target) const
{
    if (!m_auditEvents.load(std::memory_order_acquire) || !m_auditor)
        return;
    // The change the event reports is made already: a failure to post it must not turn it into an error.
    ExecuteSafe(
        [&]
        {
            std::lock_guard<std::mutex> lock(m_auditLock);
            const uint64_t time = AuditTimeFrom(std::chrono::microseconds(m_auditTime->Now()));
            SmartAsync(PRIORITY, m_auditor, &AuditorBase::Put, AuditFsEvent(AuditOperation(type, id, p, target), time));
        });
}

// ---- Entries

FsEntry FileSystemAspects::GetEntry(const path& p, GetFlags::Type flags)
{
    VELOR_FACADE_OPERATION("virtual FsEntry FileSystemAspects::GetEntry(const path &, GetFlags::Type)", p.string(),
                           uint32_t(flags));
    return OnPath(AuditRestrictType::Read, GET_INFO, p, &FileSystem::GetEntry, flags);
}

FsEntry FileSystemAspects::GetEntryById(const FileContext& context)
{
    VELOR_FACADE_OPERATION("virtual FsEntry FileSystemAspects::GetEntryById(const FileContext &)",
                           ContextTuple(context));
    return Watched(GET_INFO, &FileSystem::GetEntryById, context);
}

FileHandle FileSystemAspects::Create(const path& p, const LockingOptions& options)
{
    VELOR_FACADE_OPERATION("virtual FileHandle FileSystemAspects::Create(const path &, const LockingOptions &)",
                           p.string(), LockMode(options), options.processPath.string());
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::CreateOrOpen, IsAdmin(), prepared);
    const FileHandle handle = Execute(
        [&]
        {
            FileHandle created = SmartAwait(PRIORITY, m_fileSystem, &FileSystem::Create, prepared, options);
            created.path = prepared.string();
            LOG_TRACE(m_logger, "FileSystemAspects::Create -> ", created.path, " : ", created);
            return created;
        },
        CREATE);
    LogAuditEventImpl(AuditOperation::FileCreate, handle.fileId, prepared);
    return handle;
}

FileHandle FileSystemAspects::Open(const path& p, DesiredAccess::Type access, const LockingOptions& options,
                                   bool createIfMissing)
{
    VELOR_FACADE_OPERATION(
        "virtual FileHandle FileSystemAspects::Open(const path &, DesiredAccess::Type, const LockingOptions &, bool)",
        p.string(), LockMode(options), options.processPath.string(), createIfMissing);
    CheckStateValid();
    const path prepared = PreparePath(p);
    // Every member holds the audit share at full rights: the facade is what keeps the trail from being
    // read by members who may not, and from being written by anyone.
    const AuditRestrictType restrict = createIfMissing                   ? AuditRestrictType::CreateOrOpen
                                       : (access & DesiredAccess::WRITE) ? AuditRestrictType::ModifyAttributes
                                                                         : AuditRestrictType::Read;
    CheckAuditDirAccess(restrict, IsAdmin(), prepared);
    const FileHandle handle = Execute(
        [&]
        {
            FileHandle opened =
                SmartAwait(PRIORITY, m_fileSystem, &FileSystem::Open, prepared, access, options, createIfMissing);
            opened.path = prepared.string();
            LOG_TRACE(m_logger, "FileSystemAspects::Open -> ", opened.path, " : ", opened);
            return opened;
        },
        OPEN);
    if (createIfMissing)
        LogAuditEventImpl(AuditOperation::FileCreate, handle.fileId, prepared);
    return handle;
}

size_t FileSystemAspects::Read(const FileContext& context, BasicMutableBuffer* destination, uint64_t offset)
{
    VELOR_FACADE_OPERATION("virtual size_t FileSystemAspects::Read(const FileContext &, BasicMutableBuffer *, uint64)",
                           ContextTuple(context), offset, uint64_t(destination->Size()));
    CheckStateValid();
    const size_t count = Execute(
        [&] { return SmartAwait(PRIORITY, m_fileSystem, &FileSystem::Read, context, destination, offset); }, READ);
    AddBytes(&FileSystemPerformance::bytesRead, count);
    return count;
}

void FileSystemAspects::Write(const FileContext& context, MemRange data, uint64_t offset)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::Write(const FileContext &, MemRange, uint64)",
                           ContextTuple(context), offset, uint64_t(data.Size()));
    Watched(WRITE, &FileSystem::Write, context, data, offset);
    AddBytes(&FileSystemPerformance::bytesWritten, data.Size());
}

void FileSystemAspects::Close(const FileHandle& handle)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::Close(const FileHandle &)", HandleTuple(handle));
    Watched(CLOSE, &FileSystem::Close, handle);
}

FileHandle FileSystemAspects::CreateLink(const path& target, const path& newLink)
{
    VELOR_FACADE_OPERATION("virtual FileHandle FileSystemAspects::CreateLink(const path &, const path &)",
                           target.string(), newLink.string());
    CheckStateValid();
    const path preparedLink = PreparePath(newLink);
    const path preparedTarget = PrepareLinkTarget(target);
    CheckAuditDirAccess(AuditRestrictType::Link, IsAdmin(), preparedTarget, preparedLink);
    const FileHandle handle = Execute(
        [&]
        {
            FileHandle created =
                SmartAwait(PRIORITY, m_fileSystem, &FileSystem::CreateLink, preparedTarget, preparedLink);
            LOG_TRACE(m_logger, "CreateLink completed.");
            return created;
        },
        LINK);
    LogAuditEventImpl(AuditOperation::SymlinkCreate, handle.fileId, preparedLink, preparedTarget);
    return handle;
}

FileSystemAspects::path FileSystemAspects::ReadLink(const path& p)
{
    VELOR_FACADE_OPERATION("virtual path FileSystemAspects::ReadLink(const path &)", p.string());
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::Read, IsAdmin(), prepared);
    return Execute(
        [&]
        {
            path target = SmartAwait(PRIORITY, m_fileSystem, &FileSystem::ReadLink, prepared);
            LOG_TRACE(m_logger, "ReadLink returned ", target.string());
            return target;
        },
        LINK);
}

FileHandle FileSystemAspects::CreateHardLink(const path& existing, const path& newLink)
{
    VELOR_FACADE_OPERATION("virtual FileHandle FileSystemAspects::CreateHardLink(const path &, const path &)",
                           existing.string(), newLink.string());
    CheckStateValid();
    const path preparedLink = PreparePath(newLink);
    // The existing path names an entry of the caller's view, not a stored text: it gets the root point
    // like any other entry path.
    const path preparedExisting = PreparePath(existing);
    CheckAuditDirAccess(AuditRestrictType::Link, IsAdmin(), preparedExisting, preparedLink);
    return Execute(
        [&] { return SmartAwait(PRIORITY, m_fileSystem, &FileSystem::CreateHardLink, preparedExisting, preparedLink); },
        HARD_LINK);
}

void FileSystemAspects::SetEndOfFile(const path& p, uint64_t size)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::SetEndOfFile(const path &, uint64)", p.string(), size);
    OnPath(AuditRestrictType::ModifyAttributes, SET_EOF, p, &FileSystem::SetEndOfFile, size);
}

void FileSystemAspects::SetEndOfFileById(const FileContext& context, uint64_t size)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::SetEndOfFileById(const FileContext &, uint64)",
                           ContextTuple(context), size);
    Watched(SET_EOF, &FileSystem::SetEndOfFileById, context, size);
}

DeleteOutcome FileSystemAspects::Delete(const path& p)
{
    VELOR_FACADE_OPERATION("virtual DeleteOutcome FileSystemAspects::Delete(const path &)", p.string());
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::Delete, IsAdmin(), prepared);
    const DeleteOutcome outcome =
        Execute([&] { return SmartAwait(PRIORITY, m_fileSystem, &FileSystem::Delete, prepared); }, DELETE);
    LogAuditEventImpl(AuditOperation::FileDelete, outcome.id, prepared);
    return outcome;
}

void FileSystemAspects::ValidateDelete(const path& p, const FileId& id)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::ValidateDelete(const path &, const FileId &)", p.string());
    OnPath(AuditRestrictType::Delete, DELETE, p, &FileSystem::ValidateDelete, id);
}

MoveOutcome FileSystemAspects::Move(const path& source, const path& destination, bool replace)
{
    VELOR_FACADE_OPERATION("virtual MoveOutcome FileSystemAspects::Move(const path &, const path &, bool)",
                           source.string(), destination.string(), replace);
    CheckStateValid();
    const path preparedSource = PreparePath(source);
    const path preparedDestination = PreparePath(destination);
    CheckAuditDirAccess(AuditRestrictType::Move, IsAdmin(), preparedSource, preparedDestination);
    const MoveOutcome outcome = Execute(
        [&]
        { return SmartAwait(PRIORITY, m_fileSystem, &FileSystem::Move, preparedSource, preparedDestination, replace); },
        MOVE);
    LogAuditEventImpl(AuditOperation::Move, outcome.id, preparedSource, preparedDestination);
    return outcome;
}

FileHandle FileSystemAspects::CreateDir(const path& p)
{
    VELOR_FACADE_OPERATION("virtual FileHandle FileSystemAspects::CreateDir(const path &)", p.string());
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::CreateOrOpen, IsAdmin(), prepared);
    const FileHandle handle = Execute(
        [&]
        {
            FileHandle created = SmartAwait(PRIORITY, m_fileSystem, &FileSystem::CreateDir, prepared);
            created.path = prepared.string();
            LOG_TRACE(m_logger, "FileSystemAspects::CreateDir -> ", created.path, " : ", created);
            return created;
        },
        DIR);
    LogAuditEventImpl(AuditOperation::DirectoryCreate, handle.fileId, prepared);
    return handle;
}

DeleteOutcome FileSystemAspects::DeleteDir(const path& p)
{
    VELOR_FACADE_OPERATION("virtual DeleteOutcome FileSystemAspects::DeleteDir(const path &)", p.string());
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::Delete, IsAdmin(), prepared);
    const DeleteOutcome outcome =
        Execute([&] { return SmartAwait(PRIORITY, m_fileSystem, &FileSystem::DeleteDir, prepared); }, DIR);
    LogAuditEventImpl(AuditOperation::DirectoryDelete, outcome.id, prepared);
    return outcome;
}

std::vector<FsEntry> FileSystemAspects::ReadDir(const path& p)
{
    VELOR_FACADE_OPERATION("virtual vector<FsEntry> FileSystemAspects::ReadDir(const path &)", p.string());
    CheckStateValid();
    const path prepared = PreparePath(p);
    const bool isAdmin = IsAdmin();
    CheckAuditDirAccess(AuditRestrictType::Read, isAdmin, prepared);
    return Execute(
        [&]
        {
            std::vector<FsEntry> entries = SmartAwait(PRIORITY, m_fileSystem, &FileSystem::ReadDir, prepared);
            if (!isAdmin)
                FilterOutAuditEntries(&entries);
            return entries;
        },
        DIR);
}

ReadDirResult FileSystemAspects::ReadDirPartial(const path& p, Tuple continuation, uint64_t maxCount)
{
    VELOR_FACADE_OPERATION("virtual ReadDirResult FileSystemAspects::ReadDirPartial(const path &, Tuple, uint64)",
                           p.string());
    CheckStateValid();
    const path prepared = PreparePath(p);
    const bool isAdmin = IsAdmin();
    CheckAuditDirAccess(AuditRestrictType::Read, isAdmin, prepared);
    return Execute(
        [&]
        {
            ReadDirResult page =
                SmartAwait(PRIORITY, m_fileSystem, &FileSystem::ReadDirPartial, prepared, continuation, maxCount);
            if (!isAdmin)
                FilterOutAuditEntries(&page.entries);
            return page;
        },
        DIR);
}

bool FileSystemAspects::IsDirEmpty(const path& p)
{
    VELOR_FACADE_OPERATION("virtual bool FileSystemAspects::IsDirEmpty(const path &)", p.string());
    return OnPath(AuditRestrictType::Read, DIR, p, &FileSystem::IsDirEmpty);
}

bool FileSystemAspects::FileExists(const path& p)
{
    VELOR_FACADE_OPERATION("virtual bool FileSystemAspects::FileExists(const path &)", p.string());
    return OnPath(AuditRestrictType::Read, FILE_EXISTS, p, &FileSystem::FileExists);
}

bool FileSystemAspects::DirExists(const path& p)
{
    VELOR_FACADE_OPERATION("virtual bool FileSystemAspects::DirExists(const path &)", p.string());
    return OnPath(AuditRestrictType::Read, DIR, p, &FileSystem::DirExists);
}

ListAttrResult FileSystemAspects::ListAttributes(const path& p)
{
    VELOR_FACADE_OPERATION("virtual ListAttrResult FileSystemAspects::ListAttributes(const path &)", p.string());
    return OnPath(AuditRestrictType::ReadAttributes, ATTRIBUTES, p, &FileSystem::ListAttributes);
}

ListAttrResult FileSystemAspects::ListAttributesById(const FileContext& context)
{
    VELOR_FACADE_OPERATION("virtual ListAttrResult FileSystemAspects::ListAttributesById(const FileContext &)",
                           ContextTuple(context));
    return Watched(ATTRIBUTES, &FileSystem::ListAttributesById, context);
}

GetAttrOutcome FileSystemAspects::GetAttribute(const path& p, const GetAttrParams& params, MutableBuffer* destination)
{
    VELOR_FACADE_OPERATION("virtual GetAttrOutcome FileSystemAspects::GetAttribute(const path &, const "
                           "GetAttrParams &, MutableBuffer *)",
                           p.string(), params.name);
    return OnPath(AuditRestrictType::ReadAttributes, ATTRIBUTES, p, &FileSystem::GetAttribute, params, destination);
}

SetAttrResult FileSystemAspects::SetAttribute(const path& p, const SetAttrParams& params, MemRange value)
{
    VELOR_FACADE_OPERATION("virtual SetAttrResult FileSystemAspects::SetAttribute(const path &, const "
                           "SetAttrParams &, const MemRange &)",
                           p.string(), params.name, uint32_t(params.flags), uint32_t(params.visibility));
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::ModifyAttributes, IsAdmin(), prepared);
    const SetAttrResult result =
        Execute([&] { return SmartAwait(PRIORITY, m_fileSystem, &FileSystem::SetAttribute, prepared, params, value); },
                ATTRIBUTES);
    if (!IsSystemAttribute(params.name))
        LogAuditEventImpl(AuditOperation::ExtendedAttributeSet, result.file, prepared);
    return result;
}

void FileSystemAspects::ValidateRemoveAttribute(const path& p)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::ValidateRemoveAttribute(const path &)", p.string());
    OnPath(AuditRestrictType::ModifyAttributes, ATTRIBUTES, p, &FileSystem::ValidateRemoveAttribute);
}

RemoveAttrOutcome FileSystemAspects::RemoveAttribute(const path& p, const std::string& name)
{
    VELOR_FACADE_OPERATION("virtual RemoveAttrOutcome FileSystemAspects::RemoveAttribute(const path &, const string &)",
                           p.string(), name);
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::ModifyAttributes, IsAdmin(), prepared);
    const RemoveAttrOutcome outcome = Execute(
        [&] { return SmartAwait(PRIORITY, m_fileSystem, &FileSystem::RemoveAttribute, prepared, name); }, ATTRIBUTES);
    if (!IsSystemAttribute(name))
        LogAuditEventImpl(AuditOperation::ExtendedAttributeDelete, outcome.file, prepared);
    return outcome;
}

// ---- Volume information, flush and synchronisation

FsSize FileSystemAspects::GetSize()
{
    VELOR_FACADE_OPERATION("virtual FsSize FileSystemAspects::GetSize()");
    return Watched(METADATA, &FileSystem::GetSize);
}

FsLimits FileSystemAspects::GetLimits()
{
    VELOR_FACADE_OPERATION("virtual FsLimits FileSystemAspects::GetLimits()");
    return Watched(OTHER, &FileSystem::GetLimits);
}

FileSystemParams FileSystemAspects::GetParams()
{
    VELOR_FACADE_OPERATION("virtual FileSystemParams FileSystemAspects::GetParams()");
    return Watched(OTHER, &FileSystem::GetParams);
}

FsStats FileSystemAspects::GetStatistics()
{
    VELOR_FACADE_OPERATION("virtual FsStats FileSystemAspects::GetStatistics()");
    return Watched(OTHER, &FileSystem::GetStatistics);
}

void FileSystemAspects::FlushAll()
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::FlushAll()");
    Watched(FLUSH, &FileSystem::FlushAll);
}

void FileSystemAspects::Flush(const FileHandle& handle)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::Flush(const FileHandle &)", HandleTuple(handle));
    Watched(FLUSH, &FileSystem::Flush, handle);
}

void FileSystemAspects::SyncAll()
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::SyncAll()");
    Watched(SYNC, &FileSystem::SyncAll);
}

void FileSystemAspects::Sync(const VecFileIds& ids)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::Sync(const vector<FileId> &)",
                           (std::ostringstream() << ids).str());
    Watched(SYNC, &FileSystem::Sync, ids);
}

void FileSystemAspects::SyncFolder(const FileId& folder, SyncDirection direction)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::SyncFolder(const FileId &, SyncDirection)");
    Watched(SYNC, &FileSystem::SyncFolder, folder, direction);
}

void FileSystemAspects::SuspendSync()
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::SuspendSync()");
    Watched(SYNC, &FileSystem::SuspendSync);
}

void FileSystemAspects::ResumeSync()
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::ResumeSync()");
    Watched(SYNC, &FileSystem::ResumeSync);
}

FileSystemPerformance FileSystemAspects::GetPerformance()
{
    VELOR_FACADE_OPERATION("virtual const FileSystemPerformance &FileSystemAspects::GetPerformance()");
    CheckStateValid();
    const FileSystemPerformance actor = SmartAwait(PRIORITY, m_fileSystem, &FileSystem::GetPerformance);
    // Built outside the lock, so that the copy under it only overwrites counts.
    FileSystemPerformance copy;
    std::lock_guard<SpinLock> lock(m_performanceLock);
    m_performance.notifications = actor.notifications;
    m_performance.resolver = actor.resolver;
    copy = m_performance;
    return copy;
}

// ---- Pinning and pre-hydration

PinningOutcome FileSystemAspects::Pin(const path& p)
{
    VELOR_FACADE_OPERATION("virtual PinningOutcome FileSystemAspects::Pin(const path &)", p.string());
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::Pin, IsAdmin(), prepared);
    const PinningOutcome outcome = Execute(
        [&]
        {
            PinningOutcome pinned = SmartAwait(PRIORITY, m_fileSystem, &FileSystem::Pin, prepared);
            LOG_TRACE(m_logger, "Path ", prepared, " pinned.");
            return pinned;
        },
        PIN);
    LogAuditEventImpl(AuditOperation::Pin, outcome.id, prepared);
    return outcome;
}

PinningOutcome FileSystemAspects::Unpin(const path& p)
{
    VELOR_FACADE_OPERATION("virtual PinningOutcome FileSystemAspects::Unpin(const path &)", p.string());
    CheckStateValid();
    // The root path is the volmark's own root here, whatever the root point: unpinning it removes every
    // pinned root.
    path prepared = FsUtils::IsRootPath(p) || !m_rootPointSet.load(std::memory_order_acquire)
                        ? p
                        : FsUtils::PrependRootPoint(CopyRootPoint(), p);
    if (m_useNfd)
        prepared = m_normalizer.ToNfd(prepared.string());
    CheckAuditDirAccess(AuditRestrictType::Pin, IsAdmin(), prepared);
    const PinningOutcome outcome = Execute(
        [&]
        {
            PinningOutcome unpinned = SmartAwait(PRIORITY, m_fileSystem, &FileSystem::Unpin, prepared);
            LOG_TRACE(m_logger, "Path ", prepared, " unpinned.");
            return unpinned;
        },
        PIN);
    LogAuditEventImpl(AuditOperation::Unpin, outcome.id, prepared);
    return outcome;
}

bool FileSystemAspects::IsPinned(const path& p)
{
    VELOR_FACADE_OPERATION("virtual bool FileSystemAspects::IsPinned(const path &)", p.string());
    return OnPath(AuditRestrictType::Pin, PIN, p, &FileSystem::IsPinned);
}

std::vector<FileId> FileSystemAspects::GetPinnedRootIds()
{
    VELOR_FACADE_OPERATION("virtual std::vector<FileId> FileSystemAspects::GetPinnedRootIds()");
    return Watched(PIN, &FileSystem::GetPinnedRootIds);
}

std::vector<PinnedEntryInfo> FileSystemAspects::GetPinnedRootsInfo()
{
    VELOR_FACADE_OPERATION("virtual vector<PinnedEntryInfo> FileSystemAspects::GetPinnedRootsInfo()");
    CheckStateValid();
    std::vector<PinnedEntryInfo> roots =
        Execute([&] { return SmartAwait(PRIORITY, m_fileSystem, &FileSystemExtended::GetPinnedRootsInfo); }, PIN);
    if (!m_rootPointSet.load(std::memory_order_acquire))
        return roots;
    const std::string rootPoint = CopyRootPoint();
    for (PinnedEntryInfo& root : roots)
        root.path = StripRootPointIfUnder(rootPoint, root.path);
    return roots;
}

PreHydrationOutcome FileSystemAspects::PreHydrate(const path& p)
{
    VELOR_FACADE_OPERATION("virtual PreHydrationOutcome FileSystemAspects::PreHydrate(const path &)");
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::PreHydrate, IsAdmin(), prepared);
    const PreHydrationOutcome outcome = Execute(
        [&]
        {
            PreHydrationOutcome started = SmartAwait(PRIORITY, m_fileSystem, &FileSystem::PreHydrate, prepared);
            LOG_INFO(m_logger, "File ", started.id, " pre-hydration started.");
            return started;
        },
        PREHYDRATE);
    LogAuditEventImpl(AuditOperation::PreHydrate, outcome.id, prepared);
    return outcome;
}

std::vector<PreHydrationEntryInfo> FileSystemAspects::GetPreHydrationRoots()
{
    VELOR_FACADE_OPERATION("virtual std::vector<PreHydrationEntryInfo> FileSystemAspects::GetPreHydrationRoots()");
    CheckStateValid();
    std::vector<PreHydrationEntryInfo> roots = Execute(
        [&] { return SmartAwait(PRIORITY, m_fileSystem, &FileSystemExtended::GetPreHydrationRoots); }, PREHYDRATE);
    // As with the pinned roots: paths the caller feeds back must not get the root point twice.
    if (!m_rootPointSet.load(std::memory_order_acquire))
        return roots;
    const std::string rootPoint = CopyRootPoint();
    for (PreHydrationEntryInfo& root : roots)
        root.path = StripRootPointIfUnder(rootPoint, root.path);
    return roots;
}

std::vector<FsEntryState> FileSystemAspects::GetEntriesState(const std::vector<path>& paths)
{
    VELOR_FACADE_OPERATION(
        "virtual std::vector<FsEntryState> FileSystemAspects::GetEntriesState(const std::vector<path> &)");
    CheckStateValid();
    std::vector<path> prepared;
    prepared.reserve(paths.size());
    const bool isAdmin = IsAdmin();
    // One root point for the whole list, even while it changes.
    const std::string rootPoint = m_rootPointSet.load(std::memory_order_acquire) ? CopyRootPoint() : std::string();
    for (const path& p : paths)
    {
        prepared.push_back(PreparePathUnder(rootPoint, p));
        CheckAuditDirAccess(AuditRestrictType::Read, isAdmin, prepared.back());
    }
    return SmartAwait(PRIORITY, m_fileSystem, &FileSystemExtended::GetEntriesState, prepared);
}

FsEntryState::RemoteData FileSystemAspects::GetRemoteUploadState(const path& p)
{
    VELOR_FACADE_OPERATION("virtual FsEntryState::RemoteData FileSystemAspects::GetRemoteUploadState(const path &)");
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::Read, IsAdmin(), prepared);
    return SmartAwait(PRIORITY, m_fileSystem, &FileSystemExtended::GetRemoteUploadState, prepared);
}

// ---- Byte-range locks, times, owner and mode

bool FileSystemAspects::LockByteRange(const LockFileParams& params)
{
    VELOR_FACADE_OPERATION("virtual bool FileSystemAspects::LockByteRange(const LockFileParams &)",
                           HandleTuple(params.handle), params.offset, params.length);
    return Watched(LOCK, &FileSystem::LockByteRange, params);
}

void FileSystemAspects::UnlockByteRange(const UnlockFileParams& params)
{
    // A release of every range traces the range slots as 0, 0.
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::UnlockByteRange(const UnlockFileParams &)",
                           HandleTuple(params.handle), params.range ? params.range->offset : uint64_t(0),
                           params.range ? params.range->length : uint64_t(0));
    Watched(LOCK, &FileSystem::UnlockByteRange, params);
}

void FileSystemAspects::SetUpdateTime(const path& p, uint64_t time)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::SetUpdateTime(const path &, uint64)", p.string(), time);
    OnPath(AuditRestrictType::ModifyAttributes, METADATA, p, &FileSystem::SetUpdateTime, time);
}

void FileSystemAspects::SetUpdateTimeById(const FileContext& context, uint64_t time)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::SetUpdateTimeById(const FileContext &, uint64)",
                           ContextTuple(context), time);
    Watched(METADATA, &FileSystem::SetUpdateTimeById, context, time);
}

void FileSystemAspects::SetUnixOwner(const path& p, const UnixPermissions::Owner& owner)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::SetUnixOwner(const path &, const UnixPermissions::Owner &)",
                           p.string(), uint32_t(owner.uid), uint32_t(owner.gid));
    OnPath(AuditRestrictType::ModifyAttributes, PERMISSIONS, p, &FileSystem::SetUnixOwner, owner);
}

void FileSystemAspects::SetUnixMode(const path& p, uint32_t mode)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::SetUnixMode(const path &, uint32)", p.string(), mode);
    OnPath(AuditRestrictType::ModifyAttributes, PERMISSIONS, p, &FileSystem::SetUnixMode, mode);
}

void FileSystemAspects::SetUnixModeById(const LinkId& link, const INodeId& node, uint32_t mode)
{
    VELOR_FACADE_OPERATION("virtual void FileSystemAspects::SetUnixModeById(const LinkId &, const INodeId &, uint32)",
                           node.ToTupleElement(), mode);
    CheckStateValid();
    AwaitCheckAuditDirAccessById(m_fileSystem, AuditRestrictType::ModifyAttributes, IsAdmin(), link);
    // The actor checks the write permission on the link and stores the mode on the file: both must name
    // the same entry.
    const std::vector<LinkId> links = SmartAwait(PRIORITY, m_fileSystem, &FileSystemExtended::GetEntryLinkIds, node);
    if (std::find(links.begin(), links.end(), link) == links.end())
        VELOR_THROW(InvalidPathException("The path is invalid."), link, node);
    Execute([&] { SmartAwait(PRIORITY, m_fileSystem, &FileSystem::SetUnixModeById, link, node, mode); }, PERMISSIONS);
}

// ---- Audit hooks and hub time

void FileSystemAspects::LogAuditEventOnClose(const FileHandle& handle)
{
    const CallGuard call(m_calls);
    if (handle.read)
        LogAuditEventImpl(AuditOperation::FileRead, handle.fileId, handle.path);
    if (handle.written)
        LogAuditEventImpl(AuditOperation::FileWritten, handle.fileId, handle.path);
}

void FileSystemAspects::LogAuditEvent(AuditOperation::Type type, const FileId& id, const path& p,
                                      const std::optional<path>& target)
{
    const CallGuard call(m_calls);
    LogAuditEventImpl(type, id, p, target);
}

void FileSystemAspects::OnTimeSync(const HubTimeInfo& info)
{
    const CallGuard call(m_calls);
    // The audit step reads the provider under the same mutex; the provider itself is not thread-safe.
    std::lock_guard<std::mutex> lock(m_auditLock);
    m_auditTime->SyncHubTime(info);
}

// ---- Paths, entries and direct links

FileSystemAspects::path FileSystemAspects::GetEntryPath(const FileId& id, uint32_t snapshot)
{
    VELOR_FACADE_OPERATION("virtual path FileSystemAspects::GetEntryPath(const FileId &, uint32)");
    CheckStateValid();
    const path full = SmartAwait(PRIORITY, m_fileSystem, &FileSystemExtended::GetEntryPath, id, snapshot);
    if (!m_rootPointSet.load(std::memory_order_acquire) || FsUtils::IsRootPath(full))
        return full;
    std::lock_guard<SpinLock> lock(m_rootPointLock);
    return FsUtils::StripRootPoint(m_rootPoint, full);
}

bool FileSystemAspects::IsInSubtree(const FileId& subtreeRoot, const FileId& entry)
{
    VELOR_FACADE_OPERATION("virtual bool FileSystemAspects::IsInSubtree(const FileId &, const FileId &)");
    return Watched(PIN, &FileSystemExtended::IsInSubtree, subtreeRoot, entry);
}

FsEntry FileSystemAspects::GetEntryByIdOptionallyDecrypted(const FileContext& context)
{
    VELOR_FACADE_OPERATION("virtual FsEntry FileSystemAspects::GetEntryByIdOptionallyDecrypted(const FileContext &)");
    return Watched(GET_INFO, &FileSystemExtended::GetEntryByIdOptionallyDecrypted, context);
}

FsEntry FileSystemAspects::GetEntryWithParentIdHint(const GetEntryHintParams& params)
{
    VELOR_FACADE_OPERATION("virtual FsEntry FileSystemAspects::GetEntryWithParentIdHint(const GetEntryHintParams &)");
    return Watched(GET_INFO, &FileSystemExtended::GetEntryWithParentIdHint, params);
}

std::string FileSystemAspects::GetDirectLink(const path& p, int32_t linkVersion)
{
    VELOR_FACADE_OPERATION("virtual std::string FileSystemAspects::GetDirectLink(const path &, int32)", p.string());
    CheckStateValid();
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::DirectLink, IsAdmin(), prepared);
    return SmartAwait(PRIORITY, m_fileSystem, &FileSystemExtended::GetDirectLink, prepared, linkVersion);
}

bool FileSystemAspects::IsExternalFile(const path& p, uint32_t snapshot)
{
    VELOR_FACADE_OPERATION("virtual bool FileSystemAspects::IsExternalFile(const path &, uint32)");
    CheckStateValid();
    // Like every other path of the caller's view, it gets the root point and the NFD form.
    const path prepared = PreparePath(p);
    CheckAuditDirAccess(AuditRestrictType::Read, IsAdmin(), prepared);
    return Execute(
        [&] { return SmartAwait(PRIORITY, m_fileSystem, &FileSystemExtended::IsExternalFile, prepared, snapshot); },
        GET_INFO);
}

std::vector<LinkId> FileSystemAspects::GetEntryLinkIds(const INodeId& node) const
{
    VELOR_FACADE_OPERATION("virtual std::vector<LinkId> FileSystemAspects::GetEntryLinkIds(const INodeId &) const",
                           ToString(node));
    return Watched(GET_INFO, &FileSystemExtended::GetEntryLinkIds, node);
}

// ---- External files

FileHandle FileSystemAspects::CreateSingleObjectFile(const path& p, const std::string& dataStoreName,
                                                     const std::string& objectId,
                                                     const std::optional<SingleObjectFileMetadata>& metadata)
{
    const CallGuard call(m_calls);
    return OnPath(AuditRestrictType::CreateOrOpen, CREATE, p, &ExternalFiles::CreateSingleObjectFile, dataStoreName,
                  objectId, metadata);
}

ExternalFileInfo FileSystemAspects::GetExternalFileInfoById(const FileId& id)
{
    const CallGuard call(m_calls);
    return Watched(GET_INFO, &ExternalFiles::GetExternalFileInfoById, id);
}

ExternalFileInfo FileSystemAspects::GetExternalFileInfo(const path& p)
{
    const CallGuard call(m_calls);
    return OnPath(AuditRestrictType::Read, GET_INFO, p, &ExternalFiles::GetExternalFileInfo);
}

FileHandle FileSystemAspects::CreateHttpFile(const path& p, const std::string& url, std::optional<uint64_t> size)
{
    const CallGuard call(m_calls);
    return OnPath(AuditRestrictType::CreateOrOpen, CREATE, p, &ExternalFiles::CreateHttpFile, url, size);
}

void FileSystemAspects::UpdateHttpFileUrl(const path& p, const std::string& url, std::optional<uint64_t> size)
{
    const CallGuard call(m_calls);
    OnPath(AuditRestrictType::ModifyAttributes, METADATA, p, &ExternalFiles::UpdateHttpFileUrl, url, size);
}
