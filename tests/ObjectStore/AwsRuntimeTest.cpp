// The S3 layer's process-wide runtime: the user count of its start and stop, and its log sink's two
// level maps, written through the logger "AWS".

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "ObjectStore/S3/AwsLogger.h"
#include "ObjectStore/S3/AwsSdkManager.h"
#include "TestSupport/LogCapture.h"

using namespace S3;

TEST(AwsRuntimeTest, StartAndStopCountTheirUsers)
{
    const size_t users = AwsSdkManager::GetUserCount();
    AwsSdkManager::InitApi();
    AwsSdkManager::InitApi();
    AwsSdkManager::ShutdownApi();
    EXPECT_EQ(AwsSdkManager::GetUserCount(), users + 1);
    AwsSdkManager::ShutdownApi();
    EXPECT_EQ(AwsSdkManager::GetUserCount(), users);
    if (users == 0)
    {
        // A surplus stop changes nothing.
        AwsSdkManager::ShutdownApi();
        EXPECT_EQ(AwsSdkManager::GetUserCount(), 0u);
    }
}

TEST(AwsRuntimeTest, TheStartLeavesTheEnvironmentAlone)
{
    ::setenv("AWS_DEFAULT_REGION", "eu-central-1", 1);
    AwsSdkManager::InitApi();
    EXPECT_STREQ(std::getenv("AWS_DEFAULT_REGION"), "eu-central-1");
    AwsSdkManager::ShutdownApi();
    ::unsetenv("AWS_DEFAULT_REGION");
}

TEST(AwsRuntimeTest, LevelsMapBothWays)
{
    const std::vector<std::pair<int, AwsLogLevel>> verbosity = {
        {0, AwsLogLevel::Off},   {1, AwsLogLevel::Fatal}, {3, AwsLogLevel::Fatal},
        {6, AwsLogLevel::Fatal}, {7, AwsLogLevel::Warn},  {8, AwsLogLevel::Trace},
    };
    for (const auto& [system, layer] : verbosity)
        EXPECT_EQ(AwsLogger::ToAwsLogLevel(system), layer) << system;
    const std::vector<std::pair<AwsLogLevel, LogLevel>> written = {
        {AwsLogLevel::Off, LogLevel::Disabled}, {AwsLogLevel::Fatal, LogLevel::Fatal},
        {AwsLogLevel::Error, LogLevel::Debug},  {AwsLogLevel::Warn, LogLevel::Debug},
        {AwsLogLevel::Info, LogLevel::Trace},   {AwsLogLevel::Debug, LogLevel::Trace},
        {AwsLogLevel::Trace, LogLevel::Trace},  {static_cast<AwsLogLevel>(7), LogLevel::Fatal},
    };
    for (const auto& [layer, system] : written)
        EXPECT_EQ(AwsLogger::ToSystemLevel(layer), system) << static_cast<int>(layer);
}

TEST(AwsRuntimeTest, MessagesPassByTheAwsLoggersLevel)
{
    struct Case
    {
        LogLevel loggerLevel;
        AwsLogLevel message;
        bool written;
        LogLevel at;
    };
    const std::vector<Case> cases = {
        {LogLevel::Info, AwsLogLevel::Error, false, LogLevel::Disabled},
        {LogLevel::Info, AwsLogLevel::Fatal, true, LogLevel::Fatal},
        {LogLevel::Debug, AwsLogLevel::Warn, true, LogLevel::Debug},
        {LogLevel::Debug, AwsLogLevel::Info, false, LogLevel::Disabled},
        {LogLevel::Trace, AwsLogLevel::Debug, true, LogLevel::Trace},
        {LogLevel::Disabled, AwsLogLevel::Fatal, false, LogLevel::Disabled},
    };
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    for (const Case& c : cases)
    {
        LogCapture capture(AwsLogger::LOGGER_NAME, c.loggerLevel);
        const AwsLogger logger;
        logger.LogStream(c.message, "tag", "the message");
        const auto records = capture.Records();
        ASSERT_EQ(records.size(), c.written ? 1u : 0u) << static_cast<int>(c.loggerLevel) << capture.All();
        if (c.written)
            EXPECT_EQ(records[0], (LogRecord{c.at, thread.str() + " | the message"}));
    }
}
