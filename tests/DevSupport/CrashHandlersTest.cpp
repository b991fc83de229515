#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "Common/Logger/Logging.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/CrashHandlers.h"
#include "VelorTestPaths.h"

namespace
{
// A log file in the build tree: the same path in the death-test child (a fresh process) and here.
std::string LogPath(const std::string& name)
{
    const auto dir = std::filesystem::path(VELOR_BINARY_DIR) / "tests" / "DevSupport" / "crash";
    std::filesystem::create_directories(dir);
    return (dir / (name + ".log")).string();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void InstallWithLog(const std::string& path)
{
    Singleton<Logging>::Instance().DoSetupFileLog(path, 0);
    SetUpCrashHandlers(std::filesystem::path(path).parent_path().string());
}

// Exempt from the undefined-behaviour checks, which would halt on the null store before the signal
// reaches the handler under test.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void Fault()
{
    // Through a volatile pointer the compiler cannot prove the store faults, so it emits it.
    volatile int* volatile nothing = nullptr;
    *nothing = 1;
}

// POSIX extended syntax: the death-test matcher and std::regex both read it.
const char* const DUMP_HEAD = R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{6})?Z \| )";
} // namespace

TEST(CrashHandlers, SegfaultLeavesTheDumpInTheLogAndDiesBySignal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto log = LogPath("segv");
    std::filesystem::remove(log);
    EXPECT_EXIT(
        {
            InstallWithLog(log);
            Fault();
        },
        ::testing::KilledBySignal(SIGSEGV), std::string(DUMP_HEAD) + "SIGSEGV at  0# 0x[0-9A-F]{16}\n 1# 0x");
    const auto text = ReadFile(log);
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string(DUMP_HEAD) + "SIGSEGV at  0# 0x[0-9A-F]{16}\n")))
        << text;
}

TEST(CrashHandlers, SigfpeIsReportedUnderItsName)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto log = LogPath("fpe");
    std::filesystem::remove(log);
    EXPECT_EXIT(
        {
            InstallWithLog(log);
            std::raise(SIGFPE);
        },
        ::testing::KilledBySignal(SIGFPE), std::string(DUMP_HEAD) + "SIGFPE at ");
    EXPECT_THAT(ReadFile(log), ::testing::HasSubstr(" | SIGFPE at "));
}

TEST(CrashHandlers, TerminateDumpsThenAbortsWhenNoHandlerWasBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto log = LogPath("terminate");
    std::filesystem::remove(log);
    EXPECT_EXIT(
        {
            std::set_terminate(nullptr);
            InstallWithLog(log);
            std::terminate();
        },
        ::testing::KilledBySignal(SIGABRT), std::string(DUMP_HEAD) + "Terminate at  0# .*SIGABRT at ");
    const auto text = ReadFile(log);
    EXPECT_THAT(text, ::testing::HasSubstr(" | Terminate at "));
    EXPECT_THAT(text, ::testing::HasSubstr(" | SIGABRT at "));
}

TEST(CrashHandlers, UnexpectedExitIsReportedAndAnnouncedExitIsNot)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto log = LogPath("exit");
    std::filesystem::remove(log);
    EXPECT_EXIT(
        {
            InstallWithLog(log);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), std::string(DUMP_HEAD) + "UnexpectedExit at ");
    EXPECT_THAT(ReadFile(log), ::testing::HasSubstr(" | UnexpectedExit at "));
    EXPECT_EXIT(
        {
            InstallWithLog(log);
            ExpectExit();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST(CrashHandlers, SignalNamesAndStackLines)
{
    EXPECT_STREQ(CrashHandlers::SignalName(SIGILL), "SIGILL");
    EXPECT_STREQ(CrashHandlers::SignalName(SIGABRT), "SIGABRT");
    EXPECT_STREQ(CrashHandlers::SignalName(SIGFPE), "SIGFPE");
    EXPECT_STREQ(CrashHandlers::SignalName(SIGSEGV), "SIGSEGV");
    EXPECT_STREQ(CrashHandlers::SignalName(SIGUSR1), "Unrecognized signal");

    std::ostringstream out;
    CodeInspection::DumpStacktrace(out, 0, 12);
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 4), " 0# ");
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::string number = (i < 10 ? " " : "") + std::to_string(i) + "# ";
        EXPECT_EQ(lines[i].substr(0, 4), number);
    }
    EXPECT_LE(lines.size(), 12u);
}
