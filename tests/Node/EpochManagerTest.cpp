// The epoch manager and "epoch.cfg": the handshake over a recording epoch service actor, the two-state
// file, padding instead of truncation, the refusals; and a writer of "node.cfg" and "epoch.cfg" killed at
// random points, whose files must always reopen with old or new content and no acknowledged epoch lost.

#include <fstream>
#include <random>
#include <sstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Common/Exception/StartupExceptions.h"
#include "Node/EpochManager.h"
#include "Node/Node.h"
#include "Node/NodeDoubles.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/ServingActor.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class EpochTest : public ::testing::Test
{
protected:
    EpochTest()
    {
        m_serviceRef = m_system.CreateActorOf("Epochs", [this] { return new ServingActor<EpochBase>(&service); });
    }

    std::unique_ptr<EpochManager> Make()
    {
        return std::make_unique<EpochManager>(EpochManagerParams{
            dir.Path().string(), NodeId(7), m_serviceRef, [this](const std::string& text) { errors.push_back(text); }});
    }
    std::string File() const { return dir.File("epoch.cfg"); }

    TempDir dir;
    FakeEpochService service;
    std::vector<std::string> errors;
    ActorSystem m_system;
    std::shared_ptr<ActorRefBase> m_serviceRef;
};

TEST_F(EpochTest, FreshHandshake)
{
    auto manager = Make();
    EXPECT_EQ(ReadFile(File()), "") << "created empty";
    EXPECT_EQ(manager->LoadEpoch(), std::make_pair(uint64_t(0), true));
    manager->Handshake();
    EXPECT_EQ(service.calls, (std::vector<std::string>{"Connect 7 0", "Report 7 1 42"}));
    EXPECT_EQ(manager->GetCurrentConnection(), 42u);
    EXPECT_TRUE(errors.empty());
    // Saved "false" first, so the acknowledged text keeps the file's length with one blank.
    EXPECT_EQ(ReadFile(File()), "{\n    \"clientEpoch\": 1,\n    \"acknowledged\": true\n} ");
}

TEST_F(EpochTest, BrokenChainCallsTheHandlerAndGoesOn)
{
    std::ofstream(File()) << EpochManager::EpochText(6, false);
    auto manager = Make();
    service.overrideReport = true;
    service.reportAnswer = 4;
    manager->Handshake();
    EXPECT_EQ(errors, std::vector<std::string>{"Broken epoch chain detected while executing a handshake."});
    EXPECT_EQ(manager->LoadEpoch(), std::make_pair(uint64_t(7), true));

    auto silent = std::make_unique<EpochManager>(EpochManagerParams{dir.Path().string(), NodeId(7), m_serviceRef, {}});
    EXPECT_THROW(silent->Handshake(), std::bad_function_call);
    EXPECT_THROW(silent->RaiseEpochException("x"), std::bad_function_call);
    EXPECT_EQ(silent->LoadEpoch(), std::make_pair(uint64_t(8), false)) << "the save before the failing step stays";
}

TEST_F(EpochTest, IncrementAcknowledgeAndPadding)
{
    std::ofstream(File()) << EpochManager::EpochText(99999, true);
    auto manager = Make();
    EXPECT_EQ(manager->IncrementIfAcknowledged(), 100000u);
    EXPECT_EQ(manager->IncrementIfAcknowledged(), 100000u) << "unacknowledged: the same epoch again";
    const std::string unacked = ReadFile(File());
    manager->Acknowledge(100000);
    const std::string acked = ReadFile(File());
    EXPECT_EQ(acked.size(), unacked.size()) << "never shrinks";
    EXPECT_EQ(acked, EpochManager::EpochText(100000, true) + " ");
    EXPECT_EQ(manager->LoadEpoch(), std::make_pair(uint64_t(100000), true));
    EXPECT_EQ(manager->GetNodeId().value, 7u);
    manager->RaiseEpochException("Epoch failure.");
    EXPECT_EQ(errors, std::vector<std::string>{"Epoch failure."});
}

TEST_F(EpochTest, FileForms)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string error;
        uint64_t epoch = 0;
        bool acknowledged = false;
    };
    const std::string bad = "Could not parse the epoch file.";
    const std::vector<Case> cases = {
        {"a brace", "{", bad},
        {"an array", "[]", bad},
        {"a string epoch", "{\"clientEpoch\": \"5\", \"acknowledged\": true}", bad},
        {"a negative epoch", "{\"clientEpoch\": -5, \"acknowledged\": true}", bad},
        {"1 is not true", "{\"clientEpoch\": 5, \"acknowledged\": 1}", NOTHING_THROWN, 5, false},
        {"no acknowledged", "{\"clientEpoch\": 5}", NOTHING_THROWN, 5, false},
        {"no epoch", "{\"acknowledged\": true}", NOTHING_THROWN, 0, true},
        {"padded", EpochManager::EpochText(3, true) + "    ", NOTHING_THROWN, 3, true},
        {"largest", "{\"clientEpoch\": 18446744073709551615, \"acknowledged\": false}", NOTHING_THROWN,
         18446744073709551615u, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(File(), std::ios::trunc) << c.text;
        auto manager = Make();
        std::pair<uint64_t, bool> loaded;
        EXPECT_EQ(ThrownMessage([&] { loaded = manager->LoadEpoch(); }), c.error);
        if (c.error == NOTHING_THROWN)
        {
            EXPECT_EQ(loaded, std::make_pair(c.epoch, c.acknowledged));
        }
    }

    EXPECT_EQ(ThrownMessage(
                  [&] {
                      EpochManager(EpochManagerParams{dir.File("missing"), NodeId(7), m_serviceRef, {}});
                  }),
              "Invalid argument");
    EXPECT_FALSE(boost::filesystem::exists(dir.File("missing")));
}

// The hub side of a chain that always continues: the report answers the epoch before the reported one.
class ContinuingEpochService : public EpochBase
{
public:
    uint64_t ConnectEpoch(NodeId, uint64_t) override { return 1; }
    uint64_t ReportEpoch(NodeId, uint64_t epoch, uint64_t) override { return epoch - 1; }
};

VELOR_TEST_CHILD(NodeAndEpochWriter)
{
    const std::string root = std::getenv("VELOR_NODE_ROOT");
    ContinuingEpochService service;
    RecordingCounter counter;
    ActorSystem system;
    auto ref = system.CreateActorOf("Epochs", [&] { return new ServingActor<EpochBase>(&service); });
    auto counterRef = system.CreateActorOf("Counter", [&] { return new ServingActor<AtomicCounterBase>(&counter); });
    for (;;)
    {
        NodeParams params;
        params.rootFolder = root;
        params.startPolicy = NodeResourcePolicy::CreateNew;
        params.machineId = "machine";
        params.atomicCounter = counterRef;
        Node node(params);
        counter.answers = {5};
        ReportToParent("node " + ToString(node.GetNodeInfo().nodeUuid)); // saved twice by now
        EpochManager manager(EpochManagerParams{root, NodeId(3), ref, [](const std::string&) { std::abort(); }});
        manager.Handshake();
        ReportToParent("acked " + std::to_string(manager.LoadEpoch().first));
        const uint64_t epoch = manager.IncrementIfAcknowledged();
        manager.Acknowledge(epoch);
        ReportToParent("acked " + std::to_string(epoch));
    }
}

TEST(NodeFilesCrash, KilledWriterLeavesOldOrNewContent)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << std::endl;
    std::mt19937_64 random(seed);
    TempDir dir;
    std::vector<std::string> uuids;
    uint64_t acknowledged = 0;
    for (int round = 0; round < 200; ++round)
    {
        ChildProcess child("NodeAndEpochWriter", {"VELOR_NODE_ROOT=" + dir.Path().string()});
        const int reports = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < reports; ++i)
        {
            auto line = child.ReadReport(std::chrono::seconds(60));
            ASSERT_TRUE(line) << "round " << round;
        }
        Spin(static_cast<unsigned>(random() % 200000));
        child.Kill();
        for (const auto& line : child.Drain(std::chrono::seconds(60)))
        {
            if (line.rfind("node ", 0) == 0)
                uuids.push_back(line.substr(5));
            else if (line.rfind("acked ", 0) == 0)
                acknowledged = std::max<uint64_t>(acknowledged, std::stoull(line.substr(6)));
        }

        // node.cfg: parses, and holds the last reported identity or a newer one, never an older one.
        NodeParams params;
        params.rootFolder = dir.Path().string();
        params.startPolicy = NodeResourcePolicy::RequireExisting;
        params.machineId = "machine";
        std::unique_ptr<Node> node;
        ASSERT_EQ(ThrownMessage([&] { node = std::make_unique<Node>(params); }), NOTHING_THROWN)
            << "round " << round << " seed " << seed << "\n"
            << ReadFile(dir.File("node.cfg"));
        const std::string stored = ToString(node->GetPersistedNodeInfo().nodeUuid);
        for (size_t i = 0; i + 1 < uuids.size(); ++i)
            ASSERT_NE(stored, uuids[i]) << "an older identity came back, round " << round << " seed " << seed;

        // epoch.cfg: parses, and no acknowledged epoch is lost.
        EpochManager manager(EpochManagerParams{dir.Path().string(), NodeId(3), nullptr, {}});
        std::pair<uint64_t, bool> loaded;
        ASSERT_EQ(ThrownMessage([&] { loaded = manager.LoadEpoch(); }), NOTHING_THROWN)
            << "round " << round << " seed " << seed << "\n"
            << ReadFile(dir.File("epoch.cfg"));
        ASSERT_TRUE(loaded.first > acknowledged || (loaded.first == acknowledged && loaded.second))
            << "stored " << loaded.first << "/" << loaded.second << ", acknowledged " << acknowledged << " round "
            << round << " seed " << seed;
    }
}
} // namespace
