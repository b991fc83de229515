// Remote changes of layout records reach the stage above the log store as invalidations of whole files:
// the registration with the metadata store at start, the live keys among the updates, deletes marked,
// other keys ignored, and the deregistration at stop; the layout conflict strategy of live volmarks
// below VolmarkV4.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <tuple>

#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "BlockStore/LogStore/LogStore.h"
#include "LayoutHarness.h"
#include "MetaStoreDouble.h"
#include "Metadata/FileLayout/LayoutKvHelperBase.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/ScriptedObjectStore.h"

using namespace BlockStore;

namespace
{

// Layout records are (2, kind, node, counter); kind 1 is a file's live layout key, 2 a garbage marker.
class LayoutCodecDouble : public ObjectLayout::LayoutKvHelperBase
{
public:
    std::function<bool(const ConstTuple&)> GetLayoutNotificationFilter() const override
    {
        return [](const ConstTuple& key) { return key.ElementCount() > 0 && key.Get(0).ScalarAsUint64() == 2; };
    }
    bool IsLiveKey(const ConstTuple& key) const override
    {
        return key.ElementCount() == 4 && key.Get(0).ScalarAsUint64() == 2 && key.Get(1).ScalarAsUint64() == 1;
    }
    FileId LiveKeyToLogicalId(const ConstTuple& key) const override
    {
        return FileId(Version(NodeId{static_cast<uint32_t>(key.Get(2).ScalarAsUint64())}, key.Get(3).ScalarAsUint64()));
    }
};

// The stage above: records the invalidations it is sent.
class StageAbove : public CallableActor<BlockStoreInvalidate>
{
public:
    using Record = std::tuple<FileId, uint32_t, uint32_t, bool>;

    void Invalidate(const FileId& fileId, BlockInterval blocks, bool removed) override
    {
        std::lock_guard lock(m_mutex);
        m_records.emplace_back(fileId, blocks.begin, blocks.end, removed);
        m_changed.notify_all();
    }
    void InjectDependencyActors(std::weak_ptr<ActorRefBase>) override {}
    void AwaitAllPendingInvalidates() override {}
    void AwaitPendingInvalidates(const VecINodeIds&) override {}

    // The records once `count` have arrived (or what arrived within the deadline).
    std::vector<Record> WaitFor(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_records.size() >= count; });
        return m_records;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Record> m_records;
};

std::shared_ptr<MetaStoreRemoteUpdate> Update(KeyStoreOperation operation, Tuple key)
{
    auto update = std::make_shared<MetaStoreRemoteUpdate>();
    update->operation = operation;
    update->key = std::move(key);
    if (operation == KeyStoreOperation::Put)
        update->value = Tuple::Make(uint8_t(1));
    return update;
}

Tuple Key(uint8_t kind, uint32_t node, uint64_t counter)
{
    return Tuple::Make(uint8_t(2), kind, node, counter);
}

} // namespace

TEST(RemoteUpdatesTest, LiveLayoutKeysInvalidateWholeFilesAndTheRegistrationEndsAtStop)
{
    ActorSystem system;
    BlockBufferAllocator allocator(4096);
    MetaStoreDouble* meta = nullptr;
    StageAbove* above = nullptr;
    auto store = system.CreateActorOf("Store", [] { return new ScriptedObjectStore(); });
    auto config = system.CreateActorOf("ClientConfigManager", [] { return new ConfigManagerDouble(); });
    auto metaStore = system.CreateActorOf("MetaStore",
                                          [&]
                                          {
                                              meta = new MetaStoreDouble();
                                              return meta;
                                          });
    auto stage = system.CreateActorOf("DataCache",
                                      [&]
                                      {
                                          above = new StageAbove();
                                          return above;
                                      });
    LogStoreParams params;
    params.volmarkVersion = VolmarkV10;
    params.bucketName = "bucket";
    params.allocator = &allocator;
    auto logStore =
        system.CreateActorOf(LogStore::ACTOR_NAME,
                             [&]
                             {
                                 return new LogStore(store, metaStore, config, params,
                                                     std::make_unique<LayoutTest::FileLayoutManagerDouble>(),
                                                     std::make_shared<LayoutCodecDouble>());
                             });
    // A call waits until the start has ended.
    ExternCall(MessagePriority::Normal, logStore, &BlockStoreInvalidate::InjectDependencyActors,
               std::weak_ptr<ActorRefBase>(stage));

    std::vector<MetaStoreDouble::Registration> registrations = meta->Registrations();
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].observer, logStore);
    EXPECT_EQ(registrations[0].scope, MetaStoreObservable::AllKeys);
    // The filter registered is the codec's: layout records only.
    EXPECT_TRUE(registrations[0].filter(Key(2, 1, 1)));
    EXPECT_FALSE(registrations[0].filter(Tuple::Make(uint8_t(4), uint8_t(1))));

    // A garbage marker first: had it caused an invalidation, that would arrive before the others.
    MetaStoreRemoteUpdates updates = {
        Update(KeyStoreOperation::Put, Key(2, 1, 9)),
        Update(KeyStoreOperation::Put, Key(1, 3, 100)),
        Update(KeyStoreOperation::Delete, Key(1, 3, 101)),
    };
    ExternCall(MessagePriority::Normal, logStore, &MetaStoreObserver::OnRemoteUpdates, updates);
    std::vector<StageAbove::Record> records = above->WaitFor(2);
    const std::vector<StageAbove::Record> expected = {
        {FileId(Version(NodeId{3}, 100)), 0u, 0xFFFFFFFFu, false},
        {FileId(Version(NodeId{3}, 101)), 0u, 0xFFFFFFFFu, true},
    };
    EXPECT_EQ(records, expected);

    system.StopActor(logStore, 60);
    EXPECT_EQ(meta->Deregistered(), std::vector<uint32_t>{registrations[0].id});
    system.Destroy(60);
}

namespace
{

// Answers one resolved transaction and counts its calls.
class LayoutConflictsDouble : public ResolutionStrategy
{
public:
    ResolvedTransactions ResolveConflict(const TransactionConflictsProvider& provider) const override
    {
        ++calls;
        return {provider.GetTheirUpdates(TransactionConflictsProvider::All)};
    }
    ConflictKeyFilter GetFilter() const override { return {}; }

    mutable std::atomic<int> calls{0};
};

} // namespace

TEST(RemoteUpdatesTest, LayoutConflictsAreResolvedHereOnlyForLiveVolmarksBelowV4)
{
    struct Case
    {
        VolmarkVersion volmark;
        uint32_t snapshotId;
        bool registered;
    };
    const Case cases[] = {
        {VolmarkV3, LIVE_SNAPSHOT_ID, true},
        {VolmarkV3, 5, false},
        {VolmarkV4, LIVE_SNAPSHOT_ID, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.volmark) + " snapshot " + std::to_string(c.snapshotId));
        ActorSystem system;
        BlockBufferAllocator allocator(4096);
        MetaStoreDouble* meta = nullptr;
        LogStore* logStorePointer = nullptr;
        auto conflicts = std::make_shared<LayoutConflictsDouble>();
        auto store = system.CreateActorOf("Store", [] { return new ScriptedObjectStore(); });
        auto config = system.CreateActorOf("ClientConfigManager", [] { return new ConfigManagerDouble(); });
        auto metaStore = system.CreateActorOf("MetaStore",
                                              [&]
                                              {
                                                  meta = new MetaStoreDouble();
                                                  return meta;
                                              });
        LogStoreParams params;
        params.volmarkVersion = c.volmark;
        params.snapshotId = c.snapshotId;
        params.bucketName = "bucket";
        params.allocator = &allocator;
        auto logStore = system.CreateActorOf(LogStore::ACTOR_NAME,
                                             [&]
                                             {
                                                 logStorePointer = new LogStore(
                                                     store, metaStore, config, params,
                                                     std::make_unique<LayoutTest::FileLayoutManagerDouble>(),
                                                     std::make_shared<LayoutCodecDouble>(), conflicts);
                                                 return logStorePointer;
                                             });
        // A call waits until the start has ended.
        ExternCall(MessagePriority::Normal, logStore, &LogStoreControl::GetLogStorePerformance);
        std::vector<MetaStoreDouble::Registration> strategies = meta->Strategies();
        ASSERT_EQ(strategies.size(), c.registered ? 1u : 0u);
        if (c.registered)
        {
            EXPECT_EQ(strategies[0].observer, logStore);
            EXPECT_TRUE(strategies[0].filter(Key(1, 3, 100)));
            EXPECT_FALSE(strategies[0].filter(Tuple::Make(uint8_t(4), uint8_t(1))));
            // The metadata store hands the conflict to the strategy; the resolver's answer comes back.
            ConflictResolver provider;
            KeyValueUpdate theirs;
            provider.SetTheirUpdates({theirs});
            ResolvedTransactions resolved = logStorePointer->ResolveConflict(provider);
            ASSERT_EQ(resolved.size(), 1u);
            ASSERT_EQ(resolved[0].size(), 1u);
            EXPECT_EQ(conflicts->calls.load(), 1);
        }
        system.StopActor(logStore, 60);
        EXPECT_EQ(meta->DeregisteredStrategies(),
                  c.registered ? std::vector<uint32_t>{strategies[0].id} : std::vector<uint32_t>{});
        system.Destroy(60);
    }
}

// Without a codec or resolver of its own, a log store of a live V3 volmark registers under the volmark's
// layout codec and resolves root pointer conflicts with the V3 rule: their root wins, ours is marked.
TEST(RemoteUpdatesTest, TheVolmarksCodecAndRootPointerResolverAreUsedByDefault)
{
    ActorSystem system;
    BlockBufferAllocator allocator(4096);
    MetaStoreDouble* meta = nullptr;
    LogStore* logStorePointer = nullptr;
    auto store = system.CreateActorOf("Store", [] { return new ScriptedObjectStore(); });
    auto config = system.CreateActorOf("ClientConfigManager", [] { return new ConfigManagerDouble(); });
    auto metaStore = system.CreateActorOf("MetaStore",
                                          [&]
                                          {
                                              meta = new MetaStoreDouble();
                                              return meta;
                                          });
    LogStoreParams params;
    params.volmarkVersion = VolmarkV3;
    params.bucketName = "bucket";
    params.allocator = &allocator;
    auto logStore = system.CreateActorOf(LogStore::ACTOR_NAME,
                                         [&]
                                         {
                                             logStorePointer =
                                                 new LogStore(store, metaStore, config, params,
                                                              std::make_unique<LayoutTest::FileLayoutManagerDouble>());
                                             return logStorePointer;
                                         });
    ExternCall(MessagePriority::Normal, logStore, &LogStoreControl::GetLogStorePerformance);
    const auto codec = ObjectLayout::LayoutKvHelperBase::CreateHelper(VolmarkV3);
    const FileId file(Version(NodeId{3}, 100));
    std::vector<MetaStoreDouble::Registration> strategies = meta->Strategies();
    ASSERT_EQ(strategies.size(), 1u);
    EXPECT_TRUE(strategies[0].filter(codec->MakeLiveKey(file)));
    ASSERT_EQ(meta->Registrations().size(), 1u);
    EXPECT_TRUE(meta->Registrations()[0].filter(codec->MakeLiveKey(file)));

    Uuid ourObject;
    ourObject.data[0] = 1;
    Uuid theirObject;
    theirObject.data[0] = 2;
    const ObjectLayout::Pointer ours(ourObject, ObjectLayout::Pointer::BlockInfo{89, 5}, Version(NodeId{3}, 7));
    const ObjectLayout::Pointer theirs(theirObject, ObjectLayout::Pointer::BlockInfo{89, 6}, Version(NodeId{4}, 8));
    KeyValueUpdate ourUpdate;
    ourUpdate.keyValue = KeyValue(codec->MakeLiveKey(file), codec->MakeRootPointerValue(ours));
    KeyValueUpdate theirUpdate;
    theirUpdate.keyValue = KeyValue(codec->MakeLiveKey(file), codec->MakeRootPointerValue(theirs));
    ConflictResolver provider;
    provider.SetConflicts({Conflict{ourUpdate, theirUpdate}});
    provider.SetOurUpdates({ourUpdate});
    provider.SetTheirUpdates({theirUpdate});
    ResolvedTransactions resolved = logStorePointer->ResolveConflict(provider);
    ASSERT_EQ(resolved.size(), 3u);
    ASSERT_EQ(resolved[1].size(), 1u);
    EXPECT_EQ(resolved[1][0].keyValue.key.ToPrettyString(), codec->MakeGarbageKey(file, ours).ToPrettyString());
    ASSERT_EQ(resolved[2].size(), 1u);
    EXPECT_EQ(resolved[2][0].keyValue.value.ToPrettyString(), theirUpdate.keyValue.value.ToPrettyString());
    system.StopActor(logStore, 60);
    system.Destroy(60);
}
