// The log capture of the tests: records at its level or more severe only, also while another thread logs
// through the captured logger as the capture starts (an actor still starting when a test begins).

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <Poco/NullChannel.h>

#include "Common/Logger/Logger.h"
#include "TestSupport/LogCapture.h"

TEST(LogCaptureTest, ACaptureStartingWhileAnotherThreadLogsKeepsOnlyItsLevel)
{
    Logger logger("LogCaptureTest.Busy");
    // Nothing goes to the process's log while no capture holds the logger.
    logger.GetPocoLogger().setChannel(new Poco::NullChannel);
    logger.GetPocoLogger().setLevel(static_cast<int>(LogLevel::Info));
    std::atomic<bool> done{false};
    std::thread busy(
        [&]
        {
            while (!done.load())
                LOG_INFO(logger, "busy");
        });
    size_t recorded = 0;
    for (int round = 0; round < 20000 && recorded == 0; ++round)
    {
        LogCapture capture("LogCaptureTest.Busy", LogLevel::Error);
        LOG_ERROR(logger, "wanted");
        recorded = capture.Count("busy");
        EXPECT_EQ(capture.Count("wanted"), 1u);
    }
    done = true;
    busy.join();
    EXPECT_EQ(recorded, 0u) << "an info record reached a capture at error level";
}
