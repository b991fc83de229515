#include "Common/Time/TimerDispatcher.h"

#include "Common/Exception/CommonExceptions.h"

TimerDispatcher::TimerDispatcher(const std::string& name, std::unique_ptr<TimeProvider> timeProvider)
    : m_logger(name), m_timeProvider(std::move(timeProvider))
{
    if (!m_timeProvider)
        VELOR_THROW(InvalidArgumentException("TimerDispatcher needs a time provider"));
}

TimerDispatcher::~TimerDispatcher()
{
    // The handle list, then the provider, then the timer records, last slot first.
    m_handles = HandleProvider();
    m_timeProvider.reset();
    while (!m_timers.empty())
        m_timers.pop_back();
}

Handle TimerDispatcher::RegisterTimer(Callback callback, PeriodFunction periodFunction)
{
    auto record = std::make_shared<TimerData>();
    record->remaining = periodFunction().count();
    record->reference = m_timeProvider->Now();
    record->callback = std::move(callback);
    record->periodFunction = std::move(periodFunction);
    const int64_t delay = record->remaining;

    const Handle handle = m_handles.Provide();
    if (handle < m_timers.size())
        m_timers[handle] = std::move(record);
    else
        m_timers.push_back(std::move(record));
    LOG_DEBUG(m_logger, "Registering timer with handle: [", handle, "] and initial delay: [", delay, " ms]");
    return handle;
}

Handle TimerDispatcher::RegisterTimer(Callback callback, std::chrono::milliseconds period)
{
    if (period.count() <= 0)
        VELOR_THROW(InvalidArgumentException("Timer period must be positive"), period.count());
    return RegisterTimer(std::move(callback), [period] { return period; });
}

bool TimerDispatcher::RemoveTimer(Handle handle)
{
    if (!IsRegistered(handle))
    {
        LOG_WARNING(m_logger, "RemoveTimer() called for a non-existent timer with handleId: [", handle,
                    "]. Discarding...");
        return false;
    }
    m_timers[handle].reset();
    m_handles.Invalidate(handle);
    return true;
}

bool TimerDispatcher::ResetTimer(Handle handle)
{
    if (!IsRegistered(handle))
    {
        LOG_WARNING(m_logger, "ResetTimer() called for a non-existent timer with handleId: [", handle,
                    "]. Discarding...");
        return false;
    }
    TimerData& record = *m_timers[handle];
    record.reference = m_timeProvider->Now();
    record.remaining = record.periodFunction().count();
    return true;
}

void TimerDispatcher::Advance()
{
    using namespace std::chrono;
    if (!m_active)
        VELOR_THROW(InvalidStateException("TimerDispatcher was already shut down."));

    const steady_clock::time_point now = m_timeProvider->Now();
    // The size is read anew on every step: callbacks may add timers.
    for (size_t index = 0; index < m_timers.size(); ++index)
    {
        const std::shared_ptr<TimerData> record = m_timers[index];
        if (!record)
            continue;

        const steady_clock::time_point t = m_timeProvider->Now();
        record->remaining -= duration_cast<milliseconds>(t - record->reference).count();
        record->reference = now;

        while (record->remaining <= 0)
        {
            const int64_t period = record->periodFunction().count();
            // A period that cannot run out fires once per pass instead of without end.
            const bool once = period <= 0;
            if (once)
                record->remaining = 0;
            else
                record->remaining += period;

            record->callback();
            if (!m_active)
                return;
            if (index >= m_timers.size() || m_timers[index] != record || once)
                break; // removed (or replaced) by its own callback
        }
    }
}
