// The file store actor over the chain model and the metadata store double: start and stop orders, the
// block id limit, the range locks, remote updates and evictions, settings and a stop under a suspended call.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "Actors/ActorStoppedException.h"
#include "BlockStore/Common/FileTooBigException.h"
#include "Common/Time/TimeUnits.h"
#include "Common/Utils/Singleton.h"
#include "DevSupport/DebugPointControl.h"
#include "DevSupport/DebugPointManager.h"
#include "FileStoreDoubles.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/ThrownMessage.h"

namespace FileStoreTest
{
namespace
{

using FileStore::FileStoreBase;
using FileStore::RequestOptions;

const SecureString KEY("file key");

template <class Method, class... Args> auto Call(const ActorRef& store, Method method, Args&&... args)
{
    return ExternCall(MessagePriority::Normal, store, method, std::forward<Args>(args)...);
}

template <class Method, class... Args> auto Start(const ActorRef& store, Method method, Args&&... args)
{
    return ExternAsync(MessagePriority::Normal, store, method, std::forward<Args>(args)...);
}

void Write(const ActorRef& store, const FileId& file, const std::string& data, uint64_t offset)
{
    Call(store, &FileStoreBase::Put, file, ToMemRange(data), offset, KEY, RequestOptions{});
}

std::string Read(const ActorRef& store, const FileId& file, uint64_t offset, size_t length)
{
    std::string buffer(length, '#');
    BasicMutableBuffer view(buffer.data(), buffer.size());
    return Call(store, &FileStoreBase::Get, file, &view, offset, KEY, RequestOptions{}).ToString();
}

// A stopped file store is destroyed, and lets go of the stage below it, once nothing else refers to it:
// nothing it owns (its prefetcher, the observers it registered) keeps a strong reference to it.
TEST(FileStoreActorTest, AStoppedStoreIsDestroyedWithTheReferencesItHolds)
{
    for (const VolmarkVersion version : {VolmarkV10, VolmarkV3})
    {
        SCOPED_TRACE(std::to_string(version));
        auto destroyed = std::make_shared<std::promise<void>>();
        std::future<void> chainGone = destroyed->get_future();
        {
            Harness harness(8, version);
            harness.chain->onDestroyed = [destroyed] { destroyed->set_value(); };
            Call(harness.store, &FileStore::FileNodeManagerBase::Create, File(1));
            Write(harness.store, File(1), "abc", 0);
            EXPECT_EQ(Read(harness.store, File(1), 0, 3), "abc");
        }
        // The harness stopped every actor and dropped its references; the file store held the chain's.
        EXPECT_EQ(chainGone.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
}

TEST(FileStoreActorTest, StartAndStopRegisterAndDeregisterInOrder)
{
    struct Row
    {
        VolmarkVersion version;
        uint32_t snapshot;
        std::vector<std::string> calls;
    };
    const std::vector<Row> rows = {
        {VolmarkV10,
         BlockStore::LIVE_SNAPSHOT_ID,
         {"RegisterObserver 1", "RegisterEvictionObserver", "RegisterResolutionStrategy", "DeregisterObserver 11",
          "DeregisterEvictionObserver 22", "DeregisterResolutionStrategy 33"}},
        // A snapshot registers no resolution strategy; below V4 there is no eviction observer.
        {VolmarkV10,
         7,
         {"RegisterObserver 1", "RegisterEvictionObserver", "DeregisterObserver 11", "DeregisterEvictionObserver 22"}},
        {3,
         BlockStore::LIVE_SNAPSHOT_ID,
         {"RegisterObserver 1", "RegisterResolutionStrategy", "DeregisterObserver 11",
          "DeregisterResolutionStrategy 33"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.version) + "/" + std::to_string(row.snapshot));
        Harness harness(8, row.version, row.snapshot);
        Call(harness.store, &FileStore::FileNodeManagerBase::Create, File(1));
        System().StopActor(harness.store, 30);
        harness.store.reset();
        EXPECT_EQ(harness.meta->Calls(), row.calls);
        EXPECT_EQ(harness.timeSync->Calls(),
                  (std::vector<std::string>{"RegisterTimeSyncObserver", "DeregisterTimeSyncObserver"}));
    }
}

TEST(FileStoreActorTest, NothingPastTheLastDataBlockIsWrittenOrSized)
{
    Harness harness(8);
    const FileId file = File(1);
    Call(harness.store, &FileStore::FileNodeManagerBase::Create, file);
    const uint64_t limit = uint64_t(0xFFFFFFFE) * 8; // the first byte of the metadata block's range
    struct Row
    {
        const char* name;
        std::function<void()> call;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"a write ending on the limit", [&] { Write(harness.store, file, "abcd", limit - 4); }, false},
        {"a write reaching past it", [&] { Write(harness.store, file, "abcd", limit - 3); }, true},
        {"a write near 2^64", [&] { Write(harness.store, file, "abcd", UINT64_MAX - 2); }, true},
        {"an empty write to the limit", [&] { Write(harness.store, file, "", limit); }, false},
        {"an empty write past it", [&] { Write(harness.store, file, "", limit + 1); }, true},
        {"growing past it", [&] { Call(harness.store, &FileStoreBase::SetEndOfFile, file, limit + 1, KEY); }, true},
        {"growing to 2^64 - 1", [&] { Call(harness.store, &FileStoreBase::SetEndOfFile, file, UINT64_MAX, KEY); },
         true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const int puts = harness.chain->Arrived("Put");
        EXPECT_EQ(ThrownMessage(row.call), row.refused ? "File size limit exceeded." : NOTHING_THROWN);
        // A refused call sends nothing down the chain.
        EXPECT_EQ(harness.chain->Arrived("Put") - puts, row.refused ? 0 : 1);
    }
    FileMetadata metadata;
    ASSERT_TRUE(Call(harness.store, &FileStore::FileNodeManagerBase::GetFileMetadata, file, &metadata));
    EXPECT_EQ(metadata.size, limit);
    EXPECT_EQ(Read(harness.store, file, limit - 4, 8), "abcd");
}

TEST(FileStoreActorTest, RangeLocksOrderTheOperationsOfOneFile)
{
    Harness harness(8);
    const FileId file = File(1);
    Call(harness.store, &FileStore::FileNodeManagerBase::Create, file);
    Write(harness.store, file, std::string(32, 'x'), 0);

    // A write holding blocks [0, 2) in the chain.
    ExternCall(MessagePriority::Normal, harness.chainRef, &HoldControl::Hold, std::string("Put"), true);
    const int puts = harness.chain->Arrived("Put");
    auto first = Start(harness.store, &FileStoreBase::Put, file, ToMemRange("0123456789abcdef"), uint64_t(0), KEY,
                       RequestOptions{});
    ASSERT_TRUE(harness.chain->WaitArrived("Put", puts + 1));
    // A write to other blocks and an empty write pass it; a read is not held by its lock.
    auto disjoint =
        Start(harness.store, &FileStoreBase::Put, file, ToMemRange("DDDDDDDD"), uint64_t(24), KEY, RequestOptions{});
    auto empty = Start(harness.store, &FileStoreBase::Put, file, MemRange(), uint64_t(40), KEY, RequestOptions{});
    ASSERT_TRUE(harness.chain->WaitArrived("Put", puts + 3));
    EXPECT_EQ(Read(harness.store, file, 16, 8), "xxxxxxxx");
    // A write sharing block 1 and the deletion wait for the first write.
    auto sharing =
        Start(harness.store, &FileStoreBase::Put, file, ToMemRange("SS"), uint64_t(14), KEY, RequestOptions{});
    auto deleting = Start(harness.store, &FileStoreBase::Delete, file);
    EXPECT_EQ(Read(harness.store, file, 0, 1), "x"); // a round trip: both have reached the actor
    EXPECT_EQ(harness.chain->Arrived("Put"), puts + 3);
    EXPECT_EQ(harness.chain->Arrived("Delete"), 0);
    ExternCall(MessagePriority::Normal, harness.chainRef, &HoldControl::Release);
    for (auto* put : {&first, &disjoint, &empty, &sharing})
        put->get();
    deleting.get();
    EXPECT_EQ(harness.chain->Arrived("Put"), puts + 4);
    EXPECT_EQ(harness.chain->Arrived("Delete"), 1);
    EXPECT_FALSE(Call(harness.store, &FileStore::FileNodeManagerBase::GetFileMetadata, file, nullptr));
}

TEST(FileStoreActorTest, AStopDuringASuspendedDeleteLetsItFinishItsExitSteps)
{
    Harness harness(8);
    const FileId file = File(1);
    Call(harness.store, &FileStore::FileNodeManagerBase::Create, file);
    Write(harness.store, file, "some data", 0);
    ExternCall(MessagePriority::Normal, harness.chainRef, &HoldControl::Hold, std::string("Delete"), true);
    auto deleting = Start(harness.store, &FileStoreBase::Delete, file);
    ASSERT_TRUE(harness.chain->WaitArrived("Delete", 1));
    System().StopActor(harness.store, 30);
    harness.store.reset();
    ExternCall(MessagePriority::Normal, harness.chainRef, &HoldControl::Release);
    EXPECT_THROW(deleting.get(), ActorStoppedException);
}

TEST(FileStoreActorTest, RemoteUpdatesAndEvictionsDropWhatTheyName)
{
    Harness harness(8);
    const FileId file = File(1);
    Call(harness.store, &FileStore::FileNodeManagerBase::Create, file);
    Write(harness.store, file, "0123456789", 0);
    auto codec = FileMetadataKvHelperBase::CreateHelper(VolmarkV10);
    auto notify = [&](const Tuple& key)
    {
        auto update = std::make_shared<MetaStoreRemoteUpdate>();
        update->key = key;
        EXPECT_TRUE(harness.meta->notificationFilter(ConstTuple(key)));
        Call(harness.store, &MetaStoreObserver::OnRemoteUpdates, MetaStoreRemoteUpdates{update});
    };
    auto cached = [&] { return Call(harness.store, &FileStore::FileNodeManagerBase::IsCached, file); };
    EXPECT_EQ(Read(harness.store, file, 0, 10), "0123456789");
    const int gets = harness.chain->Arrived("Get");

    // Another node's local record: the records go, the cached blocks stay.
    notify(codec->CreateLocalKey(3, file));
    EXPECT_FALSE(cached());
    EXPECT_EQ(Read(harness.store, file, 0, 10), "0123456789");
    EXPECT_EQ(harness.chain->Arrived("Get"), gets);
    // The global record: the blocks go too.
    notify(codec->CreateKey(file));
    EXPECT_FALSE(cached());
    EXPECT_EQ(Read(harness.store, file, 0, 10), "0123456789");
    EXPECT_GT(harness.chain->Arrived("Get"), gets);
    // A key that is no metadata key changes nothing.
    Call(harness.store, &MetaStoreObserver::OnRemoteUpdates,
         MetaStoreRemoteUpdates{std::make_shared<MetaStoreRemoteUpdate>(MetaStoreRemoteUpdate{
             KeyStoreOperation::Put, Tuple::Make(uint8_t(9)), std::nullopt, std::nullopt, std::nullopt})});
    EXPECT_TRUE(cached());

    // An evicted range names its file by the key inside the metadata range, the last one when only it is.
    const TupleRange metaRange = NodeKvHelper::MetaBase::MakeMetaRange(file);
    const TupleRange lastOnly(Tuple::Make(uint8_t(1)), Tuple(metaRange.Begin()));
    EXPECT_TRUE(harness.meta->evictionFilter(lastOnly));
    EXPECT_FALSE(harness.meta->evictionFilter(TupleRange(Tuple::Make(uint8_t(1)), Tuple::Make(uint8_t(1), 2u))));
    Call(harness.store, &MetaStoreEvictionObserver::OnKeyRangeEvicted, lastOnly);
    EXPECT_FALSE(cached());
}

TEST(FileStoreActorTest, UploadStateFollowsTheStuckStateInterval)
{
    Harness harness(8);
    const FileId file = File(1);
    Call(harness.store, &FileStore::FileNodeManagerBase::Create, file);
    auto codec = FileMetadataKvHelperBase::CreateHelper(VolmarkV10);
    auto state = [&] { return Call(harness.store, &FileStore::FileNodeManagerInternal::GetRemoteUploadState, file); };
    EXPECT_EQ(state(), FsEntryState::No);
    // This node's own local record is no pending upload of another node.
    const FileId mine = File(2);
    Call(harness.store, &FileStore::FileNodeManagerBase::Create, mine);
    Write(harness.store, mine, "mine", 0);
    EXPECT_EQ(Call(harness.store, &FileStore::FileNodeManagerInternal::GetRemoteUploadState, mine), FsEntryState::No);
    // Another node's change of 100 s ago: in progress under the default of 2 hours, stuck under 60 s.
    const uint64_t past = static_cast<uint64_t>(Time::Nanos::SystemNow()) - 100'000'000'000ull;
    harness.meta->store->Put(codec->CreateKey(file), codec->CreateValue({0, past, past, {}}));
    harness.meta->store->Put(codec->CreateLocalKey(3, file), codec->CreateValue({4, past, past, {}}));
    Call(harness.store, &FileStore::FileNodeManagerBase::InvalidateCache, FileStore::VecINodeIds{file});
    EXPECT_EQ(state(), FsEntryState::Yes);
    Call(harness.store, &Config::ConfigObserver::OnConfigChanged,
         Config::SettingList{Config::Setting("FileStore.StuckStateInterval", uint64_t(60))});
    EXPECT_EQ(state(), FsEntryState::Stuck);
    // Waiting for pending invalidations from a call of another priority goes round the actor's queue.
    ExternCall(MessagePriority::High, harness.store, &FileStore::FileNodeManagerInternal::AwaitAllPendingInvalidates);
}

TEST(FileStoreActorTest, StartTakesTheSectionFromTheConfigurationManager)
{
    auto* manager = new ConfigManagerDouble();
    manager->SetTarget("FileStore", {Config::Setting("FileStore.StuckStateInterval", uint64_t(1)),
                                     Config::Setting("FileStore.MemCacheSize", uint64_t(0))});
    ActorRef managerRef = System().CreateActorOf("ClientConfigManager", [manager] { return manager; });
    {
        Harness harness(8);
        const FileId file = File(1);
        auto codec = FileMetadataKvHelperBase::CreateHelper(VolmarkV10);
        const uint64_t past = static_cast<uint64_t>(Time::Nanos::SystemNow()) - 100'000'000'000ull;
        harness.meta->store->Put(codec->CreateKey(file), codec->CreateValue({0, past, past, {}}));
        harness.meta->store->Put(codec->CreateLocalKey(3, file), codec->CreateValue({4, past, past, {}}));
        EXPECT_EQ(Call(harness.store, &FileStore::FileNodeManagerInternal::GetRemoteUploadState, file),
                  FsEntryState::Stuck);
        ASSERT_EQ(manager->Registrations().size(), 1u);
        EXPECT_NE(manager->Registrations()[0].find(" -> FileStore"), std::string::npos);
    }
    System().StopActor(managerRef, 30);
}

TEST(FileStoreActorTest, TheInstrumentedDayFollowsTheAgingEventOfTheFirstStore)
{
    // The event is registered once per process, on the builder of the first file store that starts with
    // debug points enabled; a repeated run in the same process finds it taken already.
    static int runs = 0;
    const bool first = ++runs == 1;
    auto control = Singleton<DebugPointManager>::Instance().GetControl();
    DebugPointManager::enabled = true;
    control->SetCondition("StorageTiering.UseInstrumentedToday", ConditionOccurrence{});
    {
        Harness a(8);
        // The second store starts only once the first has: the first to build its core takes the event.
        Call(a.store, &FileStore::FileNodeManagerBase::IsCached, File(1));
        Harness b(8);
        auto dayOf = [](Harness& harness)
        {
            // A call waits for the start to end.
            Call(harness.store, &FileStore::FileNodeManagerBase::IsCached, File(1));
            auto* mock = dynamic_cast<TieringDataMockBuilder*>(harness.actor->GetTieringDataBuilder().get());
            EXPECT_NE(mock, nullptr);
            return mock ? mock->Today() : 0;
        };
        const int64_t today = GetToday();
        EXPECT_EQ(dayOf(a), today);
        EXPECT_TRUE(control->TriggerEvent("StorageTiering.PerformTieringAging"));
        EXPECT_EQ(dayOf(a), first ? today + 86400 : today);
        EXPECT_EQ(dayOf(b), today);
    }
    control->ResetCondition("StorageTiering.UseInstrumentedToday");
    DebugPointManager::enabled = false;
    // Without the condition the builder is the real one.
    Harness plain(8);
    Call(plain.store, &FileStore::FileNodeManagerBase::IsCached, File(1));
    EXPECT_NE(dynamic_cast<TieringDataBuilder*>(plain.actor->GetTieringDataBuilder().get()), nullptr);
}

} // namespace
} // namespace FileStoreTest
