// Event tracers: recent events of chosen components, kept in memory for diagnosing a running process.
//
// A component asks for its named tracer once (GetEventTracer) and keeps the pointer; each Trace call
// appends one event, a Tuple of the system time in microseconds followed by the arguments, to the
// tracer's bounded queue (the oldest event is dropped when it is full). Events are recorded only while
// tracing is enabled for the process and the tracer has been started.
//
//   trace point -> EventTracer (spin lock, deque<Tuple>) -> DumpEvents (drains, formats outside the lock)
//
// Thread-safety: any thread may Trace. The tracer's spin lock is held only to make and append an
// event, or to move the queue out for a dump; formatting and file output happen without it. Lock
// order: the manager's lock, then a tracer's lock. Tracers live until the process exits.
#pragma once

#include "Common/Logger/FunctionName.h"
#include "Common/Time/TimeUnits.h"
#include "Common/Tuple/Tuple.h"
#include "Common/Utils/SpinLock.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

class EventTracer
{
public:
    EventTracer(std::string name, bool enabled, size_t maximum);

    template <class... Args> void Trace(const Args&... args)
    {
        std::lock_guard<SpinLock> lock(m_lock);
        if (!(m_enabled && m_started))
            return;
        m_events.push_back(MakeEvent(args...));
        if (m_events.size() > m_maximum)
            m_events.pop_front();
    }

    template <class... Args> static Tuple MakeEvent(const Args&... args)
    {
        return Tuple::Make(Time::Micros::SystemNow(), args...);
    }

    std::string GetName() const { return m_name; }
    // Flags for trace points that test before they build arguments.
    bool IsActive() const;
    bool IsEnabled() const;
    bool IsStarted() const;
    size_t Size() const;

    void SetMaxSize(size_t maximum);
    void Clear();
    // Writes "\n<name> event tracer\n{\n", one line per event (oldest first), "}\n"; drains the tracer.
    void DumpEvents(std::ostream& out);

    void SetEnabled(bool enabled);
    void Start();

private:
    const std::string m_name;
    // Written under the lock, read without it by IsActive (trace points test it on hot paths).
    std::atomic<bool> m_enabled;
    std::atomic<bool> m_started{false};
    mutable SpinLock m_lock;
    std::mutex m_dumpLock;
    size_t m_maximum;
    std::deque<Tuple> m_events;
};

class EventTracerManager
{
public:
    struct TraceInfo
    {
        bool tracingEnabled;
        size_t maxEventsPerTracer;
        std::vector<EventTracer*> tracers; // in name order
    };

    EventTracer* GetTracer(const std::string& name);
    void EnableTracing();
    void DisableTracing();
    void ClearAllTracers();
    void StartAllTracers();
    // InvalidArgumentException "Tracer <name> does not exist" for a name without a tracer.
    void StartTracer(const std::string& name) const;
    void ConfigureTracing(size_t maximum);
    void SetTracerSize(size_t maximum);
    void DumpEvents(std::ostream& out) const;
    TraceInfo GetTraceInfo() const;
    std::vector<EventTracer*> GetAllTracers() const;
    bool IsTracingEnabled() const;

    // Dumps the named tracers ("" or "all": every tracer; otherwise comma-separated names, unknown ones
    // skipped) into `fileName`, a plain file name inside the log directory `directory` (the default,
    // "trace.etl", when empty). Refuses names with a directory part or "..", and a file that cannot be
    // opened or written, with InvalidArgumentException / IoException.
    static void DumpTraceEvents(const std::string& names, std::string fileName, const std::string& directory);
    // The same, into the directory of the process's file log (or the working directory without one).
    static void DumpTraceEvents(const std::string& names, std::string fileName);

private:
    // Held only to read or change the switch and the map; never during file output.
    mutable SpinLock m_lock;
    size_t m_maxEvents = 100000;
    bool m_tracingEnabled = false;
    std::map<std::string, std::unique_ptr<EventTracer>> m_tracers;
};

EventTracer* GetEventTracer(const std::string& name);

// Pieces between commas, not trimmed; a trailing comma adds no empty piece.
std::vector<std::string> SplitTracerNames(std::string names);

// Function trace point: with an active tracer, traces (call id, "<name>", arguments...) on entry and
// (call id, "<name> exited", elapsed microseconds) when the scope ends.
class FunctionTraceScope
{
public:
    FunctionTraceScope() = default;
    FunctionTraceScope(EventTracer* tracer, const std::string* exitedName, uint64_t callId)
        : m_tracer(tracer), m_exitedName(exitedName), m_callId(callId), m_start(std::chrono::steady_clock::now())
    {
    }
    FunctionTraceScope(const FunctionTraceScope&) = delete;
    FunctionTraceScope& operator=(const FunctionTraceScope&) = delete;
    ~FunctionTraceScope()
    {
        if (m_tracer)
            m_tracer->Trace(m_callId, *m_exitedName,
                            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                      std::chrono::steady_clock::now() - m_start)
                                                      .count()));
    }
    void Activate(EventTracer* tracer, const std::string* exitedName, uint64_t callId)
    {
        m_tracer = tracer;
        m_exitedName = exitedName;
        m_callId = callId;
        m_start = std::chrono::steady_clock::now();
    }

private:
    EventTracer* m_tracer = nullptr;
    const std::string* m_exitedName = nullptr;
    uint64_t m_callId = 0;
    std::chrono::steady_clock::time_point m_start{};
};

// Operation trace point with a name given at run time: with an active tracer, traces (call id, name,
// arguments...) at construction and (call id, name + " exited", elapsed microseconds) on every way out.
// Each Tag has one call id counter, shared by every scope of that tag.
template <class Tag> class NamedCallTrace
{
public:
    template <class... Args>
    NamedCallTrace(EventTracer* tracer, const char* name, const Args&... args)
        : m_tracer(tracer && tracer->IsActive() ? tracer : nullptr), m_name(name)
    {
        if (!m_tracer)
            return;
        m_callId = ++NextCallId();
        m_start = std::chrono::steady_clock::now();
        m_tracer->Trace(m_callId, m_name, args...);
    }
    ~NamedCallTrace()
    {
        if (!m_tracer)
            return;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start);
        m_tracer->Trace(m_callId, std::string(m_name) + " exited", static_cast<uint64_t>(elapsed.count()));
    }
    NamedCallTrace(const NamedCallTrace&) = delete;
    NamedCallTrace& operator=(const NamedCallTrace&) = delete;

private:
    static std::atomic<uint64_t>& NextCallId()
    {
        static std::atomic<uint64_t> counter{0};
        return counter;
    }

    EventTracer* m_tracer;
    const char* m_name;
    uint64_t m_callId = 0;
    std::chrono::steady_clock::time_point m_start;
};

#define VELOR_TRACE_CONCAT2(a, b) a##b
#define VELOR_TRACE_CONCAT(a, b) VELOR_TRACE_CONCAT2(a, b)

// `tracer` is the component's EventTracer* (may be null).
#define TRACE_FUNCTION(tracer, ...)                                                                                    \
    ::FunctionTraceScope VELOR_TRACE_CONCAT(velorTraceScope_, __LINE__);                                               \
    if (::EventTracer* velorTracer_ = (tracer); velorTracer_ && velorTracer_->IsActive())                              \
    {                                                                                                                  \
        static const std::string __traceFuncEntered__ =                                                                \
            GetShortName(GetFunctionNameFromSignature(__PRETTY_FUNCTION__));                                           \
        static const std::string __traceFuncExited__ = __traceFuncEntered__ + " exited";                               \
        static std::atomic<uint64_t> nextCallId{0};                                                                    \
        const uint64_t velorCallId_ = ++nextCallId;                                                                    \
        velorTracer_->Trace(velorCallId_, __traceFuncEntered__ __VA_OPT__(, ) __VA_ARGS__);                            \
        VELOR_TRACE_CONCAT(velorTraceScope_, __LINE__).Activate(velorTracer_, &__traceFuncExited__, velorCallId_);     \
    }                                                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
    } while (0)
