// The node identity and "node.cfg": start policies, the file's form and members, the version and machine
// checks, the node index assignment over a recording counter actor, and the refusals.

#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Common/Exception/StartupExceptions.h"
#include "Node/Node.h"
#include "Node/NodeDoubles.h"
#include "Service/ServiceExceptions.h"
#include "Settings/Settings.h"
#include "TestSupport/ServingActor.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

namespace
{
const ExecutableVersion::SemVer V24(2, 4, 7);
const std::string MACHINE = "0A1B2C3D-0000-1111-2222-333344445555";
const std::string UUID_TEXT = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ConfigText(const std::string& uuid, int64_t index, int major, int minor, const std::string& hash)
{
    return "{\n    \"nodeUuid\": \"" + uuid + "\",\n    \"nodeIndex\": " + std::to_string(index) +
           ",\n    \"versionMajor\": " + std::to_string(major) + ",\n    \"versionMinor\": " + std::to_string(minor) +
           ",\n    \"hashedMachineId\": \"" + hash + "\"\n}";
}

class NodeTest : public ::testing::Test
{
protected:
    NodeTest()
    {
        m_counterRef =
            m_system.CreateActorOf("Counter", [this] { return new ServingActor<AtomicCounterBase>(&counter); });
    }

    NodeParams Params(NodeResourcePolicy policy = NodeResourcePolicy::LoadOrCreate)
    {
        NodeParams params;
        params.rootFolder = dir.Path().string() + "/root";
        params.atomicCounter = m_counterRef;
        params.dataEndpoints = {"tcp://10.0.0.1:8000"};
        params.startPolicy = policy;
        params.runningVersion = V24;
        params.machineId = MACHINE;
        return params;
    }
    std::string ConfigPath() const { return dir.Path().string() + "/root/node.cfg"; }
    std::string Hash() const { return Node::HashMachineId(MACHINE); }
    void WriteConfig(const std::string& text)
    {
        boost::filesystem::create_directories(dir.Path() / "root");
        WriteFile(ConfigPath(), text);
    }

    TempDir dir;
    RecordingCounter counter;
    ActorSystem m_system;
    std::shared_ptr<ActorRefBase> m_counterRef;
};

TEST_F(NodeTest, FreshNodeGetsAnIndexOnceAndKeepsIt)
{
    Node node(Params());
    const std::string first = ReadFile(ConfigPath());
    EXPECT_NE(first.find("\"nodeIndex\": -1"), std::string::npos) << first;

    counter.answers = {5};
    const NodeInfo info = node.GetNodeInfo();
    EXPECT_EQ(info.nodeIndex.value, 5u);
    EXPECT_EQ(node.GetNodeInfo().nodeIndex.value, 5u);
    EXPECT_EQ(counter.calls, std::vector<std::string>{"Increment NodeIndex 1"}) << "asked once";
    EXPECT_EQ(info.dataEndpoints, std::vector<std::string>{"tcp://10.0.0.1:8000"});
    EXPECT_EQ(info.version, V24);
    EXPECT_EQ(info.hashedMachineId, Hash());
    EXPECT_EQ(Hash().size(), 47u);

    // The exact form: members in order, four spaces, no newline after the brace.
    EXPECT_EQ(ReadFile(ConfigPath()), ConfigText(ToString(info.nodeUuid), 5, 2, 4, Hash()));

    Node again(Params());
    EXPECT_EQ(again.GetNodeInfo().nodeUuid, info.nodeUuid);
    EXPECT_EQ(again.GetNodeInfo().nodeIndex.value, 5u);
    EXPECT_EQ(counter.calls.size(), 1u);
    EXPECT_EQ(again.GetPersistedNodeInfo().nodeIndex.value, 5u);
    EXPECT_EQ(again.GetPersistedNodeInfo().version, ExecutableVersion::SemVer(2, 4, 0));
}

TEST_F(NodeTest, AssignedIndexMustBeUsable)
{
    struct Case
    {
        int64_t answer;
        std::string error;
    };
    const int64_t max = NodeId::Max();
    const std::vector<Case> cases = {
        {0, "Cannot assign node index, invalid value 0"},
        {-1, "Cannot assign node index, invalid value -1"},
        {max, "Cannot assign node index, invalid value " + std::to_string(max)},
        {int64_t(1) << 32 | 7, "Cannot assign node index, invalid value " + std::to_string(int64_t(1) << 32 | 7)},
        {max - 1, NOTHING_THROWN},
    };
    for (const auto& c : cases)
    {
        Node node(Params(NodeResourcePolicy::CreateNew));
        const std::string saved = ReadFile(ConfigPath());
        counter.answers = {c.answer};
        EXPECT_EQ(ThrownMessage([&] { node.GetNodeInfo(); }), c.error) << c.answer;
        if (c.error != NOTHING_THROWN)
        {
            EXPECT_EQ(ReadFile(ConfigPath()), saved) << "nothing saved for " << c.answer;
        }
    }

    NodeParams params = Params(NodeResourcePolicy::CreateNew);
    params.atomicCounter = nullptr;
    Node orphan(params);
    EXPECT_EQ(ThrownMessage([&] { orphan.GetNodeInfo(); }), "Cannot assign node index, no atomic counter");
}

TEST_F(NodeTest, LoadCases)
{
    struct Case
    {
        const char* name;
        std::string file;
        std::string error;      // NOTHING_THROWN for a start
        bool rewritten = false; // the file changed at start
        uint32_t index = 0;
        bool mismatch = false;
    };
    const uint32_t invalid = NodeId::GetInvalidId();
    const std::string corrupted = "The node config file is invalid.";
    const std::vector<Case> cases = {
        {"same version, other patch", ConfigText(UUID_TEXT, 9, 2, 4, Hash()), NOTHING_THROWN, false, 9},
        {"older version rewritten", ConfigText(UUID_TEXT, 9, 2, 3, Hash()), NOTHING_THROWN, true, 9},
        {"newer version refused", ConfigText(UUID_TEXT, 9, 2, 5, Hash()), "Incompatible client version."},
        {"only the uuid", "{\"nodeUuid\": \"" + UUID_TEXT + "\"}", NOTHING_THROWN, true, invalid},
        {"no machine hash",
         "{\"nodeUuid\": \"" + UUID_TEXT +
             "\", \"nodeIndex\": 9, \"versionMajor\": 2, "
             "\"versionMinor\": 4}",
         NOTHING_THROWN, true, 9},
        {"other machine", ConfigText(UUID_TEXT, 9, 2, 4, "AA-BB"), NOTHING_THROWN, true, 9, true},
        {"stored zero means none", ConfigText(UUID_TEXT, 0, 2, 4, Hash()), NOTHING_THROWN, false, invalid},
        {"index at Max()", ConfigText(UUID_TEXT, NodeId::Max(), 2, 4, Hash()),
         "Invalid node id: " + std::to_string(NodeId::Max())},
        {"index just below Max()", ConfigText(UUID_TEXT, NodeId::Max() - 1, 2, 4, Hash()), NOTHING_THROWN, false,
         NodeId::Max() - 1},
        {"not JSON", "node", corrupted},
        {"empty", "", corrupted},
        {"an array", "[1, 2]", corrupted},
        {"a mistyped index", "{\"nodeUuid\": \"" + UUID_TEXT + "\", \"nodeIndex\": \"9\"}", corrupted},
        {"a mistyped hash", "{\"nodeUuid\": \"" + UUID_TEXT + "\", \"nodeIndex\": 9, \"hashedMachineId\": 5}",
         corrupted},
        {"a bad uuid", ConfigText("not-a-uuid", 9, 2, 4, Hash()), corrupted},
        {"a uuid without hyphens", ConfigText("0f1e2d3c4b5a49788695a4b3c2d1e0f0", 9, 2, 4, Hash()), corrupted},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteConfig(c.file);
        std::unique_ptr<Node> node;
        EXPECT_EQ(ThrownMessage([&] { node = std::make_unique<Node>(Params()); }), c.error);
        if (!node)
        {
            EXPECT_EQ(ReadFile(ConfigPath()), c.file) << "a refused file stays as it was";
            continue;
        }
        EXPECT_EQ(ReadFile(ConfigPath()) != c.file, c.rewritten);
        EXPECT_EQ(node->MachineIdMismatch(), c.mismatch);
        if (c.rewritten)
        {
            EXPECT_NE(ReadFile(ConfigPath()).find(Hash()), std::string::npos) << "this machine's hash written";
            EXPECT_NE(ReadFile(ConfigPath()).find("\"versionMinor\": 4"), std::string::npos);
        }
        counter.answers = {77};
        EXPECT_EQ(node->GetNodeInfo().nodeIndex.value, c.index == invalid ? 77u : c.index);
        EXPECT_EQ(ToString(node->GetNodeInfo().nodeUuid), UUID_TEXT);
    }
}

TEST_F(NodeTest, MissingUuidKeepsThisStartsUuid)
{
    WriteConfig("{\"nodeIndex\": 9, \"versionMajor\": 2, \"versionMinor\": 4, \"hashedMachineId\": \"" + Hash() +
                "\"}");
    const std::string before = ReadFile(ConfigPath());
    Node node(Params());
    EXPECT_EQ(ReadFile(ConfigPath()), before) << "a missing uuid alone causes no save";
    EXPECT_FALSE(node.GetPersistedNodeInfo().nodeUuid.is_nil());
    EXPECT_EQ(node.GetPersistedNodeInfo().nodeUuid, node.GetNodeInfo().nodeUuid);
}

TEST_F(NodeTest, PoliciesAndReservedId)
{
    EXPECT_EQ(ThrownMessage([&] { Node node(Params(NodeResourcePolicy::RequireExisting)); }),
              "Presence of node.cfg is required for this server node.");

    WriteConfig(ConfigText(UUID_TEXT, 9, 2, 4, Hash()));
    Node fresh(Params(NodeResourcePolicy::CreateNew));
    EXPECT_NE(ToString(fresh.GetPersistedNodeInfo().nodeUuid), UUID_TEXT);
    EXPECT_EQ(ReadFile(ConfigPath()).find(UUID_TEXT), std::string::npos) << "replaced";

    BasicSettings settings;
    settings.PutSetting("reservedNodeId", 12u);
    NodeParams params = Params();
    params.ApplySettings(nullptr);
    EXPECT_EQ(params.startPolicy, NodeResourcePolicy::LoadOrCreate);
    params.ApplySettings(&settings);
    EXPECT_EQ(params.startPolicy, NodeResourcePolicy::NonPersistent);
    EXPECT_EQ(params.reservedNodeId.value, 12u);

    const std::string before = ReadFile(ConfigPath());
    Node reserved(params);
    EXPECT_EQ(ReadFile(ConfigPath()), before) << "neither read nor written";
    EXPECT_EQ(reserved.GetNodeInfo().nodeIndex.value, 12u);
    EXPECT_TRUE(counter.calls.empty());
    // The local stores still get this start's identity to check against.
    EXPECT_EQ(reserved.GetPersistedNodeInfo().nodeUuid, reserved.GetNodeInfo().nodeUuid);
    EXPECT_EQ(reserved.GetPersistedNodeInfo().nodeIndex.value, 12u);
    EXPECT_EQ(reserved.GetPersistedNodeInfo().version, ExecutableVersion::SemVer(2, 4, 0));

    NodeParams empty = Params();
    empty.machineId = "";
    boost::filesystem::remove(ConfigPath());
    Node blank(empty);
    counter.answers = {3};
    EXPECT_EQ(blank.GetNodeInfo().hashedMachineId, "D4-1D-8C-D9-8F-00-B2-04-E9-80-09-98-EC-F8-42-7E");
}
} // namespace
