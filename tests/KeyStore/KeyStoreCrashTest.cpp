// Crash tests of the LMDB store alone and of the checksummed store over it. A child process commits known
// batches and is killed: at a random moment of its stream of commits (which also outgrows the initial
// map, so some kills land in a growth), or by SIGKILL at a debug point inside one commit. Reopened, the
// content equals a plain model replayed up to the last batch that holds: every acknowledged batch is there
// whole, the batch in flight is whole or absent, and nothing else exists. The checksummed store finds its
// record dirty, scans, and matches the checksum without a corruption report.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/LMDBStore/LMDBStore.h"
#include "KeyStore/V3/ConsistentKeyStore/ConsistentKeyStore.h"
#include "KeyStoreTestUtil.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestSeed.h"

using namespace KeyStoreTest;
using V3::ConsistentKeyStore;
using V3::ConsistentKeyStoreParams;

namespace
{
constexpr int KEYS_PER_BATCH = 8;
// Eight values of about 1 KB a batch: the live data passes the initial map after about 250 batches.
constexpr size_t VALUE_BYTES = 1000;
constexpr int MOST_BATCHES = 400;
constexpr auto LIMIT = std::chrono::seconds(120);

const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

Node::PersistedNodeInfo CurrentNode()
{
    Node::PersistedNodeInfo info;
    info.version = ExecutableVersion::SemVer(1, 25, 0);
    return info;
}

std::shared_ptr<LMDBStore> OpenLmdb(const std::string& dir)
{
    auto lmdb = std::make_shared<LMDBStore>(std::make_shared<TupleComparator>(), LMDBStore::DEFAULT_ENV_FLAGS);
    lmdb->Open(dir, PersistentKeyStore::ResourcePolicy::Reuse);
    return lmdb;
}

// One write of a batch; `old` is the value it replaces, which the checksummed store needs.
struct Write
{
    std::string key;
    std::optional<std::string> value; // nothing: a delete
    std::optional<std::string> old;
};

std::string BatchKey(int batch, int key)
{
    return K("b" + std::to_string(100000 + batch) + "-" + std::to_string(key));
}

std::string Value(int batch, int key)
{
    return std::to_string(batch) + ":" + std::string(VALUE_BYTES + key, 'v');
}

const std::string PAIR_A = K("pair-a");
const std::string PAIR_B = K("pair-b");

// Batch n puts its own keys, rewrites both pair keys with n, and deletes key 0 of batch n - 3.
std::vector<Write> Batch(int n)
{
    std::vector<Write> writes;
    for (int key = 0; key < KEYS_PER_BATCH; ++key)
        writes.push_back({BatchKey(n, key), Value(n, key), std::nullopt});
    const std::optional<std::string> previous =
        n > 0 ? std::optional<std::string>(std::to_string(n - 1)) : std::nullopt;
    writes.push_back({PAIR_A, std::to_string(n), previous});
    writes.push_back({PAIR_B, std::to_string(n), previous});
    if (n >= 3)
        writes.push_back({BatchKey(n - 3, 0), std::nullopt, Value(n - 3, 0)});
    return writes;
}

// The content after batches 0..last.
std::map<std::string, std::string> Model(int last)
{
    std::map<std::string, std::string> model;
    for (int n = 0; n <= last; ++n)
        for (const Write& w : Batch(n))
        {
            if (w.value)
                model[w.key] = *w.value;
            else
                model.erase(w.key);
        }
    return model;
}

// The writer: batch after batch through the LMDB store, or through the checksummed store over it, each
// acknowledged to the parent once its commit returned. VELOR_CRASH_POINT armed before batch
// VELOR_CRASH_AT ends the process at that point inside that batch's commit.
VELOR_TEST_CHILD(KeyStoreCommitWriter)
{
    const bool checked = std::string(Env("VELOR_CRASH_ENGINE")) == "consistent";
    const std::string point = Env("VELOR_CRASH_POINT");
    const int armAt = std::atoi(Env("VELOR_CRASH_AT"));
    auto lmdb = OpenLmdb(Env("VELOR_CRASH_DIR"));
    std::unique_ptr<ConsistentKeyStore> consistent;
    if (checked)
        consistent = std::make_unique<ConsistentKeyStore>(
            ConsistentKeyStoreParams(0, lmdb, true, CurrentNode(), [](KeyStoreCorruptionError, const std::string&) {}));
    for (int n = 0; n < MOST_BATCHES; ++n)
    {
        if (!point.empty() && n == armAt)
        {
            DebugPointManager::enabled = true;
            Singleton<DebugPointManager>::Instance().GetControl()->Arm(point, "Crash", 1, 1);
        }
        const std::vector<Write> writes = Batch(n);
        if (checked)
        {
            auto batch = consistent->CreateWriteBatch();
            for (const Write& w : writes)
            {
                const OptionalValue old = w.old ? OptionalValue(R(*w.old)) : std::nullopt;
                if (w.value)
                    batch->Put(R(w.key), R(*w.value), old);
                else
                    batch->Delete(R(w.key), *old);
            }
            consistent->CommitWrites(batch);
        }
        else
        {
            auto batch = lmdb->CreateWriteBatch();
            for (const Write& w : writes)
            {
                if (w.value)
                    batch->Put(R(w.key), R(*w.value));
                else
                    batch->Delete(R(w.key));
            }
            lmdb->CommitWrites(batch);
        }
        ReportToParent(std::to_string(n));
    }
    // Every run ends by SIGKILL. Past its last batch the writer waits for it, so a parent slowed down by load
    // between its last read report and the kill still finds a killed writer, not one that exited.
    for (;;)
        pause();
}

class KeyStoreCrashTest : public ::testing::TestWithParam<const char*>
{
protected:
    bool Checked() const { return std::string(GetParam()) == "consistent"; }

    // Runs the writer in a fresh folder; it is killed by the parent after `killAfter` acknowledged batches
    // (and a random spin), or by itself at `point`. Returns the last acknowledged batch.
    int RunWriter(int killAfter, const std::string& point = "", int armAt = 0)
    {
        dir = std::make_unique<TempDir>();
        ChildProcess child("KeyStoreCommitWriter",
                           {"VELOR_CRASH_DIR=" + Dir(), std::string("VELOR_CRASH_ENGINE=") + GetParam(),
                            "VELOR_CRASH_POINT=" + point, "VELOR_CRASH_AT=" + std::to_string(armAt)});
        int acknowledged = -1;
        if (killAfter >= 0)
        {
            while (acknowledged < killAfter)
            {
                const auto line = child.ReadReport(LIMIT);
                if (!line)
                    break;
                acknowledged = std::stoi(*line);
            }
            Spin(std::uniform_int_distribution<unsigned>(0, 400000)(random));
            child.Kill();
        }
        for (const std::string& line : child.Drain(LIMIT))
            acknowledged = std::stoi(line);
        const auto status = child.Wait(LIMIT);
        EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "the writer was not killed";
        return acknowledged;
    }

    // Reopens what the writer left and returns the last batch it holds, after checking the content is
    // exactly the model up to that batch.
    int CheckReopened()
    {
        auto lmdb = OpenLmdb(Dir());
        std::optional<ConsistentKeyStore> consistent;
        std::vector<std::string> reports;
        const std::string record = Tuple::Make(uint8_t(0), uint8_t(0)).ToString();
        if (Checked())
        {
            // The unclean exit shows as a dirty record.
            EXPECT_EQ(ConstTuple(R(ValueOf(*lmdb, record))).Get(1).ScalarAsUint64(), 1u);
            consistent.emplace(ConsistentKeyStoreParams(0, lmdb, false, CurrentNode(),
                                                        [&](KeyStoreCorruptionError, const std::string& text)
                                                        { reports.push_back(text); }));
            EXPECT_TRUE(reports.empty()) << reports.front();
        }

        std::map<std::string, std::string> content;
        auto it = lmdb->GetIterator(KeyRange(), nullptr);
        for (; it->IsValid(); it->MoveNext())
            content[it->GetKey().ToString()] = it->GetValue().ToString();
        it.reset();
        content.erase(record);
        const int last = content.count(PAIR_A) ? std::stoi(content[PAIR_A]) : -1;
        EXPECT_TRUE(content == Model(last)) << "the store is not the model after batch " << last << " ("
                                            << content.size() << " entries, model " << Model(last).size() << ")";
        if (consistent)
        {
            EXPECT_EQ(consistent->GetData().checkedKeys, content.size());
        }
        return last;
    }

    std::string Dir() const { return (dir->Path() / "db").string(); }

    const unsigned seed = static_cast<unsigned>(TestSeed());
    std::mt19937 random{seed};
    std::unique_ptr<TempDir> dir;
};

TEST_P(KeyStoreCrashTest, KilledAtRandomMomentsOfItsCommits)
{
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 8; ++round)
    {
        const int killAfter = std::uniform_int_distribution<int>(0, MOST_BATCHES - 60)(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", kill after batch " + std::to_string(killAfter));
        const int acknowledged = RunWriter(killAfter);
        ASSERT_GE(acknowledged, killAfter) << "the writer ended or stalled";
        const int last = CheckReopened();
        EXPECT_TRUE(last == acknowledged || last == acknowledged + 1)
            << "holds batch " << last << ", acknowledged " << acknowledged;
    }
}

// Each point inside a commit, a few times at random batches: the batch killed there is absent when the
// point comes before the engine's commit (after one write was applied, for DbWriteBatch.ApplyAll), and
// whole after it.
TEST_P(KeyStoreCrashTest, KilledAtThePointsInsideACommit)
{
    SCOPED_TRACE("seed " + std::to_string(seed));
    struct Point
    {
        const char* name;
        bool committed;
        bool checkedOnly;
    };
    const Point points[] = {
        {DebugPointNames::DbWriteBatchBeforeBeginTransaction, false, false},
        {DebugPointNames::DbWriteBatchApplyAll, false, false},
        {DebugPointNames::DbWriteBatchBeforeCommitTransaction, false, false},
        {DebugPointNames::ConsistentKeyStoreBeforeCommit, false, true},
        {DebugPointNames::ConsistentKeyStoreAfterCommit, true, true},
    };
    for (const Point& point : points)
    {
        if (point.checkedOnly && !Checked())
            continue;
        for (int round = 0; round < 2; ++round)
        {
            const int at = std::uniform_int_distribution<int>(1, MOST_BATCHES - 60)(random);
            SCOPED_TRACE(std::string(point.name) + " in batch " + std::to_string(at));
            EXPECT_EQ(RunWriter(-1, point.name, at), at - 1);
            EXPECT_EQ(CheckReopened(), point.committed ? at : at - 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyStoreCrashTest, ::testing::Values("lmdb", "consistent"),
                         [](const auto& info) { return std::string(info.param); });
} // namespace
