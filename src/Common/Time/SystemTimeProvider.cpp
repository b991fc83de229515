#include "Common/Time/SystemTimeProvider.h"

SystemTimeProvider::SystemTimeProvider(const std::string& name, const ClockBuilder& builder)
    : m_logger(name), m_clock(builder(name))
{
}

int64_t SystemTimeProvider::Raise(int64_t candidate)
{
    if (candidate < m_lastNow)
        candidate = m_lastNow + 1;
    m_lastNow = candidate;
    return candidate;
}

int64_t SystemTimeProvider::Now()
{
    return Raise(m_clock->Now() - m_clock->GetEpoch() + m_hubOffset);
}

void SystemTimeProvider::SyncHubTime(const HubTimeInfo& info)
{
    const int64_t a = m_clock->Now();
    // Account for the time already handed out, so that later answers cannot fall below it.
    if (m_hubOffset != 0)
        Raise(a - m_clock->GetEpoch() + m_hubOffset);
    m_hubOffset = info.hubTime + info.roundTrip / 2;
    m_clock->SetEpoch(a);
    LOG_DEBUG(m_logger, "SyncHubTime: HubTime=[", m_hubOffset, "], MonotonicNow=[", a, "]");
}
