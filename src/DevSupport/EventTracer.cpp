#include "DevSupport/EventTracer.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/Logging.h"
#include "Common/Time/TimeFormat.h"
#include "Common/Utils/Singleton.h"

#include <filesystem>
#include <fstream>

#include <boost/format.hpp>

namespace
{
const Logger& Root()
{
    return Singleton<Logging>::Instance().GetRootLogger();
}
} // namespace

EventTracer::EventTracer(std::string name, bool enabled, size_t maximum)
    : m_name(std::move(name)), m_enabled(enabled), m_maximum(maximum)
{
}

bool EventTracer::IsActive() const
{
    return m_enabled.load(std::memory_order_relaxed) && m_started.load(std::memory_order_relaxed);
}

bool EventTracer::IsEnabled() const
{
    std::lock_guard<SpinLock> lock(m_lock);
    return m_enabled;
}

bool EventTracer::IsStarted() const
{
    std::lock_guard<SpinLock> lock(m_lock);
    return m_started;
}

size_t EventTracer::Size() const
{
    std::lock_guard<SpinLock> lock(m_lock);
    return m_events.size();
}

void EventTracer::SetMaxSize(size_t maximum)
{
    std::lock_guard<SpinLock> lock(m_lock);
    m_maximum = maximum;
    while (m_events.size() > m_maximum)
        m_events.pop_front();
}

void EventTracer::Clear()
{
    std::deque<Tuple> dropped;
    std::lock_guard<SpinLock> lock(m_lock);
    dropped.swap(m_events);
}

void EventTracer::SetEnabled(bool enabled)
{
    std::lock_guard<SpinLock> lock(m_lock);
    m_enabled = enabled;
}

void EventTracer::Start()
{
    std::lock_guard<SpinLock> lock(m_lock);
    m_started = true;
}

void EventTracer::DumpEvents(std::ostream& out)
{
    out << "\n" << m_name << " event tracer\n{\n";
    std::deque<Tuple> events;
    {
        std::lock_guard<SpinLock> lock(m_lock);
        events.swap(m_events);
    }
    {
        std::lock_guard<std::mutex> lock(m_dumpLock);
        for (const auto& event : events)
        {
            const auto micros = event.Size() > 0 ? event.Get(0).GetScalar() : 0;
            out << PrintMicrosecTimestamp(micros, Utc) << " (UTC) " << event.ToPrettyString() << "\n";
        }
    }
    out << "}\n";
}

EventTracer* EventTracerManager::GetTracer(const std::string& name)
{
    std::lock_guard<SpinLock> lock(m_lock);
    auto& slot = m_tracers[name];
    if (!slot)
        slot = std::make_unique<EventTracer>(name, m_tracingEnabled, m_maxEvents);
    return slot.get();
}

void EventTracerManager::EnableTracing()
{
    {
        std::lock_guard<SpinLock> lock(m_lock);
        if (m_tracingEnabled)
            return;
        m_tracingEnabled = true;
        for (auto& [name, tracer] : m_tracers)
            tracer->SetEnabled(true);
    }
    LOG_WARNING(Root(), "Event tracing enabled.");
}

void EventTracerManager::DisableTracing()
{
    {
        std::lock_guard<SpinLock> lock(m_lock);
        if (!m_tracingEnabled)
            return;
        m_tracingEnabled = false;
        for (auto& [name, tracer] : m_tracers)
            tracer->SetEnabled(false);
    }
    LOG_NOTICE(Root(), "Event tracing disabled.");
}

void EventTracerManager::ClearAllTracers()
{
    for (auto* tracer : GetAllTracers())
        tracer->Clear();
    LOG_NOTICE(Root(), "All channels cleared.");
}

void EventTracerManager::StartAllTracers()
{
    std::lock_guard<SpinLock> lock(m_lock);
    for (auto& [name, tracer] : m_tracers)
        tracer->Start();
}

void EventTracerManager::StartTracer(const std::string& name) const
{
    EventTracer* tracer = nullptr;
    {
        std::lock_guard<SpinLock> lock(m_lock);
        auto it = m_tracers.find(name);
        if (it != m_tracers.end())
            tracer = it->second.get();
    }
    if (!tracer)
        VELOR_THROW(InvalidArgumentException((boost::format("Tracer %s does not exist") % name).str()));
    tracer->Start();
    LOG_WARNING(Root(), "Tracer ", name, " started.");
}

void EventTracerManager::SetTracerSize(size_t maximum)
{
    std::lock_guard<SpinLock> lock(m_lock);
    m_maxEvents = maximum;
    for (auto& [name, tracer] : m_tracers)
        tracer->SetMaxSize(maximum);
}

void EventTracerManager::ConfigureTracing(size_t maximum)
{
    SetTracerSize(maximum);
    LOG_WARNING(Root(), "Max events per tracer set to ", maximum);
}

std::vector<EventTracer*> EventTracerManager::GetAllTracers() const
{
    std::lock_guard<SpinLock> lock(m_lock);
    std::vector<EventTracer*> tracers;
    tracers.reserve(m_tracers.size());
    for (const auto& [name, tracer] : m_tracers)
        tracers.push_back(tracer.get());
    return tracers;
}

void EventTracerManager::DumpEvents(std::ostream& out) const
{
    // The pointers are taken under the lock; the output runs without it, so writers never wait for I/O.
    for (auto* tracer : GetAllTracers())
        tracer->DumpEvents(out);
}

EventTracerManager::TraceInfo EventTracerManager::GetTraceInfo() const
{
    TraceInfo info{};
    {
        std::lock_guard<SpinLock> lock(m_lock);
        info.tracingEnabled = m_tracingEnabled;
        info.maxEventsPerTracer = m_maxEvents;
    }
    info.tracers = GetAllTracers();
    return info;
}

bool EventTracerManager::IsTracingEnabled() const
{
    std::lock_guard<SpinLock> lock(m_lock);
    return m_tracingEnabled;
}

void EventTracerManager::DumpTraceEvents(const std::string& names, std::string fileName, const std::string& directory)
{
    auto& manager = Singleton<EventTracerManager>::Instance();
    if (!manager.IsTracingEnabled())
        VELOR_THROW(InvalidStateException("Tracing is not currently enabled."));
    if (fileName.empty())
        fileName = "trace.etl";
    // Only a plain file name: the dump lands inside the log directory and nowhere else.
    const std::filesystem::path name(fileName);
    if (name.has_parent_path() || name.is_absolute() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string::npos || fileName.find('\\') != std::string::npos)
        VELOR_THROW(InvalidArgumentException("The dump file name must be a plain file name in the log directory"),
                    fileName);
    const auto path = (std::filesystem::path(directory) / name).string();

    std::ofstream out;
    std::vector<char> buffer(16 * 1024);
    out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    out.open(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        VELOR_THROW(IoException("Unable to open the trace dump file"), path);
    if (names.empty() || names == "all")
        manager.DumpEvents(out);
    else
        for (const auto& tracerName : SplitTracerNames(names))
        {
            EventTracer* tracer = nullptr;
            for (auto* t : manager.GetAllTracers())
                if (t->GetName() == tracerName)
                    tracer = t;
            if (tracer)
                tracer->DumpEvents(out);
        }
    out.close();
    if (out.fail())
        VELOR_THROW(IoException("Unable to write the trace dump file"), path);
    LOG_NOTICE(Root(), "Events dumped to ", path);
}

void EventTracerManager::DumpTraceEvents(const std::string& names, std::string fileName)
{
    std::string directory;
    if (const char* log = Logging::GetCrashLogPath())
        directory = std::filesystem::path(log).parent_path().string();
    if (directory.empty())
        directory = std::filesystem::current_path().string();
    DumpTraceEvents(names, std::move(fileName), directory);
}

EventTracer* GetEventTracer(const std::string& name)
{
    return Singleton<EventTracerManager>::Instance().GetTracer(name);
}

std::vector<std::string> SplitTracerNames(std::string names)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < names.size())
    {
        size_t comma = names.find(',', start);
        if (comma == std::string::npos)
            comma = names.size();
        pieces.push_back(names.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}
