// The managers as the file store actor runs them: the wrapper's coroutine mutex and the V3 manager, over a
// key-store actor whose calls the tests can hold, with the test code on a script actor's coroutines.

#include <gtest/gtest.h>

#include "FileNodeManagerDoubles.h"
#include "KeyStore/Common/AwaitingTupleKeyStore.h"
#include "Metadata/SyncFileNodeManager.h"
#include "Metadata/V3/FileNodeManager.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/ThrownMessage.h"

namespace NodeManagerTest
{
namespace
{

ActorSystem& System()
{
    static ActorSystem system;
    return system;
}

std::string Unique(const std::string& base)
{
    static std::atomic<int> counter{0};
    return base + std::to_string(counter++);
}

class ManagerActorsTest : public ::testing::Test
{
protected:
    ManagerActorsTest()
    {
        storeActor = new HeldStoreActor();
        store = System().CreateActorOf(Unique("Store"), [this] { return storeActor; });
        script = System().CreateActorOf(Unique("Script"), [] { return new ScriptActor(); });
    }
    ~ManagerActorsTest() override
    {
        RunOn(script, [&](ScriptActor&) { sync.reset(); });
        System().StopActor(script, 30);
        System().StopActor(store, 30);
    }
    void Control(void (HeldStoreControl::*method)(bool), bool value)
    {
        ExternCall(MessagePriority::Normal, store, method, value);
    }
    void Release() { ExternCall(MessagePriority::Normal, store, &HeldStoreControl::Release); }
    void MakeSync(VolmarkVersion version, uint32_t snapshot = 0xFFFFFFFF)
    {
        codecs = std::make_unique<ManagerCodecs>(version, logger);
        Stored().materialize = version >= VolmarkV4;
        codecs->params.snapshotId = snapshot;
        RunOn(script,
              [&](ScriptActor& self)
              {
                  std::unique_ptr<FileNodeManager> manager;
                  if (version < VolmarkV4)
                      manager = std::make_unique<V3::FileNodeManager>(store, &self, codecs->params);
                  else
                      manager = std::make_unique<FileNodeManager>(
                          codecs->params, std::make_shared<AwaitingTupleKeyStore>(store, &self));
                  sync = std::make_unique<SyncFileNodeManager>(store, &self, std::move(manager));
              });
    }
    SpyTupleStore& Stored() { return storeActor->store; }

    Logger logger{"SyncFileNodeManagerTest"};
    HeldStoreActor* storeActor;
    ActorRef store;
    ActorRef script;
    std::unique_ptr<ManagerCodecs> codecs;
    std::unique_ptr<SyncFileNodeManager> sync;
};

TEST_F(ManagerActorsTest, StoreOperationsQueueBehindTheMutexAndCacheCallsDoNot)
{
    MakeSync(VolmarkV10);
    const FileId a = File(1);
    const FileId b = File(2);
    RunOn(script, [&](ScriptActor&) { sync->Create(a); });
    Stored().commitLog.clear();

    Control(&HeldStoreControl::HoldCommits, true);
    auto deleting = StartOn(script, [&](ScriptActor&) { sync->Delete(a); });
    ASSERT_TRUE(storeActor->WaitHeld(1));
    auto creating = StartOn(script, [&](ScriptActor&) { sync->Create(b); });
    // A cache call runs while Delete holds the lock; a truncating local update is refused without waiting.
    RunOn(script,
          [&](ScriptActor&)
          {
              EXPECT_TRUE(sync->IsCached(a));
              FileMetadataOperation truncate;
              truncate.truncate = true;
              EXPECT_EQ(ThrownMessage([&] { sync->UpdateLocalMetadata(a, truncate); }),
                        "File size can only be truncated via a global update");
          });
    Release();
    deleting.get();
    creating.get();
    // Delete's two commits come before Create's.
    EXPECT_EQ(Stored().commitLog, "DDP");
    RunOn(script,
          [&](ScriptActor&)
          {
              EXPECT_FALSE(sync->GetFileMetadata(a, nullptr));
              EXPECT_TRUE(sync->GetFileMetadata(b, nullptr));
          });
}

TEST_F(ManagerActorsTest, AnInvalidationDuringALoadKeepsTheLoadOutOfTheCache)
{
    MakeSync(VolmarkV10);
    const FileId file = File(1);
    Stored().Put(codecs->fileMeta->CreateKey(file), codecs->fileMeta->CreateValue({10, 1, 1, {}}));

    Control(&HeldStoreControl::HoldQueries, true);
    auto loading = StartOn(script, [&](ScriptActor&) { EXPECT_TRUE(sync->GetFileMetadata(file, nullptr)); });
    ASSERT_TRUE(storeActor->WaitHeld(1));
    // Another node's change arrives while the load waits for the old records.
    Stored().Put(codecs->fileMeta->CreateKey(file), codecs->fileMeta->CreateValue({20, 1, 2, {}}));
    RunOn(script, [&](ScriptActor&) { sync->InvalidateCache({file}); });
    Release();
    loading.get();
    RunOn(script,
          [&](ScriptActor&)
          {
              EXPECT_FALSE(sync->IsCached(file));
              FileMetadata out;
              ASSERT_TRUE(sync->GetFileMetadata(file, &out));
              EXPECT_EQ(out.size, 20u);
          });
}

TEST_F(ManagerActorsTest, V3ReadsTwoKeysClearsOneKeyPerRoundTripAndDeletesInOneBatch)
{
    MakeSync(3);
    const auto& meta = *codecs->fileMeta;
    const FileId file = File(1);
    // A local record of this node (5) and of node 3; V3 reads only its own.
    Stored().Put(meta.CreateKey(file), meta.CreateValue({100, 1, 2, {}}));
    Stored().Put(meta.CreateLocalKey(5, file), meta.CreateValue({150, 1, 3, {}}));
    Stored().Put(meta.CreateLocalKey(3, file), meta.CreateValue({300, 1, 4, {}}));
    const FileId orphan = File(2);
    Stored().Put(meta.CreateLocalKey(5, orphan), meta.CreateValue({1, 1, 1, {}}));
    RunOn(script,
          [&](ScriptActor&)
          {
              const auto records = sync->GetAllMetadataRecords(file);
              ASSERT_TRUE(records);
              ASSERT_EQ(records->localRecords.size(), 1u);
              EXPECT_EQ(records->localRecords[0].nodeId, 5u);
              EXPECT_EQ(records->localRecords[0].metadata.size, 150u);
              EXPECT_EQ(records->externalMetadata, ExternalFileMetadata{});
              EXPECT_FALSE(sync->GetAllMetadataRecords(orphan));
              EXPECT_EQ(ThrownMessage([&] { sync->CreateFromMetadata(file, {}, ObjectLayout::NoBasePointer{}); }),
                        "CreateFromMetadata should only be used with volmark V10+.");
          });

    // Three local records of this node: four queries, three commits, then an empty cache.
    Stored().Put(meta.CreateLocalKey(5, File(3)), meta.CreateValue({1, 1, 1, {}}));
    const int queries = Stored().queries;
    const int commits = Stored().commits;
    RunOn(script, [&](ScriptActor&) { sync->ClearLocalMetadata(); });
    EXPECT_EQ(Stored().queries - queries, 4);
    EXPECT_EQ(Stored().commits - commits, 3);
    EXPECT_FALSE(Stored().Read(meta.CreateLocalKey(5, file)));
    EXPECT_TRUE(Stored().Read(meta.CreateLocalKey(3, file)));
    RunOn(script, [&](ScriptActor&) { EXPECT_FALSE(sync->IsCached(file)); });

    // Delete: this node's local and the global record in one commit; node 3's record stays.
    Stored().Put(meta.CreateLocalKey(5, file), meta.CreateValue({150, 1, 3, {}}));
    Stored().commitLog.clear();
    RunOn(script, [&](ScriptActor&) { sync->Delete(file); });
    EXPECT_EQ(Stored().commitLog, "D");
    EXPECT_FALSE(Stored().Read(meta.CreateKey(file)));
    EXPECT_FALSE(Stored().Read(meta.CreateLocalKey(5, file)));
    EXPECT_TRUE(Stored().Read(meta.CreateLocalKey(3, file)));
}

TEST_F(ManagerActorsTest, V3ClearAtASnapshotRefusesWhileLocalRecordsExist)
{
    MakeSync(3, 7);
    RunOn(script, [&](ScriptActor&) { EXPECT_EQ(ThrownMessage([&] { sync->ClearLocalMetadata(); }), NOTHING_THROWN); });
    const Tuple local = codecs->fileMeta->CreateLocalKey(5, File(1));
    Stored().Put(local, codecs->fileMeta->CreateValue({1, 1, 1, {}}));
    RunOn(script,
          [&](ScriptActor&)
          {
              EXPECT_EQ(ThrownMessage([&] { sync->ClearLocalMetadata(); }),
                        "Activating snapshot 7 with local metadata is not supported");
          });
    EXPECT_TRUE(Stored().Read(local));
}

} // namespace
} // namespace NodeManagerTest
