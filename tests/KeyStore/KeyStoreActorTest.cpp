// The tuple key store facades over a key-store actor, and the asynchronous flush.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Actors/BlockingCallException.h"
#include "Common/Exception/CommonExceptions.h"
#include "KeyStore/Common/AsyncFlushKeyStoreWrapper.h"
#include "KeyStore/Common/AwaitingSnapshotTupleKeyStore.h"
#include "KeyStore/Common/AwaitingTupleKeyStore.h"
#include "KeyStore/Common/TupleComparator.h"
#include "KeyStore/MemKeyStore/MemKeyStore.h"
#include "KeyStoreActors.h"
#include "KeyStoreTestUtil.h"
#include "MetaStore/BlockingTupleKeyStore.h"
#include "MetaStore/SmartAwaitTupleKeyStore.h"
#include "TestSupport/ThrownMessage.h"

using namespace KeyStoreTest;

namespace
{
class KeyStoreActorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static std::atomic<int> n{0};
        m_actor = new TupleStoreActor();
        TupleStoreActor* actor = m_actor;
        m_target = TestActorSystem().CreateActorOf("TupleStore" + std::to_string(n++), [actor] { return actor; });
    }
    void TearDown() override { TestActorSystem().StopActor(m_target, 30); }

    TupleStoreActor* m_actor = nullptr;
    std::shared_ptr<ActorRefBase> m_target;
};

} // namespace

TEST_F(KeyStoreActorTest, BlockingFacadeFromAPlainThread)
{
    BlockingTupleKeyStore store(m_target);
    auto batch = store.CreateWriteBatch();
    batch->Put(Tuple::Make("k"), Tuple::Make("v"));
    store.Commit(batch);
    auto it = store.GetIterator(KeyRangeQuery::MakeSingleton(Tuple::Make("k")));
    ASSERT_TRUE(it->IsValid());
    EXPECT_EQ(it->GetValue().ToPrettyString(), "(\"v.\")");
    store.Flush();
    EXPECT_EQ(m_actor->flushes.load(), 1);

    const MetaStoreProcResult result =
        store.InvokeProc(ProcParams("proc", Tuple::Make(uint32_t(1)), Tuple(), 1, 1, {}));
    EXPECT_EQ(result.result.ToPrettyString(), "(\"proc\", 1)");

    // From inside an actor the blocking facade is refused rather than deadlocking a runtime thread.
    EXPECT_THROW(RunInActor(TestRunner(), [&] { store.Flush(); }), BlockingCallException);
}

TEST_F(KeyStoreActorTest, SmartAwaitBlocksOutsideAndSuspendsInsideActors)
{
    SmartAwaitTupleKeyStore store(m_target);
    store.Flush();
    RunInActor(TestRunner(),
               [&]
               {
                   store.Flush();
                   auto batch = store.CreateWriteBatch();
                   batch->Put(Tuple::Make("a"), Tuple::Make("1"));
                   store.Commit(batch);
               });
    EXPECT_EQ(m_actor->flushes.load(), 2);
    auto it = store.GetIterator(KeyRangeQuery(TupleRange::EntireRange, KeyRangeQuery::LIVE_SNAPSHOT, {}));
    EXPECT_TRUE(it->IsValid());
}

TEST_F(KeyStoreActorTest, AwaitingFacadesNeedAResumableActor)
{
    AwaitingTupleKeyStore outside(m_target);
    EXPECT_EQ(ThrownMessage([&] { outside.Flush(); }), "Async/Await call outside the context of a resumable actor.");

    RunInActor(TestRunner(),
               [&]
               {
                   AwaitingTupleKeyStore store(m_target);
                   auto batch = store.CreateWriteBatch();
                   batch->Put(Tuple::Make("b"), Tuple::Make("2"));
                   store.Commit(batch);
                   store.Flush();
                   auto it = store.GetIterator(KeyRangeQuery::MakeSingleton(Tuple::Make("b")));
                   EXPECT_TRUE(it->IsValid());
               });
    EXPECT_EQ(m_actor->flushes.load(), 1);
}

TEST_F(KeyStoreActorTest, SnapshotFacadeRewritesTheQuery)
{
    KeyRangeQuery query(TupleRange(Tuple::Make("a"), Tuple::Make("z")), 7, QueryLimit{3, 100});
    RunInActor(TestRunner(),
               [&]
               {
                   AwaitingSnapshotTupleKeyStore store(m_target, 0xFFFFFFFF);
                   store.GetIterator(query);
               });
    std::lock_guard guard(m_actor->mutex);
    ASSERT_EQ(m_actor->queries.size(), 1u);
    const KeyRangeQuery& sent = m_actor->queries[0];
    EXPECT_EQ(sent.snapshot, 0xFFFFFFFFu);
    EXPECT_EQ(sent.range, query.range);
    EXPECT_EQ(sent.limit.maxKeys, 3u);
    EXPECT_EQ(sent.limit.maxSize, 100u);
    EXPECT_GE(sent.created, query.created);
}

namespace
{
// A persistent store double that records its flushes.
class FlushRecorder : public PersistentKeyStore
{
public:
    MemRange Get(MemRange, MutableBufferBase*, const SnapshotHandle*) const override { return {}; }
    bool Exists(MemRange, const SnapshotHandle*) const override { return false; }
    void Put(MemRange, MemRange) override {}
    void Delete(MemRange) override {}
    std::shared_ptr<WriteBatch> CreateWriteBatch() override { return nullptr; }
    void CommitWrites(std::shared_ptr<WriteBatch>) override {}
    std::unique_ptr<KeyStoreIterator> GetIterator(const KeyRange&, const SnapshotHandle*) override { return nullptr; }
    std::unique_ptr<KeyStoreReverseIterator> GetReverseIterator(const KeyRange&, const SnapshotHandle*) override
    {
        return nullptr;
    }
    std::unique_ptr<SnapshotHandle> CreateSnapshot() override { return nullptr; }
    KeyStoreSnapshotScope CreateSnapshotScope() override { return {}; }
    void ReleaseSnapshot(std::unique_ptr<SnapshotHandle>) override {}
    void Flush() override
    {
        ++flushes;
        // Waits (bounded) for the test to release it, to show the calling actor is free meanwhile.
        for (int i = 0; i < 10000 && hold && !released; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fail)
            VELOR_THROW(IoException("sync failed"));
    }
    std::shared_ptr<const KeyComparator> GetComparator() override { return nullptr; }
    KeyStoreStats GetStats() override { return {}; }
    void DeleteAll() override {}
    void Backup(const boost::filesystem::path&) override {}
    void DisableBackup() override {}
    void Reconfigure(const Config::SettingList&) override {}
    OpenResult Open(const boost::filesystem::path&, ResourcePolicy) override { return OpenResult::OpenedExisting; }
    void Close() override {}
    void SetFatalErrorHandler(const KeyStoreFatalErrorHandler&) override {}
    boost::filesystem::path GetPath() const override { return "/recorded"; }
    std::unique_ptr<PersistentKeyStore> CreateReadOnlyClone() const override { return nullptr; }

    std::atomic<int> flushes{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> released{false};
    bool fail = false;
};
} // namespace

TEST(AsyncFlushKeyStoreWrapperTest, FlushRunsOffTheActorThreadAndReportsFailures)
{
    auto recorder = std::make_shared<FlushRecorder>();
    AsyncFlushKeyStoreWrapper store(recorder);
    EXPECT_EQ(store.Open("/x", PersistentKeyStore::ResourcePolicy::Reuse),
              PersistentKeyStore::OpenResult::OpenedExisting);
    EXPECT_EQ(store.GetPath(), "/recorded");
    EXPECT_EQ(ThrownMessage([&] { store.Flush(); }), "Async/Await call outside the context of a resumable actor.");

    RunInActor(TestRunner(),
               [&]
               {
                   store.Flush();
                   store.Flush();
               });
    EXPECT_EQ(recorder->flushes.load(), 2); // calls are not merged

    // While one flush runs, the calling actor takes other messages: the flush does not occupy it.
    recorder->hold = true;
    auto pending = ExternAsync(MessagePriority::Normal, TestRunner(), &CodeRunnerBase::Run,
                               std::function<void()>([&] { store.Flush(); }));
    RunInActor(TestRunner(), [&] { recorder->released = true; });
    pending.get();
    EXPECT_EQ(recorder->flushes.load(), 3);
    recorder->hold = false;

    recorder->fail = true;
    EXPECT_THROW(RunInActor(TestRunner(), [&] { store.Flush(); }), IoException);
}
