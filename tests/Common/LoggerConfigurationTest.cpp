#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>

#include "Common/Exception/CommonExceptions.h"
#include "Common/Logger/LoggersConfiguration.h"
#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"
#include "TestSupport/LogCapture.h"

using ::testing::Contains;
using ::testing::ElementsAre;

namespace
{
constexpr const char* NEW_LOGGER = "LoggerConfigTest.NewOne";

class LoggerConfigurationTest : public ::testing::Test
{
protected:
    LoggerConfigurationTest() : reporting("LoggerConfigTest.Daemon", LogLevel::Trace)
    {
        // A test asks for a logger nobody has made yet: one an earlier run made goes first. Nothing else
        // holds it.
        Poco::Logger::destroy(NEW_LOGGER);
        configuration = new Poco::Util::LayeredConfiguration;
        stored = new Poco::Util::MapConfiguration;
        configuration->add(stored, 0, true);
    }

    void TearDown() override
    {
        // Leave every logger of the process at info again.
        std::vector<std::string> names;
        Poco::Logger::names(names);
        for (const auto& n : names)
            Poco::Logger::get(n).setLevel(static_cast<int>(LogLevel::Info));
        reporting.GetLogger().GetPocoLogger().setLevel(static_cast<int>(LogLevel::Trace));
        Singleton<Logging>::Instance().DoSetFormat("default");
    }

    LoggersConfiguration Make()
    {
        return LoggersConfiguration(configuration.get(), {"LoggerConfigTest.AWS"}, &reporting.GetLogger(),
                                    [this](std::string level) { rootChanges.push_back(std::move(level)); });
    }

    int Level(const std::string& name) { return Poco::Logger::get(name).getLevel(); }

    LogCapture reporting;
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration;
    Poco::AutoPtr<Poco::Util::MapConfiguration> stored;
    std::vector<std::string> rootChanges;
};
} // namespace

TEST_F(LoggerConfigurationTest, NamedLoggerWithDescendants)
{
    auto config = Make();
    Logger child("LoggerConfigTest.Daemon.Child");
    stored->setString("logger.LoggerConfigTest/Daemon/Child", "error");
    stored->setString("logger.LoggerConfigTest/Daemon", "info");
    EXPECT_TRUE(config.SetLogLevel("DEBUG", "LoggerConfigTest.Daemon", true));
    EXPECT_EQ(stored->getString("logger.LoggerConfigTest/Daemon"), "DEBUG");
    EXPECT_FALSE(stored->has("logger.LoggerConfigTest/Daemon/Child"));
    EXPECT_EQ(Level("LoggerConfigTest.Daemon"), 7);
    EXPECT_EQ(Level("LoggerConfigTest.Daemon.Child"), 7);
    EXPECT_THAT(reporting.Records(),
                Contains(LogRecord{LogLevel::Notice, "'LoggerConfigTest.Daemon' log level set to: DEBUG (7)"}));
    EXPECT_FALSE(config.SetLogLevel("info", NEW_LOGGER, false));
    EXPECT_TRUE(rootChanges.empty());
}

TEST_F(LoggerConfigurationTest, RootLevelKeepsManagedLoggersAtInfo)
{
    auto config = Make();
    Logger aws("LoggerConfigTest.AWS");
    Logger awsChild("LoggerConfigTest.AWS.S3");
    Logger other("LoggerConfigTest.Other");
    EXPECT_TRUE(config.SetLogLevel("trace", "", false));
    EXPECT_EQ(Level("LoggerConfigTest.Other"), 8);
    EXPECT_EQ(Level(""), 8);
    EXPECT_EQ(Level("LoggerConfigTest.AWS"), 6);
    EXPECT_EQ(Level("LoggerConfigTest.AWS.S3"), 6);
    EXPECT_EQ(stored->getString("logLevel"), "trace");
    EXPECT_THAT(rootChanges, ElementsAre("trace"));
    EXPECT_THAT(reporting.Texts(), Contains("'root' log level set to: trace (8)"));
    config.SetLogLevel("trace", "", false);
    EXPECT_THAT(rootChanges, ElementsAre("trace")); // unchanged value: no second callback
}

TEST_F(LoggerConfigurationTest, LevelHooksAndBadLevels)
{
    std::vector<LogLevel> hooked;
    LoggersConfiguration::RegisterLevelHook("LoggerConfigTest.Hooked",
                                            [&](LogLevel level) { hooked.push_back(level); });
    auto config = Make();
    EXPECT_TRUE(config.SetLogLevel("debug", "LoggerConfigTest.Hooked", false));
    EXPECT_THAT(hooked, ElementsAre(LogLevel::Debug));
    EXPECT_FALSE(stored->has("logger.LoggerConfigTest/Hooked"));
    EXPECT_TRUE(reporting.Records().empty());
    // A later hook of the name replaces the first; a bad level reaches no hook.
    LoggersConfiguration::RegisterLevelHook("LoggerConfigTest.Hooked", [&](LogLevel) { hooked.clear(); });
    EXPECT_THROW(config.SetLogLevel("loud", "LoggerConfigTest.Hooked", false), InvalidArgumentException);
    EXPECT_TRUE(config.SetLogLevel("error", "LoggerConfigTest.Hooked", false));
    EXPECT_TRUE(hooked.empty());
    // Without its hook the name is an ordinary logger again.
    LoggersConfiguration::RegisterLevelHook("LoggerConfigTest.Hooked", {});
    config.SetLogLevel("error", "LoggerConfigTest.Hooked", false);
    EXPECT_EQ(stored->getString("logger.LoggerConfigTest/Hooked"), "error");
    EXPECT_EQ(Level("LoggerConfigTest.Hooked"), static_cast<int>(LogLevel::Error));
    reporting.Clear();

    EXPECT_EQ(config.ParseLogLevel("INFO"), LogLevel::Info);
    EXPECT_THROW(config.SetLogLevel("verbose", "LoggerConfigTest.Daemon", false), InvalidArgumentException);
    EXPECT_THAT(reporting.Records(), ElementsAre(LogRecord{LogLevel::Error, "Invalid log level: verbose"}));
    EXPECT_FALSE(stored->has("logger.LoggerConfigTest/Daemon"));
}

TEST_F(LoggerConfigurationTest, FormatKeyAndStartUp)
{
    auto config = Make();
    config.SetLogFormat("detailed");
    EXPECT_FALSE(stored->has("logFormat")); // equals the default read back
    config.SetLogFormat("%t");
    EXPECT_EQ(stored->getString("logFormat"), "%t");
    // "default" survives a restart as "default" (not as the read-back default "detailed").
    config.SetLogFormat("default");
    EXPECT_EQ(stored->getString("logFormat"), "default");
    stored->remove("logFormat");

    stored->setString("logger.LoggerConfigTest/Foo", "loud");
    stored->setString("logger.LoggerConfigTest/Bar", "error");
    reporting.Clear();
    config.SetUpLogging();
    EXPECT_EQ(stored->getString("logLevel"), "info");
    EXPECT_THAT(rootChanges, ElementsAre("info"));
    EXPECT_FALSE(stored->has("logger.LoggerConfigTest/Foo"));
    EXPECT_EQ(Level("LoggerConfigTest.Bar"), 3);
    const auto texts = reporting.Texts();
    EXPECT_THAT(texts,
                Contains(::testing::StartsWith("Failed to load configuration for key 'LoggerConfigTest/Foo': ")));
    EXPECT_THAT(texts, Contains("Successfully removed bad configuration for logger: LoggerConfigTest/Foo"));
    EXPECT_THAT(texts, Contains("Setting log format to: detailed"));
}
