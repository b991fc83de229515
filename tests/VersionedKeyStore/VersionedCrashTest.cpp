// A child commits through a versioned key store on LMDB and is killed with SIGKILL. Its store never ran a
// flush (it lives inside a committing actor message that never ends), so the sync-time record is behind
// the version index, as mdb_dump shows. Reopened, the sync time comes from the index: no counter is
// handed out twice, also once the sync-time record is removed.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>

#include <sys/wait.h>

#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestSeed.h"
#include "VersionedStoreFixture.h"

using namespace V3;
using namespace VersionedTest;

namespace
{
constexpr NodeId NODE = 7;
constexpr auto LIMIT = std::chrono::seconds(120);

class CommitterFace
{
public:
    virtual ~CommitterFace() = default;
    virtual void Run(std::string directory) = 0;
};

class Committer : public CallableActor<CommitterFace>
{
public:
    void Run(std::string directory) override
    {
        auto lmdb = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
        lmdb->Open(directory, PersistentKeyStore::ResourcePolicy::Reuse);
        auto consistent = std::make_shared<ConsistentKeyStore>(
            ConsistentKeyStoreParams(0, lmdb, true, CurrentNode(), [](KeyStoreCorruptionError, const std::string&) {}));
        auto params = Params(NODE);
        params.store = consistent;
        VersionedKeyStore store(params);
        // The periodic flush it schedules reaches this actor, which does not serve it.
        store.Open();
        for (int i = 1; i <= 3000; ++i)
        {
            auto batch = store.CreateWriteBatch();
            batch->Put(Key("k" + std::to_string(i)), Val("v"));
            batch->Put(Key("shared"), Val(std::to_string(i)));
            store.Commit(batch);
            ReportToParent(std::to_string(i));
        }
        std::promise<void>().get_future().wait();
    }
};

VELOR_TEST_CHILD(VersionedCommitter)
{
    ActorSystem system;
    auto committer = system.CreateActorOf("Committer", [] { return new Committer; });
    ExternCall(MessagePriority::Normal, committer, &CommitterFace::Run, std::string(std::getenv("VELOR_VKS_DIR")));
    return 0;
}

struct Dump
{
    std::optional<std::string> syncTime; // value bytes of [0, 1]
    uint64_t highest = 0;                // highest counter of NODE in the index
    size_t indexRecords = 0;
};

std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The records as mdb_dump prints them: after "HEADER=END", one line of key hex and one of value hex each.
Dump MdbDump(const boost::filesystem::path& directory)
{
    Dump dump;
    const std::string command = "mdb_dump '" + directory.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (!pipe)
        return dump;
    std::vector<std::string> lines;
    char buffer[65536];
    bool data = false;
    while (std::fgets(buffer, sizeof buffer, pipe))
    {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (line == "HEADER=END")
            data = true;
        else if (line == "DATA=END")
            data = false;
        else if (data && !line.empty() && line[0] == ' ')
            lines.push_back(line.substr(1));
    }
    EXPECT_EQ(pclose(pipe), 0);
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
    {
        const std::string key = Unhex(lines[i]);
        if (key == KeySpaceMeta::GetSyncTimeKey().ToString())
            dump.syncTime = Unhex(lines[i + 1]);
        const ConstTuple tuple(key);
        if (!key.empty() && KeySpace::GetSpace(tuple) == KeySpaceId::Version)
        {
            ++dump.indexRecords;
            const Version version = tuple.Get(1).AsVersion();
            if (version.GetNodeId() == NODE)
                dump.highest = std::max(dump.highest, version.GetValue());
        }
    }
    return dump;
}
} // namespace

TEST(VersionedKeyStoreCrash, KilledBeforeAnyFlushReusesNoCounter)
{
    const unsigned seed = static_cast<unsigned>(TestSeed());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    TempDir dir;
    int acknowledged = 0;
    {
        ChildProcess child("VersionedCommitter", {"VELOR_VKS_DIR=" + dir.Path().string()});
        const int killAfter = std::uniform_int_distribution<int>(5, 300)(random);
        while (acknowledged < killAfter)
        {
            const auto line = child.ReadReport(LIMIT);
            ASSERT_TRUE(line) << "the committer ended or stalled";
            acknowledged = std::stoi(*line);
        }
        Spin(std::uniform_int_distribution<unsigned>(0, 200000)(random));
        child.Kill();
        for (const std::string& line : child.Drain(LIMIT))
            acknowledged = std::stoi(line);
        const auto status = child.Wait(LIMIT);
        ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
    }

    const Dump dump = MdbDump(dir.Path());
    ASSERT_TRUE(dump.syncTime);
    EXPECT_TRUE(VersionVector::Deserialize(ToMemRange(*dump.syncTime)).empty()) << "[0, 1] was never flushed";
    EXPECT_GE(dump.highest, static_cast<uint64_t>(acknowledged)) << "every acknowledged commit is in the index";
    EXPECT_LE(dump.highest, static_cast<uint64_t>(acknowledged) + 1);

    TestStore store(Params(NODE), dir.Path(), true);
    EXPECT_TRUE(store.CorruptionReports().empty());
    EXPECT_EQ(store.SyncTime()[NODE], dump.highest);
    store.Commit({{Key("after"), Val("1")}});
    EXPECT_EQ(store.Call(&KeyStoreControl::GetModTimeByInnerKey, Key("after")), Version(NODE, dump.highest + 1));

    // Without its record the sync time still comes from the index.
    store.Stop();
    const Tuple key = KeySpaceMeta::GetSyncTimeKey();
    store.Consistent().Delete(key.ToMemRange(), ToMemRange(store.Raw().at(key.ToString())));
    store.Start();
    EXPECT_EQ(store.SyncTime()[NODE], dump.highest + 1);
    store.Commit({{Key("again"), Val("1")}});
    EXPECT_EQ(store.Call(&KeyStoreControl::GetModTimeByInnerKey, Key("again")), Version(NODE, dump.highest + 2));
    store.Stop();
    std::set<uint64_t> counters;
    size_t index = 0;
    for (const auto& [raw, value] : store.Raw())
        if (KeySpace::GetSpace(ConstTuple(raw)) == KeySpaceId::Version)
        {
            ++index;
            counters.insert(ConstTuple(raw).Get(1).AsVersion().GetValue());
        }
    // One key of each commit is still live ("k<i>"; "shared" moved on), so every counter shows once.
    EXPECT_EQ(counters.size(), index - 1);
}
