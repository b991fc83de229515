#pragma once
// The current UTC day (seconds since the epoch at the start of the day), from the system clock or, in
// instrumented mode, frozen at the day of construction and advanced by hand. There is no way back from
// instrumented mode.
//
// Not thread-safe: owned by one actor or thread.

#include <cstdint>

class TodayProvider
{
public:
    enum Mode : uint8_t
    {
        SystemTime = 0,
        Instrumented = 1,
    };

    TodayProvider();

    int64_t Today() const;
    void UseInstrumentedMode();
    // Advances the stored day by one and returns it. InvalidStateException in system mode.
    int64_t InstrumentedIncrement();

private:
    int64_t m_day;
    Mode m_mode = SystemTime;
};
