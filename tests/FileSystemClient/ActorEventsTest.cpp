// The file system actor's interfaces, start and stop, remote update batches, metadata cache events,
// settings, mount hooks, flush and sync choreography, pinning and the lock audit, over the actor stack.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ActorStack.h"
#include "Actors/ActorStoppedException.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "MetaStore/MetaStoreSynchronizer/SynchronizerControl.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "Metadata/KvHelpers/StatsKvHelper.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
using P = FileSystem::path;
using LockingOptions = FileSystem::LockingOptions;

std::shared_ptr<MetaStoreRemoteUpdate> MetadataPut(const FileId& file)
{
    auto update = std::make_shared<MetaStoreRemoteUpdate>();
    update->operation = KeyStoreOperation::Put;
    update->key = NodeKvHelper::MetaBase::MakeGlobalMetaKey(file);
    return update;
}

// Every event of the log that starts with `prefix`.
std::vector<std::string> Matching(const EventLog& log, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& event : log.Events())
        if (event.rfind(prefix, 0) == 0)
            found.push_back(event);
    return found;
}

class RootPointRecorder
{
public:
    void OnRootPoint(const std::string& rootPoint) { seen.push_back(rootPoint); }
    std::vector<std::string> seen;
};

class ActorEventsTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    explicit ActorEventsTest(StackOptions options = {}) : stack(WithVersion(std::move(options))) {}

    static StackOptions WithVersion(StackOptions options)
    {
        options.version = GetParam();
        return options;
    }
    FileHandle Make(const std::string& p) { return stack.Call(&FileSystem::Create, P(p), LockingOptions()); }
    // The forward record of `name` in the root directory, as a remote delete would carry it.
    std::shared_ptr<MetaStoreRemoteUpdate> ForwardDelete(const std::string& name)
    {
        const FsEntry entry = stack.Call(&FileSystem::GetEntry, P(name), FileSystem::GetFlags::None);
        auto update = std::make_shared<MetaStoreRemoteUpdate>();
        stack.OnActor(
            [&]
            {
                auto records = stack.actor->GetIterator(KeyRangeQuery(
                    NodeKvHelper::FwdBase::MakeKeyRange(LinkId(FsConstants::GetRootId())), 0xFFFFFFFF, QueryLimit()));
                const auto kv = NodeKvHelper::CreateHelper(GetParam());
                for (records->MoveFirst(); records->IsValid(); records->MoveNext())
                {
                    Tuple value(records->GetValue());
                    if (kv->Fwd().ParseLinkId(value) != entry.linkId)
                        continue;
                    update->operation = KeyStoreOperation::Delete;
                    update->key = Tuple(records->GetKey());
                    update->oldValue = value;
                }
            });
        return update;
    }

    ActorStack stack;
};

TEST_P(ActorEventsTest, ServesItsTwentyInterfacesAndRefusesOthers)
{
    const FileHandle file = Make("f");
    struct Case
    {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Case> served = {
        {"FileSystem", [&] { stack.Call(&FileSystem::GetParams); }},
        {"FileSystemControl", [&] { stack.Call(&FileSystemControl::IsVirtualRoot); }},
        {"FileSystemExtended", [&] { stack.Call(&FileSystemExtended::GetEntryPath, file.fileId, uint32_t(0)); }},
        {"FileSystemInternal", [&] { stack.Call(&FileSystemInternal::GetEntryId, P("f"), true); }},
        {"FileSystemNotificationsControl",
         [&]
         {
             stack.Call(&FileSystemNotificationsControl::ProcessFileNotification,
                        std::unique_ptr<FsNotification>(std::make_unique<MetadataNotification>(file.fileId)));
         }},
        {"FileSystemSelf", [&] { stack.Call(&FileSystemSelf::OnFsEntryDeleted, FileId()); }},
        {"AccessChangeObserver", [&]
         { stack.Call(&Auth::AccessChangeObserver::OnAccessChanged, std::vector<ShareAccess>{stack.RootShare()}); }},
        {"Configurable", [&] { stack.Call(&Config::Configurable::GetConfigStatus); }},
        {"MetaStoreObserver", [&] { stack.Call(&MetaStoreObserver::OnRemoteUpdates, MetaStoreRemoteUpdates()); }},
        {"CacheObserver", [&] { stack.Call(&BlockStore::CacheObserver::OnCacheCompacted); }},
        {"ResolutionStrategy", [&] { stack.Call(&ResolutionStrategy::GetFilter); }},
        {"StaleMetadataObserver", [&] { stack.Call(&StaleMetadataObserver::OnStaleMetadataDetected); }},
        {"MetaStoreDropCacheObserver", [&] { stack.Call(&MetaStoreDropCacheObserver::OnMetaStoreDropCache); }},
        {"KeyStoreChangeProcessor",
         [&] {
             stack.Call(&KeyStoreChangeProcessor::FireRemoteUpdate,
                        std::make_unique<KeyStoreChangeProcessor::Updates>());
         }},
        {"MetaStoreEvictionObserver", [&] { stack.Call(&MetaStoreEvictionObserver::OnKeyRangeEvicted, TupleRange()); }},
        {"HeartbeatObserver", [&] { stack.Call(&HeartbeatObserver::HeartbeatChanged, true); }},
        {"FileLockingAuditBase", [&] { stack.Call(&FileLockingAuditBase::AuditFileLocks, ListLocksPolicy()); }},
        {"FileMetadataTemplateProviderBase",
         [&] { stack.Call(&FileMetadataTemplateProviderBase::MakeEntryTemplate, file.linkId.ToFileId()); }},
        {"EntryCreatorFromMetaTemplate",
         [&]
         {
             FileMetadataTemplate entryTemplate =
                 stack.Call(&FileMetadataTemplateProviderBase::MakeEntryTemplate, file.linkId.ToFileId());
             EXPECT_EQ(ThrownMessage(
                           [&] { stack.Call(&EntryCreatorFromMetaTemplate::CreateEntryFromTemplate, entryTemplate); }),
                       "There is a file already present.");
         }},
        {"ExternalFiles",
         [&]
         {
             EXPECT_EQ(ThrownMessage([&] { stack.Call(&ExternalFiles::GetExternalFileInfo, P("f")); }),
                       "File is not a single-object external file");
         }},
    };
    for (const Case& c : served)
        EXPECT_NO_THROW(c.call()) << c.name;
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&SynchronizerControl::ResumeSync); }),
              "This operation is not implemented.");
}

TEST_P(ActorEventsTest, AFailingStopStepSkipsNoOther)
{
    Make("f");
    // With the metadata store gone, the flush and every deregistration fail; the later steps still run.
    stack.system.StopActor(stack.metaStore, 60);
    stack.metaStore.reset();
    stack.system.StopActor(stack.fs, 60);
    EXPECT_EQ(stack.log.Count("notifications stop"), 1u);
}

TEST_P(ActorEventsTest, RemoteBatchesRunOneByOneInArrivalOrder)
{
    stack.Call(&FileSystemControl::BeforeMount, std::string());
    const FileHandle a = Make("a");
    const FileHandle b = Make("b");
    const FileHandle c = Make("c");
    stack.OnActor(
        [&]
        {
            // Queued from one coroutine: none runs before all three are handed over.
            for (const FileHandle& h : {a, b, c})
                stack.actor->OnRemoteUpdates({MetadataPut(h.fileId)});
        });
    ASSERT_TRUE(stack.log.WaitFor("notify 0", 3));
    EXPECT_THAT(Matching(stack.log, "notify 0"),
                ElementsAre("notify 0 " + Text(a.fileId), "notify 0 " + Text(b.fileId), "notify 0 " + Text(c.fileId)));
}

TEST_P(ActorEventsTest, ADirectoryDeletedRemotelyIsInFlightByItsLinkAtOnce)
{
    stack.Call(&FileSystem::CreateDir, P("d"));
    Make("f");
    const FsEntry dir = stack.Call(&FileSystem::GetEntry, P("d"), FileSystem::GetFlags::None);
    const auto dirDelete = ForwardDelete("d");
    const auto fileDelete = ForwardDelete("f");
    auto withoutOld = std::make_shared<MetaStoreRemoteUpdate>(*dirDelete);
    withoutOld->oldValue.reset();
    std::set<FileId> seen;
    stack.OnActor(
        [&]
        {
            stack.actor->OnRemoteUpdates({fileDelete, withoutOld});
            EXPECT_TRUE(stack.actor->InFlightDeletions().empty());
            stack.actor->OnRemoteUpdates({dirDelete});
            seen = stack.actor->InFlightDeletions();
        });
    EXPECT_THAT(seen, ElementsAre(dir.linkId.ToFileId()));
}

TEST_P(ActorEventsTest, AFailedBatchForgetsItsDirectoriesAndTheNextBatchStillRuns)
{
    LogCapture capture("FileSystem", LogLevel::Error);
    stack.Call(&FileSystemControl::BeforeMount, std::string());
    stack.Call(&FileSystem::CreateDir, P("d"));
    const FileHandle f = Make("f");
    const FileHandle g = Make("g");
    const auto dirDelete = ForwardDelete("d");
    std::set<FileId> left;
    stack.OnActor(
        [&]
        {
            stack.components->notifications->failNext = true;
            stack.actor->OnRemoteUpdates({dirDelete, MetadataPut(f.fileId)});
            stack.actor->OnRemoteUpdates({MetadataPut(g.fileId)});
        });
    // On a failure: everything the doubles and the actor's error log saw.
    const auto seen = [&]
    {
        return "events: " + ::testing::PrintToString(stack.log.Events()) + "\nerrors:\n" + capture.All() + "f " +
               Text(f.fileId) + ", g " + Text(g.fileId);
    };
    ASSERT_TRUE(stack.log.WaitFor("notify 0 " + Text(g.fileId))) << seen();
    stack.OnActor([&] { left = stack.actor->InFlightDeletions(); });
    EXPECT_TRUE(left.empty()) << seen();
    EXPECT_EQ(stack.log.Count("notify 0 " + Text(f.fileId)), 0u) << seen();
    ASSERT_FALSE(capture.Records().empty()) << seen();
    EXPECT_THAT(capture.Records().front().text, HasSubstr("Processing of remote updates failed: host fan-out failed"))
        << seen();
    // The path cache was dropped: the entries still resolve from the store.
    EXPECT_TRUE(stack.Call(&FileSystem::DirExists, P("d"))) << seen();
}

TEST_P(ActorEventsTest, WhereEachKindOfNotificationGoes)
{
    stack.Call(&FileSystemControl::BeforeMount, std::string());
    const FileHandle f = Make("f");
    stack.Call(&FileSystem::Pin, P("f"));
    auto stats = std::make_shared<MetaStoreRemoteUpdate>();
    stats->key = StatsKvHelperBase::CreateFsSizeKey();
    stats->value = BasicTypesKvHelperBase::CreateHelper(MakeKeyStackVersion(GetParam()))->CreateValue(12345ull);
    auto deleted = MetadataPut(f.fileId);
    deleted->operation = KeyStoreOperation::Delete;
    stack.log.Clear();
    stack.Call(&MetaStoreObserver::OnRemoteUpdates, MetaStoreRemoteUpdates{stats, MetadataPut(f.fileId), deleted});
    ASSERT_TRUE(stack.log.WaitFor("pin deleted"));
    ASSERT_TRUE(stack.log.WaitFor("pin invalidated"));
    EXPECT_EQ(stack.Call(&FileSystem::GetSize).dataSize, 12345);
    // The size reached neither the host nor the pins; the deletion reached the pins only.
    EXPECT_THAT(Matching(stack.log, "notify"), ElementsAre("notify 0 " + Text(f.fileId)));
}

TEST_P(ActorEventsTest, AClearedStaleStateEndsTheSyncTheDetectionLeft)
{
    stack.Call(&StaleMetadataObserver::OnStaleMetadataDetected);
    EXPECT_TRUE(stack.components->pinning->syncInProgress);
    stack.log.Clear();
    stack.Call(&StaleMetadataObserver::OnStaleMetadataCleared);
    // Pinned data is pinned again and the host hears of it, without a second unpinning.
    EXPECT_THAT(Matching(stack.log, "pin sync"), ElementsAre("pin sync-end"));
    EXPECT_EQ(stack.log.Count("host stale-dropped"), 1u);
    EXPECT_FALSE(stack.components->pinning->syncInProgress);

    stack.log.Clear();
    stack.Call(&StaleMetadataObserver::OnStaleMetadataCleared);
    EXPECT_THAT(Matching(stack.log, "pin sync"), ElementsAre("pin sync-start", "pin sync-end"));
    EXPECT_EQ(stack.log.Count("host stale-dropped"), 1u);
}

TEST_P(ActorEventsTest, HostEventsOfTheMetadataCache)
{
    stack.Call(&MetaStoreDropCacheObserver::OnMetaStoreDropCache);
    stack.Call(&HeartbeatObserver::HeartbeatChanged, false);
    stack.Call(&FileSystemControl::OnObjectStoreConnectionChanged, false);
    EXPECT_FALSE(stack.Call(&FileSystemControl::IsObjectStoreAccessible));
    const FileHandle f = Make("f");
    stack.Call(&MetaStoreEvictionObserver::OnKeyRangeEvicted, NodeKvHelper::MetaBase::MakeMetaRange(f.fileId));
    EXPECT_THAT(Matching(stack.log, "host"), ElementsAre("host all-dropped", "host hub 0", "host changed 0 0",
                                                         "host objectstore 0", "host invalidated " + Text(f.fileId)));
}

TEST_P(ActorEventsTest, LimitsAboveTheSignedRangeAreClamped)
{
    struct Case
    {
        uint64_t configured;
        int64_t effective;
    };
    for (const Case c : {Case{0, 0}, Case{1000, 1000}, Case{uint64_t(INT64_MAX), INT64_MAX},
                         Case{uint64_t(INT64_MAX) + 1, INT64_MAX}, Case{UINT64_MAX, INT64_MAX}})
    {
        stack.Call(&Config::Configurable::SetConfig,
                   Config::SettingList{FsSetting("MaxFsSize", c.configured), FsSetting("MaxFsEntries", c.configured),
                                       FsSetting("MaxStorageSize", c.configured)});
        const FsLimits limits = stack.Call(&FileSystem::GetLimits);
        EXPECT_EQ(limits.dataSize, c.effective) << c.configured;
        EXPECT_EQ(limits.entries, c.effective) << c.configured;
        EXPECT_EQ(limits.usedStorage, c.effective) << c.configured;
    }
}

TEST_P(ActorEventsTest, TheRootPointReachesObserversOnRegisterAndAtMountNotOnTheSetting)
{
    RootPointRecorder recorder;
    const auto handler = MakeExternalMethodEventHandler(&recorder, &RootPointRecorder::OnRootPoint);
    stack.Call(&FileSystemControl::RegisterRootPointObserver, handler);
    stack.Call(&Config::Configurable::SetConfig, Config::SettingList{FsSetting("RootPoint", std::string("docs"))});
    EXPECT_THAT(recorder.seen, ElementsAre(""));

    LogCapture capture("FileSystem", LogLevel::Warning);
    stack.Call(&FileSystemControl::BeforeMount, std::string("missing/dir"));
    EXPECT_THAT(recorder.seen, ElementsAre("", "missing/dir"));
    EXPECT_EQ(stack.Call(&FileSystemControl::GetMountOptions).rootPoint, "missing/dir");
    ASSERT_FALSE(capture.Records().empty());
    EXPECT_EQ(capture.Records().front().text, "Root point not found: missing/dir");

    stack.Call(&FileSystemControl::DeregisterRootPointObserver, handler);
    stack.Call(&FileSystemControl::BeforeMount, std::string());
    EXPECT_EQ(recorder.seen.size(), 2u);
}

TEST_P(ActorEventsTest, MountHooksSwitchNotificationsPrefetchAndPins)
{
    stack.Call(&FileSystemControl::AfterUnmount, std::optional<MountError>());
    EXPECT_EQ(stack.log.Count("store prefetch 0"), 1u);
    stack.Call(&FileSystemControl::BeforeMount, std::string("docs"));
    MountOptions used;
    used.rootPoint = "elsewhere";
    stack.Call(&FileSystemControl::AfterMount, used);
    const FileHandle f = stack.Call(&FileSystemInternal::CreateInternalFile, P("x"), LockingOptions());
    stack.Call(&FileSystemControl::AfterUnmount, std::optional<MountError>(MountError{0, "gone"}));
    stack.Call(&FileSystemInternal::CreateInternalFile, P("y"), LockingOptions());
    EXPECT_THAT(Matching(stack.log, "pin m"), ElementsAre("pin mount"));
    EXPECT_THAT(Matching(stack.log, "pin u"), ElementsAre("pin unmount", "pin unmount"));
    EXPECT_THAT(Matching(stack.log, "store prefetch"),
                ElementsAre("store prefetch 0", "store prefetch 1", "store prefetch 0"));
    EXPECT_THAT(Matching(stack.log, "store memcache"),
                ElementsAre("store memcache 0", "store memcache 1", "store memcache 0"));
    // Notifications flowed only between the mount and the unmount.
    EXPECT_THAT(Matching(stack.log, "notify 1"), ElementsAre("notify 1 " + Text(f.linkId.ToFileId())));

    stack.Call(&FileSystemControl::OnCacheEnabled, false);
    stack.Call(&FileSystemControl::OnCacheEnabled, true);
    EXPECT_THAT(Matching(stack.log, "pin cache"), ElementsAre("pin cache-off", "pin cache-on"));
    EXPECT_THAT(Matching(stack.log, "host cache"), ElementsAre("host cache 0", "host cache 1"));
}

TEST_P(ActorEventsTest, FlushAndSyncAskTheirPeersInOrder)
{
    stack.Call(&FileSystem::CreateDir, P("d"));
    const FileHandle f = Make("d/f");
    Make("d/g");
    stack.Call(&FileSystem::CreateDir, P("d/sub"));
    struct Case
    {
        const char* name;
        std::function<void()> call;
        std::vector<std::string> store;
    };
    const std::vector<Case> cases = {
        {"flush of a handle", [&] { stack.Call(&FileSystem::Flush, f); }, {"store flush 1"}},
        {"flush all", [&] { stack.Call(&FileSystem::FlushAll); }, {"store flush-all"}},
        {"sync of files",
         [&] { stack.Call(&FileSystem::Sync, VecFileIds{f.fileId}); },
         {"store flush 1", "store invalidate 1"}},
        {"push a folder",
         [&] { stack.Call(&FileSystem::SyncFolder, f.linkId.ToFileId(), FileSystem::Push); },
         {"store flush 0"}},
        {"sync all", [&] { stack.Call(&FileSystem::SyncAll); }, {}},
    };
    for (const Case& c : cases)
    {
        stack.log.Clear();
        c.call();
        EXPECT_EQ(Matching(stack.log, "store"), c.store) << c.name;
        EXPECT_EQ(stack.log.Count("lock checkpoint"), std::string(c.name).rfind("flush", 0) == 0 ? 0u : 1u) << c.name;
    }
    const FsEntry dir = stack.Call(&FileSystem::GetEntry, P("d"), FileSystem::GetFlags::None);
    stack.log.Clear();
    stack.Call(&FileSystem::SyncFolder, dir.id, FileSystem::Pull);
    EXPECT_THAT(Matching(stack.log, "store"), ElementsAre("store invalidate 2"));
    stack.log.Clear();
    stack.Call(&FileSystem::SyncFolder, dir.id, FileSystem::SyncDirection(7));
    EXPECT_THAT(Matching(stack.log, "store"), ElementsAre());
    EXPECT_EQ(stack.log.Count("lock checkpoint"), 1u);
}

TEST_P(ActorEventsTest, PinningTracksTheUserPreHydrationDoesNot)
{
    const FileHandle f = Make("f");
    stack.Call(&FileSystem::Pin, P("f"));
    EXPECT_TRUE(stack.Call(&FileSystem::IsPinned, P("f")));
    EXPECT_THAT(stack.Call(&FileSystem::GetPinnedRootIds), ElementsAre(f.fileId));
    const int tracked = stack.components->tracker->tracked;
    stack.Call(&FileSystem::PreHydrate, P("f"));
    EXPECT_EQ(stack.components->tracker->tracked, tracked);
    const auto roots = stack.Call(&FileSystemExtended::GetPreHydrationRoots);
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].path, "f");
    stack.Call(&FileSystem::Unpin, P("f"));
    EXPECT_FALSE(stack.Call(&FileSystem::IsPinned, P("f")));
    EXPECT_EQ(stack.components->tracker->tracked, tracked + 1);
}

TEST_P(ActorEventsTest, PinnedRootsAsSeenFromTheRootPoint)
{
    const FileId id = FileId::FromString("1:2");
    struct Case
    {
        std::string rootPoint;
        std::string pinned;
        std::vector<PinnedEntryInfo> seen;
    };
    const std::vector<Case> cases = {
        {"", "a/b", {{"a/b", id, 0}}}, {"a", "a", {{"a", id, 0}}},
        {"a", "A/", {{"a", id, 0}}},   {"a", "a/b", {{"a", id, 1}, {"a/b", id, 2}}},
        {"a/b", "a", {{"a", id, 0}}},  {"a", "c", {{"c", id, 2}}},
        {"a", "ab", {{"ab", id, 2}}},
    };
    for (const Case& c : cases)
    {
        stack.OnActor([&] { stack.components->pinning->roots = {{c.pinned, id, 0}}; });
        stack.Call(&FileSystemControl::BeforeMount, c.rootPoint);
        EXPECT_EQ(stack.Call(&FileSystemExtended::GetPinnedRootsInfo), c.seen) << c.rootPoint << " " << c.pinned;
    }
}

TEST_P(ActorEventsTest, IsInSubtreeAsksWhetherTheRootIsAProperAncestor)
{
    stack.Call(&FileSystem::CreateDir, P("d"));
    const FileHandle f = Make("d/f");
    const FileId d = stack.Call(&FileSystem::GetEntry, P("d"), FileSystem::GetFlags::None).id;
    EXPECT_TRUE(stack.Call(&FileSystemExtended::IsInSubtree, d, f.fileId));
    EXPECT_FALSE(stack.Call(&FileSystemExtended::IsInSubtree, f.fileId, d));
    EXPECT_FALSE(stack.Call(&FileSystemExtended::IsInSubtree, d, d));
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorEventsTest, ::testing::Values(VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });

class ActorAuditTest : public ::testing::Test
{
protected:
    ActorStack stack{StackOptions{.withTelemetry = true}};
};

TEST_F(ActorAuditTest, LockAuditListsEntriesWithoutPathFirstThenByPath)
{
    FileLockingAuditResult given;
    for (const char* p : {"b/c", "", "a", "b", ""})
    {
        FileLockAuditEntry entry;
        if (*p)
            entry.path = P(p);
        given.ownLocks.push_back(entry);
        given.remoteLocks.insert(given.remoteLocks.begin(), entry);
    }
    stack.OnActor([&] { stack.components->audit->result = given; });
    const FileLockingAuditResult result = stack.Call(&FileLockingAuditBase::AuditFileLocks, ListLocksPolicy());
    for (const auto* list : {&result.ownLocks, &result.remoteLocks})
    {
        std::vector<std::string> paths;
        for (const FileLockAuditEntry& entry : *list)
            paths.push_back(entry.path ? entry.path->string() : "-");
        EXPECT_THAT(paths, ElementsAre("-", "-", "a", "b", "b/c"));
    }
}

TEST(ActorAuditWithoutTelemetryTest, LockAuditIsEmpty)
{
    ActorStack stack;
    stack.OnActor([&] { stack.components->audit->result.ownLocks.resize(3); });
    EXPECT_TRUE(stack.Call(&FileLockingAuditBase::AuditFileLocks, ListLocksPolicy()).ownLocks.empty());
}
} // namespace
