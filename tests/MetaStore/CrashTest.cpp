// A child process commits known batches through the client stack over LMDB and is killed: at a random
// moment, or by SIGKILL at the hash stage's points just before and just after the key store commit.
// Reopened, the store reports the unclean exit, recomputes a matching checksum without calling the
// corruption handler, holds every commit whole or not at all, and its clock is past every stored stamp of
// this node, also after a remote catch-up past the reservation. A byte changed behind the store's back
// is reported as a mismatch. In process, on both engines, a commit that fails at those two points leaves a
// store that goes on consistently and a key store image that reopens whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>

#include "ClientStack.h"
#include "DevSupport/DebugPointManager.h"
#include "DevSupport/DebugPointNames.h"
#include "KeyStore/Common/KeyStoreExceptions.h"
#include "KeyStore/KeyStoreLibrary.h"
#include "MetaStore/Common/KeyPartition.h"
#include "MetaStoreTestSupport.h"
#include "RawChecksum.h"
#include "TestSupport/ArmedDebugPoint.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestSeed.h"

using namespace MetaStoreTest;

namespace
{
constexpr NodeId NODE = 21;
constexpr uint32_t KEYS_PER_BATCH = 5;
constexpr uint64_t REMOTE_STAMP = 15000;

Tuple BatchKey(uint32_t batch, uint32_t key)
{
    return Tuple::Make(std::string("c"), batch, key);
}

const char* Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The writer: a remote update stamped by this node far ahead of its clock, then batch after batch; each
// batch writes its own keys and deletes the first key of the batch three before. "arm=<point>:<n>" makes
// batch n end the process at that point.
VELOR_TEST_CHILD(MetaStoreCrashWriter)
{
    const std::string point = Env("VELOR_CRASH_POINT");
    const uint32_t armAt = static_cast<uint32_t>(std::atoi(Env("VELOR_CRASH_AT")));
    auto keyStore = OpenLmdb(Env("VELOR_CRASH_DIR"));
    ClientStack stack(keyStore, NODE, true);
    stack.store->Open();

    MetaStoreUpdates remote(MetaStoreUpdates::RemoteData);
    BoxedValue stamped = BoxedValue::FromUnboxed(T("remote"), nullptr);
    stamped.SetModTime(Version(NODE, REMOTE_STAMP));
    const BoxedKey remoteKey = BoxedKey::FromUnboxed(KeyPartition::App, T("remote"));
    remote.SetRange(BoxedRange::MakeSingleton(remoteKey));
    remote.AddPut(BoxedKey(remoteKey), std::move(stamped));
    stack.sync->remote = Version(NODE, REMOTE_STAMP);
    stack.sync->ApplyRemote(std::move(remote));
    ReportToParent("remote");

    for (uint32_t batch = 0;; ++batch)
    {
        if (!point.empty() && batch == armAt)
        {
            DebugPointManager::enabled = true;
            Singleton<DebugPointManager>::Instance().GetControl()->Arm(point, "Crash", 1, 1);
        }
        auto writes = stack.store->CreateWriteBatch();
        for (uint32_t key = 0; key < KEYS_PER_BATCH; ++key)
            writes->Put(BatchKey(batch, key), Tuple::Make(std::string(100 + key, 'v'), batch));
        if (batch >= 3)
            writes->Delete(BatchKey(batch - 3, 0));
        stack.store->Commit(writes);
        ReportToParent(std::to_string(batch));
    }
}

struct Outcome
{
    int lastReported = -1;
};

class CrashTest : public ::testing::Test
{
protected:
    // Runs the writer until it is killed (by the parent after `reports` batches, or by itself).
    Outcome RunWriter(const std::string& point, uint32_t armAt, int killAfter)
    {
        ChildProcess child("MetaStoreCrashWriter",
                           {"VELOR_CRASH_DIR=" + dir->Path().string(), "VELOR_CRASH_POINT=" + point,
                            "VELOR_CRASH_AT=" + std::to_string(armAt)});
        Outcome outcome;
        auto note = [&](const std::string& line)
        {
            if (line != "remote")
                outcome.lastReported = std::stoi(line);
        };
        if (killAfter >= 0)
        {
            for (int seen = -1; seen < killAfter;)
            {
                const auto line = child.ReadReport(std::chrono::seconds(120));
                if (!line)
                    break;
                note(*line);
                seen = outcome.lastReported;
            }
            Spin(static_cast<unsigned>(std::uniform_int_distribution<int>(0, 200000)(random)));
            child.Kill();
        }
        for (const std::string& line : child.Drain(std::chrono::seconds(120)))
            note(line);
        return outcome;
    }

    // Reopens the store and checks what the writer left.
    void CheckReopened(const Outcome& outcome, const std::string& mode)
    {
        SCOPED_TRACE(mode + " after batch " + std::to_string(outcome.lastReported));
        ASSERT_GE(outcome.lastReported, 0);
        LogCapture log("MetaStore.Hash");
        ClientStack stack(OpenLmdb(dir->Path()), NODE, false);
        stack.store->Open();
        EXPECT_TRUE(log.Contains("Ungraceful exit detected! Persisted checksum: ")) << log.All();
        EXPECT_TRUE(log.Contains("Valid database checksum after ungraceful exit: ")) << log.All();
        EXPECT_TRUE(stack.reports->empty()) << stack.reports->front().text;

        // Every batch is there whole or not at all; the reported ones are there, two beyond are not.
        const int last = outcome.lastReported;
        for (int batch = 0; batch <= last + 2; ++batch)
        {
            int present = 0;
            for (uint32_t key = 1; key < KEYS_PER_BATCH; ++key)
            {
                auto it = stack.store->GetIterator(KeyRangeQuery::MakeSingleton(BatchKey(batch, key)));
                present += it->IsValid() ? 1 : 0;
            }
            if (batch <= last)
                EXPECT_EQ(present, int(KEYS_PER_BATCH - 1)) << batch;
            else if (batch == last + 1)
                EXPECT_TRUE(present == 0 || present == int(KEYS_PER_BATCH - 1)) << batch;
            else
                EXPECT_EQ(present, 0) << batch;
        }

        // The clock is past every stamp of this node in the store.
        uint64_t highest = 0;
        for (const auto& [key, value] : RawEntries(*stack.keyStore))
        {
            const ConstBoxedKey boxed = ConstBoxedKey::FromBoxed(ConstTuple(key));
            if (boxed.IsBadValue() || boxed.GetKeySpace() != KeyPartition::App)
                continue;
            const std::optional<Version> stamp = ConstBoxedValue::FromBoxed(ConstTuple(value)).GetModTime();
            if (stamp && stamp->GetNodeId() == NODE)
                highest = std::max(highest, stamp->GetValue());
        }
        EXPECT_GE(highest, REMOTE_STAMP);
        EXPECT_GT(stack.store->GetOurTime().GetValue(), highest);
        stack.store->Close();
    }

    std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
    // The seed is printed (TestSeed); VELOR_SEED repeats it.
    std::mt19937 random{static_cast<std::mt19937::result_type>(TestSeed())};
};

TEST_F(CrashTest, KilledAtRandomMomentsReopensWhole)
{
    for (int round = 0; round < 3; ++round)
    {
        dir = std::make_unique<TempDir>();
        const int killAfter = std::uniform_int_distribution<int>(0, 30)(random);
        CheckReopened(RunWriter("", 0, killAfter), "random");
    }
}

TEST_F(CrashTest, KilledJustBeforeTheKeyStoreCommit)
{
    const uint32_t at = std::uniform_int_distribution<uint32_t>(1, 20)(random);
    const Outcome outcome = RunWriter(DebugPointNames::ConsistentKeyStoreBeforeCommit, at, -1);
    EXPECT_EQ(outcome.lastReported, int(at) - 1);
    CheckReopened(outcome, "before commit");
}

TEST_F(CrashTest, KilledJustAfterTheKeyStoreCommit)
{
    const uint32_t at = std::uniform_int_distribution<uint32_t>(1, 20)(random);
    const Outcome outcome = RunWriter(DebugPointNames::ConsistentKeyStoreAfterCommit, at, -1);
    EXPECT_EQ(outcome.lastReported, int(at) - 1);
    CheckReopened(Outcome{int(at)}, "after commit");
}

TEST_F(CrashTest, AChangedByteIsReportedAsAMismatch)
{
    const Outcome outcome = RunWriter(DebugPointNames::ConsistentKeyStoreAfterCommit, 5, -1);
    ASSERT_EQ(outcome.lastReported, 4);
    {
        auto keyStore = OpenLmdb(dir->Path());
        const BoxedKey key = BoxedKey::FromUnboxed(KeyPartition::App, BatchKey(2, 1));
        MutableBuffer buffer;
        std::string value = keyStore->Get(key.Boxed().ToMemRange(), &buffer, nullptr).ToString();
        value[value.size() / 2] ^= 0x01;
        keyStore->Put(key.Boxed().ToMemRange(), MemRange(value.data(), value.size()));
    }
    ClientStack stack(OpenLmdb(dir->Path()), NODE, false);
    stack.store->Open();
    ASSERT_EQ(stack.reports->size(), 1u);
    EXPECT_EQ(stack.reports->front().error, KeyStoreCorruptionError::InvalidChecksum);
    EXPECT_EQ(stack.reports->front().text, "Mismatched database checksum detected!");
    stack.store->Close();
}

// ---- in process, on both engines

// The key store as a crash at this moment leaves it, on a fresh store of the same engine.
std::shared_ptr<KeyStore> CrashImage(KeyStore& source, const Engine& engine, const boost::filesystem::path& dir)
{
    auto copy = engine.open(dir);
    auto batch = copy->CreateWriteBatch();
    for (auto it = source.GetIterator(KeyRange(), nullptr); it->IsValid(); it->MoveNext())
        batch->Put(it->GetKey(), it->GetValue());
    copy->CommitWrites(batch);
    return copy;
}

void CommitBatch(TupleKeyStore& store, uint32_t batch)
{
    auto writes = store.CreateWriteBatch();
    for (uint32_t key = 0; key < KEYS_PER_BATCH; ++key)
        writes->Put(BatchKey(batch, key), Tuple::Make(std::string(100 + key, 'v'), batch));
    if (batch >= 1)
        writes->Delete(BatchKey(batch - 1, 0));
    store.Commit(writes);
}

int PresentKeys(const TupleKeyStore& store, uint32_t batch)
{
    int present = 0;
    for (uint32_t key = 1; key < KEYS_PER_BATCH; ++key)
        present += store.GetIterator(KeyRangeQuery::MakeSingleton(BatchKey(batch, key)))->IsValid() ? 1 : 0;
    return present;
}

bool ChecksumMatches(const ClientStack& stack)
{
    const RawDigest raw = RawChecksum(*stack.keyStore);
    return stack.Hash().IsChecksumTrusted() &&
           std::memcmp(stack.Hash().GetCurrentChecksum().data(), raw.data(), raw.size()) == 0;
}

struct FailurePoint
{
    const char* name;
    const char* point;
    bool written; // whether the failed batch reached the key store
};

void PrintTo(const FailurePoint& failure, std::ostream* os)
{
    *os << failure.name;
}

class FailedCommitTest : public ::testing::TestWithParam<std::tuple<Engine, FailurePoint>>
{
};

// A commit that fails at the hash stage's points around the key store commit. The store goes on with a
// checksum that still matches its data; and the key store as a crash at that moment leaves it reopens
// trusted without a handler call, with the failed batch whole or absent and the clock past every stamp.
TEST_P(FailedCommitTest, StoreGoesOnAndACrashImageReopensWhole)
{
    const auto& [engine, failure] = GetParam();
    InitKeyStoreLibrary();
    TempDir dir;
    TempDir imageDir;
    ClientStack stack(engine.open(dir.Path()), NODE, true);
    stack.store->Open();
    for (uint32_t batch = 0; batch < 3; ++batch)
        CommitBatch(*stack.store, batch);
    {
        ArmedDebugPoint armed(failure.point, "RaiseKeyStoreCommitException");
        EXPECT_THROW(CommitBatch(*stack.store, 3), KeyStoreCommitException);
    }
    const int expected = failure.written ? int(KEYS_PER_BATCH - 1) : 0;
    EXPECT_EQ(PresentKeys(*stack.store, 3), expected);
    EXPECT_TRUE(ChecksumMatches(stack));
    const Version clock = stack.store->GetOurTime();
    auto image = CrashImage(*stack.keyStore, engine, imageDir.Path());

    CommitBatch(*stack.store, 4);
    EXPECT_EQ(PresentKeys(*stack.store, 4), int(KEYS_PER_BATCH - 1));
    EXPECT_TRUE(ChecksumMatches(stack));
    EXPECT_TRUE(stack.reports->empty()) << stack.reports->front().text;
    stack.store->Close();

    LogCapture log("MetaStore.Hash");
    ClientStack reopened(image, NODE, false);
    reopened.store->Open();
    EXPECT_TRUE(log.Contains("Valid database checksum after ungraceful exit: ")) << log.All();
    EXPECT_TRUE(reopened.reports->empty()) << reopened.reports->front().text;
    for (uint32_t batch = 0; batch < 3; ++batch)
        EXPECT_EQ(PresentKeys(*reopened.store, batch), int(KEYS_PER_BATCH - 1)) << batch;
    EXPECT_EQ(PresentKeys(*reopened.store, 3), expected);
    EXPECT_EQ(PresentKeys(*reopened.store, 4), 0);
    EXPECT_GT(reopened.store->GetOurTime(), clock);
    CommitBatch(*reopened.store, 4);
    EXPECT_TRUE(ChecksumMatches(reopened));
    reopened.store->Close();
}

INSTANTIATE_TEST_SUITE_P(
    Points, FailedCommitTest,
    ::testing::Combine(
        ::testing::ValuesIn(Engines()),
        ::testing::Values(FailurePoint{"BeforeCommit", DebugPointNames::ConsistentKeyStoreBeforeCommit, false},
                          FailurePoint{"AfterCommit", DebugPointNames::ConsistentKeyStoreAfterCommit, true})),
    [](const auto& info) { return std::get<0>(info.param).name + std::string("_") + std::get<1>(info.param).name; });
} // namespace
