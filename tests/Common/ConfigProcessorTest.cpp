#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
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
        root = fs::temp_directory_path() / fs::unique_path("velor-cfg-%%%%-%%%%");
        defaults = new Poco::Util::MapConfiguration();
        defaults->setString("configPath", (root / "conf" / "nested").string());
        defaults->setString("application.baseName", "fallback");
        defaults->setString("application.executableBaseName", "velord");
        layered = new Poco::Util::LayeredConfiguration();
        layered->add(Poco::Util::AbstractConfiguration::Ptr(defaults.get(), true), 0, false);
    }
    ~ConfigProcessorTest() override { fs::remove_all(root); }

    std::string FilePath() const { return (root / "conf" / "nested" / "velord.json").string(); }

    fs::path root;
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

TEST_F(ConfigProcessorTest, FailedSaveIsWrittenByTheNextCommit)
{
    ConfigProcessor processor(layered.get(), "Config");
    fs::create_directories(FilePath()); // a directory in the file's place makes the rename fail
    {
        auto t = processor.CreateTransaction();
        layered->setString("first", "1");
    }
    fs::remove(FilePath());
    {
        auto t = processor.CreateTransaction();
        layered->setString("second", "2");
    }
    const std::string text = ReadFile(FilePath());
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("second"), std::string::npos);
}

// The saving child: commits ever larger configurations until it is killed.
TEST_F(ConfigProcessorTest, ChildSaverLoop)
{
    const char* dir = std::getenv("VELOR_CONFIG_SAVER_DIR");
    if (!dir)
        GTEST_SKIP() << "only run as the child of SurvivesAKilledSave";
    defaults->setString("configPath", dir);
    ConfigProcessor processor(layered.get(), "Config");
    processor.LoadConfig();
    for (int round = 0;; ++round)
    {
        auto t = processor.CreateTransaction();
        layered->setString("round", std::to_string(round));
        layered->setString("padding.p" + std::to_string(round % 200), std::string(4096, 'p'));
        t.Commit();
        if (round == 0)
            ::close(::creat((std::string(dir) + "/ready").c_str(), 0644));
    }
}

TEST_F(ConfigProcessorTest, SurvivesAKilledSave)
{
    const fs::path dir = root / "crash";
    fs::create_directories(dir);
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        fs::remove(dir / "ready");
        // Everything the child needs is built before the fork: it only execs.
        const std::string variable = "VELOR_CONFIG_SAVER_DIR=" + dir.string();
        std::vector<char*> environment;
        for (char** e = environ; *e; ++e)
            environment.push_back(*e);
        environment.push_back(const_cast<char*>(variable.c_str()));
        environment.push_back(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::execle("/proc/self/exe", "/proc/self/exe", "--gtest_filter=ConfigProcessorTest.ChildSaverLoop",
                     static_cast<char*>(nullptr), environment.data());
            ::_exit(127);
        }
        while (!fs::exists(dir / "ready"))
            ::usleep(1000);
        ::usleep(1000 * (attempt * 3 + 1));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        const std::string text = ReadFile((dir / "velord.json").string());
        ASSERT_FALSE(text.empty()) << "attempt " << attempt;
        EXPECT_NO_THROW(Poco::JSON::Parser().parse(text)) << "attempt " << attempt;
    }
}
