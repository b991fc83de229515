#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Logger/CoalescingLogger.h"
#include "Common/Logger/ThresholdGauge.h"
#include "TestSupport/LogCapture.h"

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace
{
constexpr std::chrono::milliseconds LONG_INTERVAL = std::chrono::hours(1);
}

TEST(LoggerCoalescing, FirstAtOnceThenOneSummaryPerKey)
{
    LogCapture target("CoalescingTest.Summary");
    {
        CoalescingLogger coalescing(&target.GetLogger(), LONG_INTERVAL);
        for (const char* a : {"x", "y", "z"})
            coalescing.Log(LogLevel::Error, "Store failed", a);
        for (int i = 1; i <= 7; ++i)
            coalescing.Log(LogLevel::Warning, "Store failed", i);
        coalescing.Log(LogLevel::Error, "Once only", "q");
        coalescing.Log(LogLevel::Notice, "Not coalesced", 1);
        coalescing.Log(LogLevel::Notice, "Not coalesced", 2);
        EXPECT_THAT(target.Texts(), ElementsAre("Store failed x", "Store failed 1", "Once only q", "Not coalesced 1",
                                                "Not coalesced 2"));
        target.Clear();
    } // the destructor flushes
    EXPECT_THAT(target.Records(),
                UnorderedElementsAre(
                    LogRecord{LogLevel::Error, "Store failed (arguments: x,y,z) [occurred 3 times]"},
                    LogRecord{LogLevel::Warning, "Store failed (arguments: 1,2,3,4,5,...) [occurred 7 times]"}));
}

TEST(LoggerCoalescing, FlushStartsANewIntervalAndDisabledLevelsAreDropped)
{
    LogCapture target("CoalescingTest.Interval", LogLevel::Error);
    CoalescingLogger coalescing(&target.GetLogger(), LONG_INTERVAL);
    coalescing.Log(LogLevel::Warning, "below level", 1);
    coalescing.Log(LogLevel::Error, "E", 1);
    coalescing.Log(LogLevel::Error, "E", 2);
    coalescing.CoalesceAndFlush();
    coalescing.Log(LogLevel::Error, "E", 3);
    EXPECT_THAT(target.Texts(), ElementsAre("E 1", "E (arguments: 1,2) [occurred 2 times]", "E 3"));
}

TEST(LoggerCoalescing, MessagesAfterTheFinalFlushAreWrittenAtOnce)
{
    LogCapture target("CoalescingTest.AfterStop");
    CoalescingLogger coalescing(&target.GetLogger(), LONG_INTERVAL);
    coalescing.Log(LogLevel::Error, "E", 1);
    coalescing.Log(LogLevel::Error, "E", 2);
    coalescing.Stop();
    coalescing.Log(LogLevel::Error, "E", 3);
    coalescing.Log(LogLevel::Error, "E", 4);
    EXPECT_THAT(target.Texts(), ElementsAre("E 1", "E (arguments: 1,2) [occurred 2 times]", "E 3", "E 4"));
}

TEST(LoggerCoalescing, ArgumentContainer)
{
    ArgumentContainer none;
    EXPECT_EQ(none.ToString(), "");
    ArgumentContainer six;
    for (int i = 0; i < 6; ++i)
        six.AddConcatenated(std::to_string(i));
    EXPECT_EQ(six.ToString(), "0,1,2,3,4,...");
}

namespace
{
// A gauge clock that tests move by hand.
class ManualThresholdLogger : public ThresholdLogger
{
public:
    using ThresholdLogger::ThresholdLogger;
    Clock::time_point Now() const override { return now; }
    Clock::time_point now{};
};
} // namespace

TEST(LoggerThreshold, RiseFallAndLevels)
{
    LogCapture target("ThresholdTest.Levels");
    ManualThresholdLogger gauge(60, 0.99);
    gauge.SetLogger(&target.GetLogger());
    gauge.SetLowThreshold(10'000);
    gauge.SetMediumThreshold(20'000);
    gauge.SetHighThreshold(30'000);

    EXPECT_EQ(gauge.NextSample(15'000), 1);
    EXPECT_EQ(gauge.GetLevel(), 1);
    EXPECT_EQ(gauge.NextSample(15'000), 0);
    EXPECT_EQ(gauge.NextSample(40'000), 1); // 1 of 3 samples in band 3: more than 1% above high
    EXPECT_EQ(gauge.GetLevel(), 3);
    EXPECT_THAT(target.Records(), ElementsAre(LogRecord{LogLevel::Notice, "Values >= 10000"},
                                              LogRecord{LogLevel::Error, "Values >= 30000"}));
    target.Clear();

    // The window slides: after 60 one-second buckets of fast samples the slow ones are gone.
    for (int i = 0; i < 61; ++i)
    {
        gauge.now += std::chrono::seconds(1);
        gauge.NextSample(1);
    }
    EXPECT_EQ(gauge.GetLevel(), 0);
    EXPECT_THAT(target.Records(), ElementsAre(LogRecord{LogLevel::Info, "Values <= 10000"}));
}

TEST(LoggerThreshold, ThresholdOrderAndReset)
{
    ThresholdGauge gauge(4, 0.5);
    gauge.SetLowThreshold(10);
    gauge.SetMediumThreshold(20);
    gauge.SetHighThreshold(30);
    gauge.SetHighThreshold(5);
    EXPECT_EQ(gauge.GetLowThreshold(), 5);
    EXPECT_EQ(gauge.GetMediumThreshold(), 5);
    EXPECT_EQ(gauge.GetHighThreshold(), 5);
    gauge.SetLowThreshold(50);
    EXPECT_EQ(gauge.GetMediumThreshold(), 50);
    EXPECT_EQ(gauge.GetHighThreshold(), 50);

    for (int i = 0; i < 3; ++i)
        gauge.NextSample(1);
    EXPECT_EQ(gauge.GetLevel(), 0);
    for (int i = 0; i < 3; ++i)
        gauge.NextSample(100);
    EXPECT_EQ(gauge.GetLevel(), 3); // 3 of 6 below low: not more than half
    gauge.Reset();
    EXPECT_EQ(gauge.GetLevel(), 0);
    EXPECT_EQ(gauge.NextSample(1), 0);
}
