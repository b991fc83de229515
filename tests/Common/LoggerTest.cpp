#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include <Poco/FileChannel.h>
#include <Poco/Message.h>
#include <Poco/Process.h>

#include "Common/Logger/FunctionLog.h"
#include "Common/Logger/FunctionName.h"
#include "LoggerTestSupport.h"
#include "VelorTestPaths.h"

using namespace LoggerTest;

namespace
{
std::vector<std::string> LinesEndingWith(const std::vector<std::string>& lines, const std::string& suffix)
{
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (EndsWith(l, suffix))
            out.push_back(l);
    return out;
}
} // namespace

TEST(LoggingLevels, ParseLevelAndLevelToString)
{
    const std::vector<std::pair<std::string, int>> parse = {
        {"disabled", 0}, {"fatal", 1}, {"critical", 2}, {"error", 3}, {"warning", 4}, {"notice", 5},
        {"info", 6},     {"debug", 7}, {"trace", 8},    {"Info", -1}, {"", -1},       {"verbose", -1}};
    for (const auto& [name, number] : parse)
    {
        EXPECT_EQ(Logging::ParseLevel(name), number) << name;
        if (number >= 0)
        {
            EXPECT_EQ(Logging::LevelToString(number), name);
        }
    }
    EXPECT_EQ(Logging::LevelToString(-1), "disabled");
    EXPECT_EQ(Logging::LevelToString(9), "disabled");
    EXPECT_EQ(Logging::LevelToString(8), "trace");
}

TEST(LoggingFunctionNames, SignaturesAndShortNames)
{
    const std::vector<std::pair<std::string, std::string>> signatures = {
        {"virtual std::shared_ptr<Response> ProxyBase<KeyRangeLocking::KeyRangeLockingBase>::SendAndAwaitInternal("
         "const Request&, int)",
         "ProxyBase<KeyRangeLocking::KeyRangeLockingBase>::SendAndAwaitInternal"},
        {"void Store::Put(int)", "Store::Put"},
        {"main", "main"},
        {"int f", "f"},
    };
    for (const auto& [signature, name] : signatures)
        EXPECT_EQ(GetFunctionNameFromSignature(signature), name);
    EXPECT_EQ(GetShortName("HttpStore::GetObject"), "GetObject");
    EXPECT_EQ(GetShortName("FileStore::FileStoreActor::AwaitFetchBlocks"), "FileStoreActor::AwaitFetchBlocks");
    EXPECT_EQ(GetShortName("a:b"), "a:b");
    EXPECT_EQ(GetShortName("plain"), "plain");
}

TEST(LoggingBanners, EachBannerLineIs80Characters)
{
    EXPECT_EQ(Logging::BannerRule(), std::string(80, '='));
    EXPECT_EQ(Logging::BannerBlank(), "===" + std::string(74, ' ') + "===");
    EXPECT_EQ(Logging::BannerStartTitle(),
              "===                             Process started                              ===");
    EXPECT_EQ(Logging::BannerStopTitle(),
              "===                             Process stopped                              ===");
    for (const auto* line :
         {&Logging::BannerRule(), &Logging::BannerBlank(), &Logging::BannerStartTitle(), &Logging::BannerStopTitle()})
        EXPECT_EQ(line->size(), 80u);
}

TEST(LoggingFileLog, StartsWithBannerAndUsesDefaultLineFormat)
{
    const auto& path = FileLogPath();
    const size_t first = LineCount();
    Logger daemon("Daemon");
    LOG_INFO(daemon, "Starting golden line");
    const auto written = WaitForMarker("Starting golden line", first);
    const auto lines = ReadLines(path); // the banner opens the file

    ASSERT_GE(lines.size(), 8u);
    const std::string prefix =
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \| I \| )" + std::to_string(Poco::Process::id()) + R"( \|  \|  )";
    const std::vector<std::string> banner = {Logging::BannerRule(), Logging::BannerBlank(), Logging::BannerStartTitle(),
                                             Logging::BannerBlank(), Logging::BannerRule()};
    for (size_t i = 0; i < banner.size(); ++i)
    {
        EXPECT_TRUE(std::regex_search(lines[i], std::regex(prefix))) << lines[i];
        EXPECT_TRUE(EndsWith(lines[i], "|  " + banner[i])) << lines[i];
    }
    EXPECT_TRUE(EndsWith(lines[5], " |  PID: " + std::to_string(Poco::Process::id()) + ", version: 3.7, Build 8432"))
        << lines[5];
    EXPECT_TRUE(EndsWith(lines[6], " |  File log initialized to " + path)) << lines[6];

    const auto golden = LinesEndingWith(written, "Starting golden line");
    ASSERT_EQ(golden.size(), 1u);
    EXPECT_TRUE(std::regex_match(golden[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \| I \| )" +
                                                       std::to_string(Poco::Process::id()) +
                                                       R"( \| Daemon \|  Starting golden line)")))
        << golden[0];
}

TEST(LoggingFileLog, FormatsCanChangeAtRunTime)
{
    const size_t first = LineCount();
    auto& logging = Singleton<Logging>::Instance();
    Logger logger("FormatTest");

    // Queued records take the format that is current when the writer thread renders them, so each
    // marker is awaited before the next switch.
    logging.DoSetFormat("detailed");
    LOG_WARNING(logger, "detailed marker");
    WaitForMarker("detailed marker", first);
    logging.DoSetFormat("%t");
    LOG_WARNING(logger, "bare marker");
    WaitForMarker("bare marker", first);
    logging.DoSetFormat("default");
    LOG_WARNING(logger, "default marker");
    const auto lines = WaitForMarker("default marker", first);

    const auto detailed = LinesEndingWith(lines, "detailed marker");
    ASSERT_EQ(detailed.size(), 1u);
    EXPECT_TRUE(std::regex_match(detailed[0], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z \| W \| \d+ \| )"
                                                         R"(FormatTest \|  detailed marker)")))
        << detailed[0];
    EXPECT_THAT(lines, ::testing::Contains("bare marker"));
    const auto def = LinesEndingWith(lines, "default marker");
    ASSERT_EQ(def.size(), 1u);
    EXPECT_TRUE(std::regex_match(def[0], std::regex(R"(.*\.\d{3}Z \| W \| \d+ \| FormatTest \|  default marker)")));
}

TEST(LoggingFileLog, LineBreaksSplitRecordsAndEmptyLinesVanish)
{
    const size_t start = LineCount();
    Logger logger("SplitTest");
    LOG_ERROR(logger, "first-half\r\nsecond-half");
    LOG_ERROR(logger, "\n");
    LOG_ERROR(logger, "split done");
    const auto lines = WaitForMarker("split done", start);
    const auto first = LinesEndingWith(lines, "|  first-half");
    const auto second = LinesEndingWith(lines, "|  second-half");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_THAT(first[0], ::testing::HasSubstr(" | E | "));
    EXPECT_THAT(second[0], ::testing::HasSubstr(" | E | "));
    EXPECT_TRUE(LinesEndingWith(lines, "SplitTest |  ").empty());
}

TEST(LoggingFileLog, CrashTextIsWrittenBareAndSynchronously)
{
    FileLogPath();
    Singleton<Logging>::Instance().DoLogCrashMessage("crash text marker");
    // Synchronous: already in the file when the call returns.
    EXPECT_THAT(ReadLines(FileLogPath()), ::testing::Contains("crash text marker"));
}

TEST(LoggingLoggers, ChildNamesForbiddenCharacterAndListing)
{
    FileLogPath();
    Logger parent("ParentA");
    Logger child(parent, "B");
    EXPECT_EQ(child.GetName(), "ParentA.B");
    Logger odd("x/y");
    Logger again("x/y"); // not new: no second warning
    const auto lines = WaitForMarker("contains forbidden character: '/'");
    const auto warning = LinesEndingWith(lines, "|  Logger with name 'x/y' contains forbidden character: '/'");
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_THAT(warning[0], ::testing::HasSubstr(" | W | "));
    EXPECT_THAT(warning[0], ::testing::HasSubstr(" | x/y | "));

    child.GetPocoLogger().setLevel(static_cast<int>(LogLevel::Trace));
    const auto loggers = Singleton<Logging>::Instance().DoListLoggers();
    ASSERT_FALSE(loggers.empty());
    EXPECT_EQ(loggers.front().first, "");
    EXPECT_THAT(loggers, ::testing::Contains(std::make_pair(std::string("ParentA.B"), 8)));
    EXPECT_TRUE(std::is_sorted(loggers.begin(), loggers.end()));
}

namespace
{
int LoggedFunction(const Logger& logger, int value, bool fail)
{
    LOG_FUNCTION(logger, value, "text");
    if (fail)
        throw std::runtime_error("boom");
    return value;
}
} // namespace

TEST(LoggingFunctionLog, EnteredAndExitedLines)
{
    const size_t first = LineCount();
    Logger logger("FunctionLogTest");
    logger.GetPocoLogger().setLevel(static_cast<int>(LogLevel::Debug));
    LoggedFunction(logger, 42, false);
    EXPECT_THROW(LoggedFunction(logger, 7, true), std::runtime_error);
    logger.GetPocoLogger().setLevel(static_cast<int>(LogLevel::Info));
    LoggedFunction(logger, 1, false); // not logged
    const auto lines = WaitForMarker("with an exception.", first);
    // Calls are numbered across the process: the first logged call of this run is [n], the second [n + 1].
    std::vector<std::string> entries, exits;
    for (const auto& l : lines)
        if (l.find("LoggedFunction[") != std::string::npos)
            (l.find("exited") != std::string::npos ? exits : entries).push_back(l);
    ASSERT_EQ(entries.size(), 2u);
    std::smatch number;
    ASSERT_TRUE(
        std::regex_search(entries[0], number, std::regex(R"(\|  LoggedFunction\[(\d+)\]\(42, text\) entered$)")))
        << entries[0];
    const std::string n = number[1];
    const std::string next = std::to_string(std::stoul(n) + 1);
    EXPECT_TRUE(EndsWith(entries[1], "|  LoggedFunction[" + next + "](7, text) entered")) << entries[1];
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_TRUE(std::regex_search(exits[0], std::regex(R"(\|  LoggedFunction\[)" + n + R"(\] exited \(\d+ ms\)\.$)")))
        << exits[0];
    EXPECT_TRUE(std::regex_search(
        exits[1], std::regex(R"(\|  LoggedFunction\[)" + next + R"(\] exited \(\d+ ms\) with an exception\.$)")))
        << exits[1];
}

TEST(LoggingFileLog, NoBannerWhenRootIsBelowInfo)
{
    // A folder of the build, the same in the death-test child (another pid) and here.
    const auto dir = std::filesystem::path(VELOR_BINARY_DIR) / "tests" / "Common" / "logger-notice";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto file = (dir / "notice.log").string();
    // A fresh process: the back end of this one may already have its file log.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Poco::Logger::root().setLevel(static_cast<int>(LogLevel::Notice));
            Singleton<Logging>::Instance().DoSetupFileLog(file, 0);
            Logger logger("Quiet");
            LOG_NOTICE(logger, "notice marker");
            std::exit(0); // the back end drains its queue at exit
        },
        ::testing::ExitedWithCode(0), "");
    const auto lines = ReadLines(file);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(EndsWith(lines[0], " | Quiet |  notice marker")) << lines[0];
    std::filesystem::remove_all(dir);
}

TEST(LoggingFileLog, StopBannerIsWrittenAtExit)
{
    const auto dir = std::filesystem::path(VELOR_BINARY_DIR) / "tests" / "Common" / "logger-stop";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto file = (dir / "stop.log").string();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Poco::Logger::root().setLevel(static_cast<int>(LogLevel::Info));
            Singleton<Logging>::Instance().DoSetupFileLog(file, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const auto lines = ReadLines(file);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_TRUE(EndsWith(lines[9], "|  " + Logging::BannerStopTitle()));
    EXPECT_TRUE(EndsWith(lines[11], "|  " + Logging::BannerRule()));
    std::filesystem::remove_all(dir);
}

TEST(LoggingFileLog, PropertiesInOrderAndRotationArchives)
{
    using Props = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(Logging::FileLogProperties(10), (Props{{"rotation", "50 M"},
                                                     {"archive", "timestamp"},
                                                     {"times", "utc"},
                                                     {"compress", "true"},
                                                     {"purgeCount", "10"},
                                                     {"rotateOnOpen", "false"},
                                                     {"flush", "true"}}));
    EXPECT_EQ(Logging::FileLogProperties(0).size(), 6u);

    // The same settings with a tiny rotation size: archives get time stamps and are purged to 2.
    const auto dir = std::filesystem::temp_directory_path() / ("velor-logger-rotate-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto file = (dir / "rotate.log").string();
    {
        Poco::AutoPtr<Poco::FileChannel> channel(new Poco::FileChannel(file));
        for (auto [name, value] : Logging::FileLogProperties(2))
            channel->setProperty(name, name == "rotation" ? "1 K" : (name == "compress" ? "false" : value));
        for (int i = 0; i < 60; ++i)
            channel->log(Poco::Message("", std::string(100, 'a' + i % 26), Poco::Message::PRIO_INFORMATION));
        channel->close();
    }
    std::vector<std::string> archives;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename() != "rotate.log")
            archives.push_back(e.path().filename().string());
    ASSERT_EQ(archives.size(), 2u);
    for (const auto& a : archives)
        EXPECT_TRUE(std::regex_match(a, std::regex(R"(rotate\.log\.\d{17}(\.\d+)?)"))) << a;
    EXPECT_LE(std::filesystem::file_size(file), 1024u + 101u);
    std::filesystem::remove_all(dir);
}
