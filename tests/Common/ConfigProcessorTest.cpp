#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <Poco/AutoPtr.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Common/Config/ConfigProcessor.h"
#include "Common/Exception/CommonExceptions.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

namespace fs = boost::filesystem;

namespace
{

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A layered configuration with a map layer for "configPath" and the application's names.
class ConfigProcessorTest : public ::testing::Test
{
protected:
    ConfigProcessorTest()
    {
        defaults = new Poco::Util::MapConfiguration();
        defaults->setString("configPath", (root / "conf" / "nested").string());
        defaults->setString("application.baseName", "fallback");
        defaults->setString("application.executableBaseName", "velord");
        layered = new Poco::Util::LayeredConfiguration();
        layered->add(Poco::Util::AbstractConfiguration::Ptr(defaults.get(), true), 0, false);
    }

    std::string FilePath() const { return (root / "conf" / "nested" / "velord.json").string(); }

    TempDir folder{"velor-cfg"};
    const fs::path root = folder.Path();
    Poco::AutoPtr<Poco::Util::MapConfiguration> defaults;
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> layered;
};

} // namespace

TEST_F(ConfigProcessorTest, CreatesDirectoryAndWritesOnlyOnCommit)
{
    ConfigProcessor processor(layered.get(), "Config");
    EXPECT_EQ(processor.GetConfigPath().toString(), FilePath());
    EXPECT_TRUE(fs::is_directory(root / "conf" / "nested"));
    EXPECT_FALSE(processor.LoadConfig());
    EXPECT_FALSE(fs::exists(FilePath()));
    {
        auto transaction = processor.CreateTransaction();
        layered->setString("daemon.port", "8080");
        EXPECT_FALSE(fs::exists(FilePath()));
    } // leaving the scope commits
    const auto saved = Poco::JSON::Parser().parse(ReadFile(FilePath())).extract<Poco::JSON::Object::Ptr>();
    EXPECT_EQ(saved->getObject("daemon")->getValue<std::string>("port"), "8080");
    EXPECT_FALSE(fs::exists(FilePath() + ".tmp-" + std::to_string(::getpid())));

    // An empty transaction still writes; a set outside a transaction reaches the file at the next commit.
    layered->setString("outside", "yes");
    processor.CreateTransaction().Commit();
    EXPECT_NE(ReadFile(FilePath()).find("outside"), std::string::npos);

    ConfigProcessor reloaded(layered.get(), "Config"); // a second processor reads what the first wrote
    EXPECT_TRUE(reloaded.LoadConfig());
}

TEST_F(ConfigProcessorTest, UnusablePathsFailInitialisation)
{
    fs::create_directories(root);
    std::ofstream((root / "plain").string()) << "x";
    defaults->setString("configPath", (root / "plain").string());
    EXPECT_THROW(ConfigProcessor(layered.get(), "Config"), InitException);
    defaults->setString("configPath", (root / "plain" / "below").string());
    EXPECT_THROW(ConfigProcessor(layered.get(), "Config"), InitException);
}

TEST_F(ConfigProcessorTest, TransactionRules)
{
    ConfigProcessor processor(layered.get(), "Config");
    auto first = processor.CreateTransaction();
    try
    {
        processor.CreateTransaction();
        FAIL();
    }
    catch (const AssertionFailedException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Another transaction is in progress.");
    }
    EXPECT_TRUE(first.IsActive());
    first.Commit();
    try
    {
        first.Commit();
        FAIL();
    }
    catch (const AssertionFailedException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Transaction is not active");
    }

    {
        auto t = processor.CreateTransaction();
        layered->setString("keep", "1");
    }
    try
    {
        layered->remove("keep");
        FAIL();
    }
    catch (const AssertionFailedException& e)
    {
        EXPECT_STREQ(GetExceptionInnerWhat(e), "Changing config property without a transaction.");
    }
    EXPECT_EQ(layered->getString("keep"), "1");
    {
        auto t = processor.CreateTransaction();
        layered->remove("keep");
    }
    EXPECT_FALSE(layered->has("keep"));
}

TEST_F(ConfigProcessorTest, UnreadableFileIsKeptAsideNotReplaced)
{
    fs::create_directories(root / "conf" / "nested");
    std::ofstream(FilePath()) << "{";
    ConfigProcessor processor(layered.get(), "Config");
    EXPECT_FALSE(processor.LoadConfig());
    {
        auto t = processor.CreateTransaction();
        layered->setString("new", "value");
    }
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(root / "conf" / "nested"))
        if (entry.path().filename().string().rfind("velord.json.corrupt-", 0) == 0)
        {
            ++kept;
            EXPECT_EQ(ReadFile(entry.path().string()), "{");
        }
    EXPECT_EQ(kept, 1);
    EXPECT_NE(ReadFile(FilePath()).find("new"), std::string::npos);
}

TEST_F(ConfigProcessorTest, FailedSaveIsReportedAndWrittenByTheNextCommit)
{
    ConfigProcessor processor(layered.get(), "Config");
    fs::create_directories(FilePath()); // a directory in the file's place makes the rename fail
    {
        auto t = processor.CreateTransaction();
        layered->setString("first", "1");
        EXPECT_EQ(
            ThrownMessage([&] { t.Commit(); }).rfind("Failed to save configuration: cannot replace " + FilePath(), 0),
            0u);
        EXPECT_FALSE(t.IsActive()); // the transaction ended all the same
    }
    EXPECT_FALSE(fs::exists(FilePath() + ".tmp-" + std::to_string(::getpid())));
    fs::remove(FilePath());
    {
        auto t = processor.CreateTransaction();
        layered->setString("second", "2");
    }
    const std::string text = ReadFile(FilePath());
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
}

TEST_F(ConfigProcessorTest, DirectChangesOfTheLayerAreGuardedLikeRemovals)
{
    ConfigProcessor processor(layered.get(), "Config");
    auto layer = layered->find(ConfigProcessor::LAYER_LABEL);
    ASSERT_FALSE(layer.isNull());
    EXPECT_EQ(ThrownMessage([&] { layer->setString("direct", "1"); }),
              "Changing config property without a transaction.");
    EXPECT_FALSE(layered->has("direct"));
    {
        auto t = processor.CreateTransaction();
        layer->setString("direct", "2");
    }
    EXPECT_EQ(layered->getString("direct"), "2");
    EXPECT_NE(ReadFile(FilePath()).find("direct"), std::string::npos);
}

TEST_F(ConfigProcessorTest, OpeningClearsTemporaryFilesOfDeadProcessesOnly)
{
    // A reaped child's process id names no live process.
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);

    const fs::path nested = root / "conf" / "nested";
    fs::create_directories(nested);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"velord.json.tmp-" + std::to_string(dead), false},   // a dead writer's: cleared
        {"velord.json.tmp-1", true},                          // a live process's: kept
        {"velord.json.tmp-x" + std::to_string(dead), true},   // not a process id
        {"other.json.tmp-" + std::to_string(dead), true},     // another file's
        {"velord.json.corrupt-" + std::to_string(dead), true} // a kept unreadable file
    };
    for (const auto& [name, kept] : cases)
        std::ofstream((nested / name).string()) << "{}";
    ConfigProcessor processor(layered.get(), "Config");
    for (const auto& [name, kept] : cases)
        EXPECT_EQ(fs::exists(nested / name), kept) << name;
}

// The saving child of SurvivesAKilledSave: commits ever larger configurations, reporting each acknowledged
// round, until it is killed.
VELOR_TEST_CHILD(ConfigSaverLoop)
{
    Poco::AutoPtr<Poco::Util::MapConfiguration> defaults(new Poco::Util::MapConfiguration());
    defaults->setString("configPath", std::getenv("VELOR_CONFIG_SAVER_DIR"));
    defaults->setString("application.executableBaseName", "velord");
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> layered(new Poco::Util::LayeredConfiguration());
    layered->add(Poco::Util::AbstractConfiguration::Ptr(defaults.get(), true), 0, false);
    ConfigProcessor processor(layered.get(), "Config");
    processor.LoadConfig();
    for (int round = 0;; ++round)
    {
        auto t = processor.CreateTransaction();
        layered->setString("round", std::to_string(round));
        layered->setString("padding.p" + std::to_string(round % 200), std::string(4096, 'p'));
        t.Commit();
        ReportToParent(std::to_string(round));
    }
}

// Kills the saver at a random point of its saves, many times: the file always parses and holds the last
// acknowledged round or the one after it, and the next open clears the dead saver's temporary file.
TEST_F(ConfigProcessorTest, SurvivesAKilledSave)
{
    const fs::path dir = root / "crash";
    fs::create_directories(dir);
    const unsigned seed = static_cast<unsigned>(TestSeed());
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    constexpr auto LIMIT = std::chrono::seconds(60);
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        ChildProcess child("ConfigSaverLoop", {"VELOR_CONFIG_SAVER_DIR=" + dir.string()});
        const int reports = std::uniform_int_distribution<int>(1, 30)(random);
        int acknowledged = -1;
        for (int i = 0; i < reports; ++i)
        {
            const auto line = child.ReadReport(LIMIT);
            ASSERT_TRUE(line) << "the saver ended or stalled";
            acknowledged = std::stoi(*line);
        }
        // Up to a few hundred microseconds more, so the kill lands anywhere in a save.
        Spin(std::uniform_int_distribution<unsigned>(0, 200000)(random));
        child.Kill();
        for (const auto& line : child.Drain(LIMIT))
            acknowledged = std::stoi(line);

        const auto saved =
            Poco::JSON::Parser().parse(ReadFile((dir / "velord.json").string())).extract<Poco::JSON::Object::Ptr>();
        const int round = std::stoi(saved->getValue<std::string>("round"));
        EXPECT_TRUE(round == acknowledged || round == acknowledged + 1)
            << "file holds round " << round << ", last acknowledged " << acknowledged;

        defaults->setString("configPath", dir.string());
        ConfigProcessor reopened(layered.get(), "Config");
        EXPECT_FALSE(fs::exists(dir / ("velord.json.tmp-" + std::to_string(child.Pid()))));
    }
}
