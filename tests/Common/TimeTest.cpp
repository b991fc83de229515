#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Time/DurationFormatter.h"
#include "Common/Time/MonotonicClock.h"
#include "Common/Time/SystemTimeProvider.h"
#include "Common/Time/TimeFormat.h"
#include "Common/Time/TimeUnits.h"
#include "Common/Time/TimerDispatcher.h"
#include "Common/Time/TodayProvider.h"
#include "TestSupport/LogCapture.h"

namespace
{

using namespace std::chrono_literals;
using std::chrono::steady_clock;

TEST(TimeUnitsTest, DayArithmetic)
{
    EXPECT_EQ(StartOfDayInSeconds(86399), 0);
    EXPECT_EQ(StartOfDayInSeconds(86400), 86400);
    EXPECT_EQ(StartOfDayInSeconds(-1), -86400);
    EXPECT_EQ(StartOfDayInSeconds(-86400), -86400);
    EXPECT_EQ(NextDayInSeconds(-200000, 1), 0);
    EXPECT_EQ(NextDayInSeconds(100, 2), 100 + 2 * 86400);
    EXPECT_EQ(NextDay(86400), 2 * 86400);
    EXPECT_EQ(GetToday() % 86400, 0);
    EXPECT_EQ(Time::Minutes::ToSeconds(3), 180);
    EXPECT_EQ(Time::Seconds::ToNanos(2), 2000000000);
    EXPECT_EQ(Time::Micros::ToSeconds(1999999), 1u);
    EXPECT_EQ(Time::Micros::FractionOfASecond(1000005), 5u);
    EXPECT_EQ(Time::Nanos::ToSeconds(2500000000), 2);
    EXPECT_EQ(Time::Nanos::SystemNow() % 1000, 0);
}

// A clock whose reading the test sets.
class ManualClock : public MonotonicClockBase
{
public:
    explicit ManualClock(int64_t* now) : m_now(now) {}
    int64_t Now() const override { return *m_now; }
    int64_t GetEpoch() const override { return m_epoch; }
    void SetEpoch(int64_t epoch) override { m_epoch = epoch; }

private:
    int64_t* m_now;
    int64_t m_epoch = 0;
};

TEST(SystemTimeProviderTest, FollowsHubTimeAndNeverGoesBack)
{
    int64_t clock = 1000;
    SystemTimeProvider provider("test.time", [&](const std::string&) { return std::make_unique<ManualClock>(&clock); });
    EXPECT_EQ(provider.Now(), 1000);
    clock = 1500;
    EXPECT_EQ(provider.Now(), 1500);

    provider.SyncHubTime(HubTimeInfo{1000000, 301}); // offset 1000150, epoch 1500
    EXPECT_EQ(provider.Now(), 1000150);
    clock = 1600;
    EXPECT_EQ(provider.Now(), 1000250);

    // A hub time behind what was handed out: answers step by one until the clock catches up.
    provider.SyncHubTime(HubTimeInfo{500, 0});
    EXPECT_EQ(provider.Now(), 1000251);
    EXPECT_EQ(provider.Now(), 1000252);
    clock = 1600 + 2000000;
    EXPECT_EQ(provider.Now(), 2000500);
}

TEST(SystemTimeProviderTest, DefaultClockAndEmptyBuilder)
{
    SystemTimeProvider provider("test.time", DefaultMonotonicClockBuilder);
    const int64_t a = provider.Now();
    const int64_t b = provider.Now();
    EXPECT_GE(b, a);
    EXPECT_NEAR(static_cast<double>(a), static_cast<double>(Time::Micros::Monotonic()), 1e6);
    EXPECT_THROW(SystemTimeProvider("x", SystemTimeProvider::ClockBuilder()), std::bad_function_call);
}

// A time provider that the test moves by hand.
class ManualTimeProvider : public TimeProvider
{
public:
    explicit ManualTimeProvider(steady_clock::time_point* now) : m_now(now) {}
    steady_clock::time_point Now() const override { return *m_now; }

private:
    steady_clock::time_point* m_now;
};

class TimerDispatcherTest : public ::testing::Test
{
protected:
    steady_clock::time_point now{};
    TimerDispatcher dispatcher{"test.timers", std::make_unique<ManualTimeProvider>(&now)};
    std::vector<int> fired;
    TimerDispatcher::Callback Record(int id)
    {
        return [this, id] { fired.push_back(id); };
    }
};

TEST_F(TimerDispatcherTest, LateTimerFiresOncePerPeriod)
{
    dispatcher.RegisterTimer(Record(1), 100ms);
    now += 350ms;
    dispatcher.Advance();
    EXPECT_EQ(fired, (std::vector<int>{1, 1, 1}));
    now += 49ms;
    dispatcher.Advance();
    EXPECT_EQ(fired.size(), 3u);
    now += 1ms; // exactly the 50 ms that were left
    dispatcher.Advance();
    EXPECT_EQ(fired.size(), 4u);
}

TEST_F(TimerDispatcherTest, HandlesAreReusedAndUnknownOnesRefused)
{
    const Handle a = dispatcher.RegisterTimer(Record(1), 10ms);
    const Handle b = dispatcher.RegisterTimer(Record(2), 10ms);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    EXPECT_TRUE(dispatcher.RemoveTimer(a));
    EXPECT_FALSE(dispatcher.RemoveTimer(a));
    EXPECT_FALSE(dispatcher.ResetTimer(a));
    EXPECT_FALSE(dispatcher.RemoveTimer(77));
    EXPECT_EQ(dispatcher.RegisterTimer(Record(3), 10ms), a);
    now += 10ms;
    dispatcher.Advance();
    EXPECT_EQ(fired, (std::vector<int>{3, 2}));
}

TEST_F(TimerDispatcherTest, ResetRestartsAccounting)
{
    const Handle h = dispatcher.RegisterTimer(Record(1), 100ms);
    now += 90ms;
    EXPECT_TRUE(dispatcher.ResetTimer(h));
    now += 90ms;
    dispatcher.Advance();
    EXPECT_TRUE(fired.empty());
    now += 10ms;
    dispatcher.Advance();
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(TimerDispatcherTest, PeriodFunctionIsAskedBeforeEveryFiring)
{
    std::vector<int64_t> periods = {100, 50, 50, 1000};
    size_t next = 0;
    dispatcher.RegisterTimer(Record(1),
                             [&] { return std::chrono::milliseconds(periods[std::min(next++, periods.size() - 1)]); });
    now += 200ms; // 100 initial, then 50 and 50
    dispatcher.Advance();
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(TimerDispatcherTest, DeactivationStopsThePassAndLaterAdvances)
{
    dispatcher.RegisterTimer(
        [this]
        {
            fired.push_back(1);
            dispatcher.Deactivate();
        },
        10ms);
    dispatcher.RegisterTimer(Record(2), 10ms);
    now += 30ms;
    dispatcher.Advance();
    EXPECT_EQ(fired, std::vector<int>{1});
    try
    {
        dispatcher.Advance();
        FAIL();
    }
    catch (const InvalidStateException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "TimerDispatcher was already shut down.");
    }
    dispatcher.Activate();
    dispatcher.Advance();
    EXPECT_GT(fired.size(), 1u);
}

TEST_F(TimerDispatcherTest, CallbacksMayRemoveAndRegisterTimers)
{
    Handle self = 0;
    Handle other = 0;
    self = dispatcher.RegisterTimer(
        [&]
        {
            fired.push_back(1);
            dispatcher.RemoveTimer(self);
            dispatcher.RemoveTimer(other);
            dispatcher.RegisterTimer(Record(3), 10ms); // takes a freed handle
        },
        10ms);
    other = dispatcher.RegisterTimer(Record(2), 10ms);
    now += 50ms;
    dispatcher.Advance();
    EXPECT_EQ(fired.front(), 1);
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 1), 1);
    EXPECT_EQ(std::count(fired.begin(), fired.end(), 2), 0);
}

TEST_F(TimerDispatcherTest, NonPositivePeriodsCannotLoopForever)
{
    EXPECT_THROW(dispatcher.RegisterTimer(Record(1), 0ms), InvalidArgumentException);
    EXPECT_THROW(dispatcher.RegisterTimer(Record(1), -5ms), InvalidArgumentException);
    dispatcher.RegisterTimer(Record(2), [] { return 0ms; });
    dispatcher.Advance();
    EXPECT_EQ(fired, std::vector<int>{2});
    now += 1h;
    dispatcher.Advance();
    EXPECT_EQ(fired, (std::vector<int>{2, 2}));
}

TEST_F(TimerDispatcherTest, ThrowingCallbackLeavesAdvance)
{
    int calls = 0;
    dispatcher.RegisterTimer(
        [&]
        {
            ++calls;
            throw std::runtime_error("boom");
        },
        10ms);
    now += 30ms;
    EXPECT_THROW(dispatcher.Advance(), std::runtime_error);
    EXPECT_EQ(calls, 1);
    // Still overdue by the 10 ms it had reached when the callback threw.
    EXPECT_THROW(dispatcher.Advance(), std::runtime_error);
    EXPECT_EQ(calls, 2);
}

TEST(TimerDispatcherLogTest, RegistrationAndUnknownHandlesAreLogged)
{
    LogCapture captured("test.timers.log");
    steady_clock::time_point now{};
    TimerDispatcher dispatcher("test.timers.log", std::make_unique<ManualTimeProvider>(&now));
    dispatcher.RegisterTimer([] {}, 250ms);
    dispatcher.RemoveTimer(5);
    dispatcher.ResetTimer(6);
    EXPECT_EQ(captured.Texts(), (std::vector<std::string>{
                                    "Registering timer with handle: [0] and initial delay: [250 ms]",
                                    "RemoveTimer() called for a non-existent timer with handleId: [5]. Discarding...",
                                    "ResetTimer() called for a non-existent timer with handleId: [6]. Discarding..."}));
    EXPECT_EQ(captured.Records()[1].level, LogLevel::Warning);
}

TEST(SystemTimeProviderLogTest, SyncIsLoggedAtDebugLevel)
{
    LogCapture captured("test.time.log");
    int64_t clock = 42;
    SystemTimeProvider provider("test.time.log",
                                [&](const std::string&) { return std::make_unique<ManualClock>(&clock); });
    provider.SyncHubTime(HubTimeInfo{1000, -3});
    ASSERT_EQ(captured.Records().size(), 1u);
    EXPECT_EQ(captured.Records()[0].level, LogLevel::Debug);
    EXPECT_EQ(captured.Texts()[0], "SyncHubTime: HubTime=[999], MonotonicNow=[42]");
}

TEST(TodayProviderTest, InstrumentedModeFreezesAndAdvances)
{
    TodayProvider today;
    EXPECT_EQ(today.Today(), GetToday());
    EXPECT_THROW(today.InstrumentedIncrement(), InvalidStateException);
    today.UseInstrumentedMode();
    const int64_t day = today.Today();
    EXPECT_EQ(today.InstrumentedIncrement(), day + 86400);
    EXPECT_EQ(today.Today(), day + 86400);
}

class TimeTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        m_savedTz = tz ? tz : "";
        m_hadTz = tz != nullptr;
    }
    void TearDown() override
    {
        if (m_hadTz)
            setenv("TZ", m_savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void UseZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::string m_savedTz;
    bool m_hadTz = false;
};

TEST_F(TimeTextTest, PrintsUtcAndLocal)
{
    EXPECT_EQ(PrintTime(0, TimeLocation::Utc), "1970-01-01T00:00:00Z");
    EXPECT_EQ(PrintTime(1709647629, TimeLocation::Utc), "2024-03-05T14:07:09Z");
    UseZone("CET-1");
    EXPECT_EQ(PrintTime(1709647629, TimeLocation::Local), "2024-03-05T15:07:09+0100");
    EXPECT_EQ(PrintTime(1709647629, static_cast<TimeLocation>(7)), "2024-03-05T14:07:09Z");
    EXPECT_EQ(GmTime(86400 + 3661).tm_hour, 1);
}

TEST_F(TimeTextTest, MicrosecondTimestampPutsSixDigitFractionBeforeZone)
{
    EXPECT_EQ(PrintMicrosecTimestamp(1000005, TimeLocation::Utc), "1970-01-01T00:00:01.000005Z");
    EXPECT_EQ(PrintMicrosecTimestamp(1709647629123456ull, TimeLocation::Utc), "2024-03-05T14:07:09.123456Z");
    UseZone("CET-1");
    EXPECT_EQ(PrintMicrosecTimestamp(1709647629000001ull, TimeLocation::Local), "2024-03-05T15:07:09.000001+0100");
    EXPECT_EQ(ParseUtcIsoTime(PrintMicrosecTimestamp(1709647629999999ull, TimeLocation::Utc)), 1709647629);
}

TEST_F(TimeTextTest, LocalTimeToUtc)
{
    UseZone("CET-1");
    EXPECT_EQ(LocalTimeToUTC(3600), 0);
    UseZone("UTC0");
    EXPECT_EQ(LocalTimeToUTC(1709647629), 1709647629);
}

TEST(ParseUtcIsoTimeTest, DatesAndTimes)
{
    EXPECT_EQ(ParseUtcIsoTime("1970-01-02Z"), 86400);
    EXPECT_EQ(ParseUtcIsoTime("1970-01-01T00:00:10.9Z"), 10);
    EXPECT_EQ(ParseUtcIsoTime("2024-03-05T14:07:09Z"), 1709647629);
    EXPECT_EQ(ParseUtcIsoTime("1969-12-31T23:59:59.5Z"), -1);
}

TEST(ParseUtcIsoTimeTest, Refusals)
{
    for (const std::string& text : std::vector<std::string>{"1970-01-01T00:00:10", "", "1970-01-01z"})
    {
        try
        {
            ParseUtcIsoTime(text);
            FAIL() << text;
        }
        catch (const InvalidArgumentException& e)
        {
            EXPECT_EQ(GetExceptionInnerWhat(e), "No UTC timezone designator" + text.substr(0, text.size()));
        }
    }
    for (const char* text : {"garbageZ", "1970-13-01Z", "1970-01-01T25:00:00Z", "1970-01-01T24:00:00Z", "Z",
                             "2024-02-30T00:00:00Z", "1970-01-01 00:00:00Z"})
        EXPECT_THROW(ParseUtcIsoTime(text), InvalidArgumentException) << text;
}

TEST(DurationFormatterTest, Units)
{
    EXPECT_EQ(DurationFormatter::Seconds(0), "0s");
    EXPECT_EQ(DurationFormatter::Seconds(2.004), "2s");
    EXPECT_EQ(DurationFormatter::Seconds(1.5), "1.50s");
    EXPECT_EQ(DurationFormatter::Seconds(0.25), "250ms");
    EXPECT_EQ(DurationFormatter::Seconds(0.0000015), "1.50us");
    EXPECT_EQ(DurationFormatter::Seconds(3600), "3600s");
    EXPECT_EQ(DurationFormatter::Seconds(0.001), "1ms");
    EXPECT_EQ(DurationFormatter::Seconds(-1.5), "-2s");
    EXPECT_EQ(DurationFormatter::Seconds(1e-12), "0ns");
}

} // namespace
