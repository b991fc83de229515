#include "Common/Time/TodayProvider.h"

#include "Common/Exception/CommonExceptions.h"
#include "Common/Time/TimeUnits.h"

TodayProvider::TodayProvider() : m_day(GetToday()) {}

int64_t TodayProvider::Today() const
{
    return m_mode == Instrumented ? m_day : GetToday();
}

void TodayProvider::UseInstrumentedMode()
{
    m_mode = Instrumented;
}

int64_t TodayProvider::InstrumentedIncrement()
{
    if (m_mode != Instrumented)
        VELOR_THROW(InvalidStateException("TodayProvider - InstrumentedIncrement used with SystemTime mode"));
    m_day = NextDay(m_day);
    return m_day;
}
