// The all-snapshots view: the path split and the host adapter's joins, the routing of the virtual tree to
// the inner actors of the snapshots, and the snapshot set against a model under random notifications,
// renames and reloads (the seed is printed; VELOR_SEED repeats a run).

#include <map>
#include <random>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "BlockStore/Prefetcher/PrefetcherControl.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Encoding/Utf8.h"
#include "Common/Path/FsConstants.h"
#include "Doubles/SnapshotDoubles.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/SnapshotsFileSystemActor.h"
#include "FileSystem/Client/SubdirHostOS.h"
#include "TestSupport/ServingActor.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;
using ::testing::ElementsAre;

namespace
{
using path = boost::filesystem::path;
using Entry = SnapshotObservable::SnapshotEntry;
using GetFlags = FileSystem::GetFlags;

TEST(SplitSnapshotPathTest, TheFirstElementNamesTheSnapshot)
{
    struct Case
    {
        const char* in;
        const char* snapshot;
        const char* inner;
    };
    const std::vector<Case> cases{
        {"", "", ""},
        {"/", "", ""},
        {".", "", ""},
        {"Snapshot 12 Nightly", "snapshot 12 nightly", ""},
        {"Snapshot 12 Nightly/Dir/A.txt", "snapshot 12 nightly", "dir/a.txt"},
        {"/snapshot 12 nightly/dir/a.txt/", "snapshot 12 nightly", "dir/a.txt"},
        {"SNAPSHOT 12 NIGHTLY/dir/./a.txt", "snapshot 12 nightly", "dir/a.txt"},
        {"s/a/../b", "s", "b"},
    };
    for (const Case& c : cases)
    {
        const auto split = SnapshotsFileSystemActor::SplitSnapshotPath(path(c.in));
        EXPECT_EQ(split.snapshot, path(c.snapshot)) << c.in;
        EXPECT_EQ(split.inner, path(c.inner)) << c.in;
    }
    // A path that climbs out of the root has no snapshot.
    EXPECT_THROW(SnapshotsFileSystemActor::SplitSnapshotPath(path("..")), InvalidArgumentException);
}

TEST(SubdirHostOSTest, PathsGoUnderTheSnapshotDirectory)
{
    EventLog log;
    auto parent = std::make_shared<RecordingHost>(&log);
    SubdirHostOS s(parent, "S");
    SubdirHostOS t(parent, "T/");
    SubdirHostOS u(parent, "U");
    s.OnEntryAdded(path(""));
    s.OnEntryAdded(path("a/b"));
    s.OnEntryRemoved(path("/a/b"));
    t.OnEntryModified(path("a"));
    u.OnEntryModified(path("a"));
    s.OnEntryModified(path("a//./../b/"));
    s.OnAttributesChanged(path("a"), FileId(Version(NodeId(2), 3)), "user");
    s.OnMount(path("/mnt/x"));
    s.OnFileSystemChanged({}, {});
    s.OnFileSystemChanged({"a", "/b", "", "a"}, {"c"});
    s.OnUserSharesChanged({ShareAccess(), ShareAccess()}, true);
    EXPECT_THAT(log.Events(),
                ElementsAre("host added S", "host added S/a/b", "host removed S/a/b", "host modified T/a",
                            "host modified U/a", "host modified S/a//./../b/",
                            "host attributes S/a " + Text(FileId(Version(NodeId(2), 3))) + " ", "host mount /mnt/x",
                            "host changed 0 0", "host changed 4 1", "host shares 2"));
    EXPECT_THAT(parent->changes.back().first, ElementsAre("S/a", "S/b", "S", "S/a"));
    EXPECT_THAT(parent->changes.back().second, ElementsAre("S/c"));
    EXPECT_EQ(SubdirHostOS::JoinUnder("", "a"), "a");
    EXPECT_TRUE(parent->virtualRoots.back());
}

// ---- the view over recording doubles ---------------------------------------------------------------------

class RecordingPrefetcher : public BlockStore::PrefetcherControl
{
public:
    RecordingPrefetcher(EventLog* log, uint32_t id) : m_log(log), m_id(id) {}
    BlockStore::PrefetcherInfo GetInfo() override { return {}; }
    void SetEnabled(bool) override {}
    bool IsEnabled() override { return false; }
    void OnCacheEnabled(bool) override {}
    void InjectDependencyActors(std::shared_ptr<ActorRefBase>) override
    {
        m_log->Add("filestore" + std::to_string(m_id) + " inject");
    }
    BlockStore::PrefetcherPerformance GetPrefetcherPerformance() override { return {}; }
    void OnGetLimitChanged(unsigned int) override {}

private:
    EventLog* m_log;
    uint32_t m_id;
};

// Answers as snapshot `id`'s file system would: entries named by their inner path, a link target, the
// notification counters given.
class SnapshotFiles : public NotImplementedFileSystemOf<FileSystem>, public NotImplementedFileSystemExtended
{
public:
    using path = FileSystem::path;
    explicit SnapshotFiles(uint32_t id) : m_id(id) {}
    FsEntry GetEntry(const path& p, GetFlags::Type) override
    {
        FsEntry entry;
        entry.name = p.string();
        entry.snapshotId = m_id;
        return entry;
    }
    std::vector<FsEntry> ReadDir(const path& p) override { return {GetEntry(p, 0)}; }
    bool DirExists(const path&) override { return true; }
    path ReadLink(const path&) override { return "Target/X"; }
    FileSystemPerformance GetPerformance() override
    {
        FileSystemPerformance performance;
        performance.notifications.processed[1] = m_id;
        performance.bytesRead = 1000;
        return performance;
    }
    path GetEntryPath(const FileId&, uint32_t) override { return "Dir/F"; }
    bool IsExternalFile(const path& p, uint32_t) override { return p == "ext"; }

private:
    uint32_t m_id;
};

class TestSnapshots : public SnapshotsFileSystemActor
{
public:
    TestSnapshots(const FileSystemContext& context, const FileStoreBuilder& stores, const Config::SettingList& settings,
                  EventLog* log, std::map<uint32_t, std::unique_ptr<SnapshotFiles>>* files)
        : SnapshotsFileSystemActor(context, FileSystemParams(), stores, {}, settings), m_log(log), m_files(files)
    {
    }
    Actor* BuildSnapshotActor(const FileSystemContext& inner) const override
    {
        auto& files = (*m_files)[inner.snapshotId];
        if (!files)
            files = std::make_unique<SnapshotFiles>(inner.snapshotId);
        hosts[inner.snapshotId] = inner.hostOS;
        m_log->Add("made inner" + std::to_string(inner.snapshotId) + " shares " + std::to_string(m_shares.size()) +
                   " settings " + std::to_string(m_settings.size()));
        return new RecordingInner(m_log, m_settings, files.get(), std::to_string(inner.snapshotId), files.get());
    }
    mutable std::map<uint32_t, std::shared_ptr<HostOS>> hosts;

private:
    EventLog* m_log;
    std::map<uint32_t, std::unique_ptr<SnapshotFiles>>* m_files;
};

Config::SettingList ViewSettings()
{
    return {Config::Setting("FileSystem.IoTimeout", uint32_t(30)),
            Config::Setting("FileSystem.WindowsPermissions", uint32_t(1)),
            Config::Setting("FileSystem.FileLocking", uint32_t(0)),
            Config::Setting("FileSystem.DefaultMountPointScheme", "GenericVolume"),
            Config::Setting("FileSystem.RootPoint", "top"),
            Config::Setting("FileSystem.FuseAllowOtherOSX", uint32_t(1))};
}

class ViewStack
{
public:
    explicit ViewStack(std::vector<Entry> entries) : keyStore(&log)
    {
        keyStore.SetSnapshots(std::move(entries));
        store = system.CreateActorOf(
            "GlobalKeystore",
            [&]
            {
                return new ServingActor<SnapshotObservable, StaleMetadata, SynchronizerControl, TupleKeyStore>(
                    &keyStore, &keyStore, &keyStore, &keyStore);
            });
        host = std::make_shared<RecordingHost>(&log);
        FileSystemContext context;
        context.keyStore = store;
        context.keyStoreSynchronizer = store;
        context.hostOS = host;
        context.snapshotMode = SnapshotMode::AllSnapshots;
        const FileStoreBuilder stores = [this](uint32_t id) -> std::unique_ptr<Actor>
        {
            auto& prefetcher = prefetchers[id];
            prefetcher = std::make_unique<RecordingPrefetcher>(&log, id);
            log.Add("made filestore" + std::to_string(id));
            return std::make_unique<ServingActor<BlockStore::PrefetcherControl>>(prefetcher.get());
        };
        view =
            system.CreateActorOf("AllSnapshotsFileSystem", [&]
                                 { return actor = new TestSnapshots(context, stores, ViewSettings(), &log, &files); });
        Settle();
    }
    ~ViewStack()
    {
        if (view)
            system.StopActor(view, 60);
    }
    template <class Method, class... Args> auto Call(Method method, Args&&... args)
    {
        return ExternCall(MessagePriority::Normal, view, method, std::forward<Args>(args)...);
    }
    void Settle() { (void)Call(&FileSystem::LockByteRange, LockFileParams{}); }
    std::vector<std::string> Listing()
    {
        std::vector<std::string> names;
        for (const FsEntry& e : Call(&FileSystem::ReadDir, path("/")))
            names.push_back(e.name);
        return names;
    }

    EventLog log;
    RecordingKeyStore keyStore;
    std::map<uint32_t, std::unique_ptr<RecordingPrefetcher>> prefetchers;
    std::map<uint32_t, std::unique_ptr<SnapshotFiles>> files;
    ActorSystem system;
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<ActorRefBase> store, view;
    TestSnapshots* actor = nullptr;
};

const std::string INVALID = "The path is invalid.";

TEST(SnapshotsViewTest, TheVirtualRootListsValidSyncedSnapshots)
{
    ViewStack empty({Snapshot(1, SnapshotState::Valid, false), Snapshot(2, SnapshotState::Deleting, true)});
    for (const char* root : {"", "/", "."})
    {
        const FsEntry entry = empty.Call(&FileSystem::GetEntry, path(root), GetFlags::None);
        EXPECT_EQ(entry.snapshotId, 0xFFFFFFFFu);
        EXPECT_EQ(entry.id, FsConstants::GetRootId());
        EXPECT_EQ(entry.creationTime, 0u);
        EXPECT_EQ(entry.unixMode, 16877u);
        EXPECT_TRUE(empty.Call(&FileSystem::DirExists, path(root)));
    }
    EXPECT_TRUE(empty.Call(&FileSystem::IsDirEmpty, path("/")));
    EXPECT_TRUE(empty.Listing().empty());
    EXPECT_TRUE(empty.Call(&Config::Configurable::GetVariableEffectiveConfig).empty());
    EXPECT_EQ(empty.Call(&FileSystem::GetPerformance).notifications.GetTotalProcessed(), 0u);

    ViewStack view({Snapshot(12, SnapshotState::Valid, true, "Nightly", 500),
                    Snapshot(3, SnapshotState::Valid, true, "", 100), Snapshot(4, SnapshotState::Valid, false)});
    EXPECT_THAT(view.Listing(), ElementsAre("Snapshot 3", "Snapshot 12 Nightly"));
    EXPECT_FALSE(view.Call(&FileSystem::IsDirEmpty, path("")));
    EXPECT_EQ(view.Call(&FileSystem::GetEntry, path("/"), GetFlags::None).creationTime, 500u);
    const FsEntry dir = view.Call(&FileSystem::GetEntry, path("SNAPSHOT 12 nightly"), GetFlags::None);
    EXPECT_EQ(dir.name, "Snapshot 12 Nightly");
    EXPECT_EQ(dir.id, FsConstants::GetSnapshotRootId());
    EXPECT_EQ(dir.snapshotId, 12u);
    EXPECT_EQ(dir.creationTime, 500u);
    EXPECT_EQ(dir.updateTime, 500u);
    // Answered from the table: no inner actor yet.
    EXPECT_EQ(view.log.Count("made "), 0u);
    EXPECT_EQ(ThrownMessage([&] { view.Call(&FileSystem::GetEntry, path("Snapshot 12"), GetFlags::None); }), INVALID);
    EXPECT_EQ(ThrownMessage([&] { view.Call(&FileSystem::FileExists, path("/")); }), INVALID);
    EXPECT_EQ(ThrownMessage([&] { view.Call(&FileSystem::ReadLink, path("")); }), INVALID);
    const ReadDirResult page = view.Call(&FileSystem::ReadDirPartial, path("/"), Tuple(), uint64_t(1));
    EXPECT_EQ(page.entries.size(), 2u);
    EXPECT_TRUE(page.cursor.IsEmpty());
    EXPECT_TRUE(view.Call(&FileSystem::ListAttributes, path("/")).empty());
    EXPECT_FALSE(view.Call(&FileSystemExtended::IsExternalFile, path("Snapshot 3"), uint32_t(3)));
}

TEST(SnapshotsViewTest, DeeperPathsReachTheSnapshotsInnerActorInLowerCase)
{
    ViewStack view({Snapshot(12, SnapshotState::Valid, true, "Nightly")});
    for (const char* p :
         {"Snapshot 12 Nightly/Dir/A.txt", "/snapshot 12 nightly/dir/a.txt/", "SNAPSHOT 12 NIGHTLY/dir/./a.txt"})
    {
        const FsEntry entry = view.Call(&FileSystem::GetEntry, path(p), GetFlags::None);
        EXPECT_EQ(entry.name, "dir/a.txt") << p;
        EXPECT_EQ(entry.snapshotId, 12u);
    }
    EXPECT_THAT(view.log.Events(), ::testing::Contains("made filestore12"));
    EXPECT_EQ(view.log.Count("made inner12"), 1u);
    EXPECT_EQ(view.log.Count("filestore12 inject"), 1u);
    // The snapshot directory itself goes to the inner actor with the empty path, where the table does not
    // answer it.
    EXPECT_EQ(view.Call(&FileSystem::ReadDir, path("snapshot 12 nightly"))[0].name, "");
    EXPECT_TRUE(view.Call(&FileSystem::DirExists, path("snapshot 12 nightly")));
    EXPECT_EQ(view.Call(&FileSystem::ReadLink, path("Snapshot 12 Nightly/l")), path("snapshot 12 nightly/Target/X"));
    EXPECT_EQ(view.Call(&FileSystemExtended::GetEntryPath, FileId(Version(NodeId(2), 5)), uint32_t(12)),
              path("Snapshot 12 Nightly/Dir/F"));
    EXPECT_EQ(view.Call(&FileSystemExtended::GetEntryPath, FsConstants::GetSnapshotRootId(), uint32_t(12)),
              path("Snapshot 12 Nightly"));
    const auto states = view.Call(&FileSystemExtended::GetEntriesState,
                                  std::vector<path>{path("Snapshot 12 Nightly/ext"), path("none/ext"), path("/")});
    ASSERT_EQ(states.size(), 3u);
    EXPECT_TRUE(states[0].isExternal);
    EXPECT_EQ(states[1], FsEntryState());
    EXPECT_EQ(states[2], FsEntryState());
    EXPECT_EQ(view.log.Count("made inner12"), 1u);
    EXPECT_EQ(view.log.Count("filestore12 inject"), 1u);

    // The inner actor's host notifications arrive under the directory's name.
    view.actor->hosts.at(12)->OnEntryAdded(path("dir/new"));
    EXPECT_EQ(view.log.Count("host added Snapshot 12 Nightly/dir/new"), 1u);
}

TEST(SnapshotsViewTest, IdRequestsFollowTheirSnapshotNumber)
{
    ViewStack view({Snapshot(3, SnapshotState::Valid, true)});
    const FileHandle root =
        view.Call(&FileSystem::Open, path(""), DesiredAccess::READ, FileSystem::LockingOptions(), false);
    const FileHandle dir =
        view.Call(&FileSystem::Open, path("snapshot 3"), DesiredAccess::READ, FileSystem::LockingOptions(), false);
    EXPECT_EQ(root.snapshotId, 0xFFFFFFFFu);
    EXPECT_EQ(dir.snapshotId, 3u);
    EXPECT_EQ(dir.fileId, FsConstants::GetSnapshotRootId());
    EXPECT_LT(root.handle, dir.handle);
    MutableBuffer buffer(4);
    EXPECT_EQ(ThrownMessage(
                  [&] {
                      view.Call(&FileSystem::Read, FileContext(root), static_cast<BasicMutableBuffer*>(&buffer),
                                uint64_t(0));
                  }),
              "Cannot get current view actor while in all snapshots mode.");
    EXPECT_EQ(view.Call(&FileSystem::GetEntryById, FileContext(root)).id, FsConstants::GetRootId());
    EXPECT_EQ(view.Call(&FileSystem::GetEntryById, FileContext(dir)).name, "Snapshot 3");
    EXPECT_EQ(ThrownMessage(
                  [&]
                  {
                      view.Call(&FileSystem::GetEntryById, FileContext(LinkId(FsConstants::GetSnapshotRootId()),
                                                                       FsConstants::GetSnapshotRootId(), 9));
                  }),
              INVALID);
    // An unlisted number makes neither a file system nor a file store actor.
    EXPECT_EQ(
        ThrownMessage([&] { view.Call(&FileSystemInternal::GetEntryParentId, FileId(Version(NodeId(1), 1)), 9u); }),
        INVALID);
    EXPECT_EQ(view.log.Count("made "), 0u);
    EXPECT_TRUE(view.Call(&FileSystem::ListAttributesById, FileContext(dir)).empty());
}

TEST(SnapshotsViewTest, RefusalsAndFixedAnswers)
{
    ViewStack view({Snapshot(3, SnapshotState::Valid, true)});
    using LO = FileSystem::LockingOptions;
    const path p("snapshot 3/f");
    const FileId id(Version(NodeId(1), 1));
    const FileContext file(LinkId(id), id, 3);
    const std::string ni = "This operation is not implemented.";
    const std::string pin = "Pinning is not supported in snapshot mode.";
    const std::string pre = "Pre-hydration is not supported in snapshot mode.";
    const std::string lock = "Locking is not supported in snapshot mode.";
    const std::string ro = "The file is read-only.";
    std::vector<std::pair<std::string, std::function<void()>>> refused{
        {ni, [&] { view.Call(&FileSystem::Create, p, LO()); }},
        {ni, [&] { view.Call(&FileSystemInternal::CreateInternalFile, p, LO()); }},
        {ni, [&] { view.Call(&FileSystem::Write, file, MemRange("x", 1), uint64_t(0)); }},
        {ni, [&] { view.Call(&FileSystem::CreateLink, p, p); }},
        {ni, [&] { view.Call(&FileSystem::CreateHardLink, p, p); }},
        {ni, [&] { view.Call(&FileSystem::SetEndOfFile, p, uint64_t(0)); }},
        {ni, [&] { view.Call(&FileSystem::SetEndOfFileById, file, uint64_t(0)); }},
        {ni, [&] { view.Call(&FileSystem::Delete, p); }},
        {ni, [&] { view.Call(&FileSystem::Move, p, p, true); }},
        {ni, [&] { view.Call(&FileSystem::CreateDir, p); }},
        {ni, [&] { view.Call(&FileSystem::DeleteDir, p); }},
        {ni, [&] { view.Call(&FileSystem::SetAttribute, p, SetAttrParams(), MemRange("x", 1)); }},
        {ni, [&] { view.Call(&FileSystem::SetUpdateTime, p, uint64_t(1)); }},
        {ni, [&] { view.Call(&FileSystem::SetUpdateTimeById, file, uint64_t(1)); }},
        {ni, [&] { view.Call(&FileSystem::SetUnixOwner, p, UnixPermissions::Owner{}); }},
        {ni, [&] { view.Call(&FileSystem::SetUnixMode, p, uint32_t(0)); }},
        {ni, [&] { view.Call(&FileSystem::SetUnixModeById, LinkId(id), id, uint32_t(0)); }},
        {ni, [&] { view.Call(&FileSystemExtended::GetEntryByIdOptionallyDecrypted, file); }},
        {ni, [&] { view.Call(&FileSystemExtended::GetEntryWithParentIdHint, GetEntryHintParams()); }},
        {ni, [&] { view.Call(&FileSystemExtended::GetRemoteUploadState, p); }},
        {ni, [&] { view.Call(&FileSystemExtended::GetEntryLinkIds, id); }},
        {ni, [&] { view.Call(&FileSystemInternal::ImposePullDataBarrier, VecFileIds{}); }},
        {ni, [&] { view.Call(&FileSystemInternal::GetEntryId, p, true); }},
        {ni, [&] { view.Call(&FileSystemInternal::GetEntryType, p, true); }},
        {ni, [&] { view.Call(&FileSystemControl::GetAccessData, id); }},
        {ni, [&] { view.Call(&FileSystemControl::ShareGranted, id, boost::uuids::uuid{}); }},
        {ni, [&] { view.Call(&FileSystemControl::ShareRevoked, id, boost::uuids::uuid{}, false); }},
        {ni, [&] { view.Call(&FileSystemControl::PurgeSubtree, p); }},
        {ni, [&] { view.Call(&FileSystemControl::PurgeSubtreeById, id, id); }},
        {ni, [&] { view.Call(&FileSystemControl::RegisterRootPointObserver, RootPointChangedEvent::Handler()); }},
        {ni, [&] { view.Call(&FileSystemControl::DeregisterRootPointObserver, RootPointChangedEvent::Handler()); }},
        {ni, [&] { view.Call(&FileSystem::Open, path("none"), DesiredAccess::READ, LO(), true); }},
        {pin, [&] { view.Call(&FileSystem::Pin, p); }},
        {pin, [&] { view.Call(&FileSystem::Unpin, p); }},
        {pin, [&] { view.Call(&FileSystem::IsPinned, p); }},
        {pin, [&] { view.Call(&FileSystem::GetPinnedRootIds); }},
        {pin, [&] { view.Call(&FileSystemExtended::GetPinnedRootsInfo); }},
        {pin, [&] { view.Call(&FileSystemExtended::IsInSubtree, id, id); }},
        {pin, [&] { view.Call(&FileSystemControl::InitPinningManager, ActorRefWeak()); }},
        {pre, [&] { view.Call(&FileSystem::PreHydrate, p); }},
        {pre, [&] { view.Call(&FileSystemExtended::GetPreHydrationRoots); }},
        {pre, [&] { view.Call(&FileSystemControl::InitPreHydrationManager, ActorRefWeak()); }},
        {lock, [&] { view.Call(&FileSystemInternal::ListLockableSiblings, id); }},
        {lock, [&] { view.Call(&FileSystemInternal::GenerateFutureFileIds, uint64_t(1)); }},
        {"Direct link is not supported in snapshot mode.",
         [&] { view.Call(&FileSystemExtended::GetDirectLink, p, 1); }},
        {ro, [&] { view.Call(&FileSystem::ValidateDelete, p, id); }},
        {ro, [&] { view.Call(&FileSystem::ValidateRemoveAttribute, p); }},
        {ro, [&] { view.Call(&FileSystem::RemoveAttribute, p, std::string("a")); }},
        {ro, [&] { view.Call(&FileSystem::Open, path("none"), DesiredAccess::WRITE, LO(), false); }},
        {ro, [&] { view.Call(&FileSystem::Open, path(""), DesiredAccess::Type(3), LO(), false); }},
    };
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(ThrownMessage(refused[i].second), refused[i].first) << i;
    EXPECT_EQ(view.log.Count("inner"), 0u);

    EXPECT_TRUE(view.Call(&FileSystem::LockByteRange, LockFileParams()));
    view.Call(&FileSystem::UnlockByteRange, UnlockFileParams());
    view.Call(&FileSystem::Close, FileHandle());
    view.Call(&FileSystem::FlushAll);
    const FsStats stats = view.Call(&FileSystem::GetStatistics);
    (void)stats;
    EXPECT_EQ(view.Call(&FileSystem::GetSize).entries, 0);
    EXPECT_TRUE(view.Call(&FileSystemControl::IsVirtualRoot));
    const MountOptions options = view.Call(&FileSystemControl::GetMountOptions);
    EXPECT_EQ(options.ioTimeoutMs, 30000u);
    EXPECT_TRUE(options.windowsPermissions);
    EXPECT_FALSE(options.fileLocking);
    EXPECT_EQ(options.rootPoint, "top");
    EXPECT_EQ(options.mountPointScheme, MountOptions::GenericVolume);
    EXPECT_TRUE(options.fuseAllowOther);
    EXPECT_TRUE(options.mountPoint.empty());
    view.Call(&FileSystemControl::OnObjectStoreConnectionChanged, false);
    EXPECT_FALSE(view.Call(&FileSystemControl::IsObjectStoreAccessible));
    EXPECT_EQ(view.log.Count("host changed 0 0"), 1u);
    EXPECT_EQ(view.log.Count("inner"), 0u);
}

TEST(SnapshotsViewTest, AViewWithoutItsSettingsIsNotBuilt)
{
    Config::SettingList settings = ViewSettings();
    settings.erase(settings.begin() + 2);
    EXPECT_EQ(
        ThrownMessage([&] { SnapshotsFileSystemActor(FileSystemContext(), FileSystemParams(), {}, {}, settings); }),
        "Invalid key FileLocking");
}

TEST(SnapshotsViewTest, SynchronisationAndTheKeyStoreFace)
{
    ViewStack view({Snapshot(3, SnapshotState::Valid, true)});
    view.log.Clear();
    // Snapshot 4 became synced without a notice: only SyncAll's reload lists it.
    view.keyStore.SetSnapshots({Snapshot(3, SnapshotState::Valid, true), Snapshot(4, SnapshotState::Valid, true)});
    view.Call(&FileSystem::Sync, VecFileIds{});
    view.Call(&FileSystem::SyncFolder, FileId(), FileSystem::SyncDirection::Pull);
    EXPECT_THAT(view.Listing(), ElementsAre("Snapshot 3"));
    view.Call(&FileSystem::SyncAll);
    EXPECT_THAT(view.Listing(), ElementsAre("Snapshot 3", "Snapshot 4"));
    view.Call(&FileSystem::SuspendSync);
    view.Call(&FileSystem::ResumeSync);
    std::vector<std::string> store;
    for (const std::string& e : view.log.Events())
        if (e.rfind("keystore ", 0) == 0)
            store.push_back(e);
    EXPECT_THAT(store, ElementsAre("keystore Synchronize", "keystore Flush", "keystore Synchronize", "keystore Flush",
                                   "keystore Synchronize", "keystore Flush", "keystore DeregisterSnapshotObserver",
                                   "keystore RegisterSnapshotObserver", "keystore SuspendSync", "keystore ResumeSync"));
}

TEST(SnapshotsViewTest, ConfigurationSharesAndPerformanceReachTheInnerActors)
{
    ViewStack view({Snapshot(3, SnapshotState::Valid, true), Snapshot(5, SnapshotState::Valid, true)});
    view.Call(&Auth::AccessChangeObserver::OnAccessChanged, std::vector<ShareAccess>{ShareAccess()});
    EXPECT_EQ(view.log.Count("made "), 0u);
    const FileSystemPerformance performance = view.Call(&FileSystem::GetPerformance);
    EXPECT_EQ(performance.notifications.processed[1], 8u);
    EXPECT_EQ(performance.bytesRead, 0u);
    EXPECT_EQ(view.Call(&FileSystem::GetPerformance).notifications.processed[1], 8u);
    EXPECT_EQ(view.log.Count("made inner3 shares 1 settings 6"), 1u);
    EXPECT_EQ(view.log.Count("made inner5 shares 1 settings 6"), 1u);

    view.log.Clear();
    view.Call(&Config::Configurable::SetConfig,
              Config::SettingList{Config::Setting("FileSystem.IoTimeout", uint32_t(9))});
    view.Call(&Auth::AccessChangeObserver::OnAccessChanged, std::vector<ShareAccess>{});
    view.Settle();
    ASSERT_TRUE(view.log.WaitFor("inner3 Configurable"));
    ASSERT_TRUE(view.log.WaitFor("inner5 AccessChangeObserver"));
    // A snapshot listed later gets the settings now in force and the current shares.
    view.keyStore.Notify(Snapshot(7, SnapshotState::Valid, true));
    view.Settle();
    view.Call(&FileSystem::GetEntry, path("snapshot 7/x"), GetFlags::None);
    EXPECT_EQ(view.log.Count("made inner7 shares 0 settings 1"), 1u);
    EXPECT_EQ(view.Call(&FileSystemControl::GetMountOptions).ioTimeoutMs, 30000u);
    EXPECT_TRUE(view.Call(&Config::Configurable::GetConfigStatus).empty());
}

TEST(SnapshotsViewTest, StartAndStop)
{
    std::optional<ViewStack> view;
    view.emplace(std::vector<Entry>{Snapshot(3, SnapshotState::Valid, true)});
    EXPECT_THAT(view->log.Events(),
                ElementsAre("keystore RegisterStaleMetaObserver", "keystore RegisterSnapshotObserver",
                            "host added Snapshot 3", "host modified Snapshot 3"));
    EventLog* log = &view->log;
    log->Clear();
    view->system.StopActor(view->view, 60);
    EXPECT_THAT(log->Events(), ElementsAre("keystore Flush", "keystore DeregisterSnapshotObserver",
                                           "keystore DeregisterStaleMetaObserver 7"));
    view->view.reset();
}

// ---- the snapshot set against a model --------------------------------------------------------------------

struct StoredSnapshot
{
    SnapshotState state;
    bool synced;
    std::string name;
};

std::string DirName(uint32_t id, const std::string& name)
{
    return "Snapshot " + std::to_string(id) + (name.empty() ? "" : " " + name);
}

TEST(SnapshotsViewModelTest, ListingRoutingAndHostFollowTheStore)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    const std::vector<std::string> names{"", "Nightly", "Weekly", "a b"};
    std::map<uint32_t, StoredSnapshot> stored;
    const auto entries = [&]
    {
        std::vector<Entry> list;
        for (const auto& [id, s] : stored)
            list.push_back(Snapshot(id, s.state, s.synced, s.name));
        return list;
    };
    ViewStack view({});
    std::map<uint32_t, std::string> listed; // the model: id -> directory name
    std::set<std::string> everUsed;
    for (int step = 0; step < 300; ++step)
    {
        const uint32_t id = 1 + random() % 5;
        const auto state = static_cast<SnapshotState>(random() % 4);
        const bool synced = random() % 3 != 0;
        const std::string name = names[random() % names.size()];
        const int op = random() % 10;
        if (op < 7)
        {
            // A notice (the store changes with it).
            stored[id] = {state, synced, name};
            view.keyStore.Notify(Snapshot(id, state, synced, name));
            if (state != SnapshotState::Valid)
                listed.erase(id);
            else if (synced)
                listed[id] = DirName(id, name);
            everUsed.insert(DirName(id, name));
        }
        else if (op < 9)
        {
            // The store changes without a notice (a snapshot vanishes or changes), then a reload.
            if (random() % 2)
                stored.erase(id);
            else
                stored[id] = {state, synced, name};
            view.keyStore.SetSnapshots(entries());
            view.Call(&StaleMetadataObserver::OnStaleMetadataCleared);
            listed.clear();
            for (const auto& [sid, s] : stored)
                if (s.state == SnapshotState::Valid && s.synced)
                {
                    listed[sid] = DirName(sid, s.name);
                    everUsed.insert(listed[sid]);
                }
        }
        else
        {
            view.keyStore.SetSnapshots(entries());
            view.Call(&FileSystem::SyncAll);
            listed.clear();
            for (const auto& [sid, s] : stored)
                if (s.state == SnapshotState::Valid && s.synced)
                {
                    listed[sid] = DirName(sid, s.name);
                    everUsed.insert(listed[sid]);
                }
        }
        view.keyStore.SetSnapshots(entries());
        view.Settle();

        std::vector<std::string> expected;
        for (const auto& [sid, dir] : listed)
            expected.push_back(dir);
        ASSERT_EQ(view.Listing(), expected) << "step " << step;
        // Every name ever used reaches its snapshot exactly when it is listed under it.
        for (const std::string& dir : everUsed)
        {
            bool current = false;
            for (const auto& [sid, d] : listed)
                current = current || d == dir;
            const std::string thrown =
                ThrownMessage([&] { view.Call(&FileSystem::GetEntry, path(ToLower(dir)), GetFlags::None); });
            ASSERT_EQ(thrown, current ? NOTHING_THROWN : INVALID) << dir << " step " << step;
        }
        // The host's picture: what it was told exists is what is listed.
        std::set<std::string> hostView;
        for (const std::string& e : view.log.Events())
        {
            if (e.rfind("host added ", 0) == 0)
                hostView.insert(e.substr(11));
            else if (e.rfind("host removed ", 0) == 0)
                hostView.erase(e.substr(13));
        }
        ASSERT_EQ(hostView, std::set<std::string>(expected.begin(), expected.end())) << "step " << step;
    }
}
} // namespace
