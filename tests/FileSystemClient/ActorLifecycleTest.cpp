// What the file system actor registers while it starts and removes while it stops, for three formats and a
// fourth it does not serve, for the live volmark and for snapshot 5: the order, what each format and the
// snapshot leave out, and the eviction filter's removal only when the store gave it an id other than 0; and
// the entry finder made at start, by id and then by path; the stopped actor freed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ActorStack.h"
#include "Doubles/KeyStoreRelay.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/ServingActor.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;
using ::testing::ElementsAreArray;

namespace
{
using Calls = std::vector<std::string>;

struct Lifecycle
{
    Calls start, stop, config;
    std::string thrown = NOTHING_THROWN;
    // Everything recorded, the other actors' lines too, when something was thrown.
    Calls recorded;
};

Lifecycle RunLifecycle(VolmarkVersion version, bool live, uint32_t evictionId)
{
    EventLog calls;
    RecordingKeyStore keyStore(&calls);
    RecordingObservers observers(&calls);
    observers.evictionId = evictionId;
    RecordingHeartbeat heartbeat(&calls);
    ConfigManagerDouble* config = nullptr;
    StackOptions options{.version = version};
    if (!live)
        options.snapshotId = 5;
    options.adjust = [&](ActorSystem& system, FileSystemContext& context)
    {
        context.keyStore = system.CreateActorOf("GlobalKeystoreRelay", [&, real = context.keyStore]
                                                { return new KeyStoreRelay(real, &keyStore, &observers); });
        // The synchronizer is the same actor as the key store.
        context.keyStoreSynchronizer = context.keyStore;
        system.CreateActorOf("ServerSession", [&] { return new ServingActor<Heartbeat>(&heartbeat); });
        context.configManager =
            system.CreateActorOf("ClientConfigManager", [&] { return config = new ConfigManagerDouble(); });
    };
    Lifecycle lifecycle;
    // The metadata store registers with the session too: only the file system actor's lines count.
    auto own = [](const Calls& all)
    {
        Calls mine;
        for (const std::string& call : all)
            if (call.rfind("session ", 0) != 0 || call.substr(call.rfind(' ') + 1) == "FileSystem")
                mine.push_back(call);
        return mine;
    };
    lifecycle.thrown = ThrownMessage(
        [&]
        {
            ActorStack stack(options);
            stack.OnActor([] {});
            lifecycle.start = own(calls.Events());
            lifecycle.config = config->Registrations();
            calls.Clear();
            stack.Stop();
            lifecycle.stop = own(calls.Events());
        });
    if (lifecycle.thrown != NOTHING_THROWN)
        lifecycle.recorded = calls.Events();
    return lifecycle;
}

struct Row
{
    VolmarkVersion version;
    bool live;
    uint32_t evictionId;
    Calls start, stop;
};

Calls Join(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Calls PROCEDURES = {
    "keystore RegisterReadOnlyProcedure GetEntryInfo",
    "keystore RegisterReadOnlyProcedure ReadDir",
    "keystore RegisterReadOnlyProcedure RefreshDir",
};
// The next-file-id record is refreshed before the id generator starts.
const Calls NEXT_ID = {"keystore RefreshRange"};
const Calls HEARTBEAT = {"session RegisterObserver FileSystem"};
Calls Builders(size_t n)
{
    return Calls(n, "keystore RegisterRequestBuilder");
}
const Calls PREFETCHER_TO_CONFLICTS = {
    "keystore RegisterPrefetcher",
    "keystore RegisterObserver scope 1",
    "keystore RegisterEvictionObserver",
    "keystore RegisterResolutionStrategy",
};
// The hard-pinned ranges, each refreshed, then pinned.
const Calls PINNED = {"keystore RefreshRange", "keystore RefreshRange", "keystore RefreshRange", "keystore PinRanges"};
const Calls STALE_AND_DROP = {"keystore RegisterStaleMetaObserver", "keystore RegisterDropCacheObserver"};

Calls LiveStart(size_t builders)
{
    return Join({PROCEDURES, NEXT_ID, HEARTBEAT, Builders(builders), PREFETCHER_TO_CONFLICTS, PINNED, STALE_AND_DROP});
}
Calls LiveStop(bool evictionRegistered)
{
    return Join({evictionRegistered ? Calls{"keystore DeregisterEvictionObserver 12"} : Calls{},
                 {"keystore DeregisterObserver 11", "keystore DeregisterResolutionStrategy 13",
                  "keystore DeregisterStaleMetaObserver 7", "keystore DeregisterDropCacheObserver",
                  "session DeregisterObserver FileSystem"}});
}
const Calls SNAPSHOT_START = Join({NEXT_ID, HEARTBEAT, {"keystore RegisterEvictionObserver"}});
Calls SnapshotStop(bool evictionRegistered)
{
    return Join({evictionRegistered ? Calls{"keystore DeregisterEvictionObserver 12"} : Calls{},
                 {"session DeregisterObserver FileSystem"}});
}

TEST(ActorLifecycleTest, StartAndStopCallListsPerFormatAndSnapshot)
{
    const std::vector<Row> rows = {
        {VolmarkV7, true, 12, LiveStart(2), LiveStop(true)},
        {VolmarkV10, true, 12, LiveStart(2), LiveStop(true)},
        {VolmarkV11, true, 12, LiveStart(3), LiveStop(true)},
        {VolmarkV11, true, 0, LiveStart(3), LiveStop(false)},
        {VolmarkV7, false, 12, SNAPSHOT_START, SnapshotStop(true)},
        {VolmarkV10, false, 12, SNAPSHOT_START, SnapshotStop(true)},
        {VolmarkV11, false, 12, SNAPSHOT_START, SnapshotStop(true)},
        {VolmarkV10, false, 0, SNAPSHOT_START, SnapshotStop(false)},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("V" + std::to_string(row.version) + (row.live ? " live" : " snapshot 5") + ", eviction id " +
                     std::to_string(row.evictionId));
        const Lifecycle lifecycle = RunLifecycle(row.version, row.live, row.evictionId);
        ASSERT_EQ(lifecycle.thrown, NOTHING_THROWN) << "recorded: " << ::testing::PrintToString(lifecycle.recorded);
        EXPECT_THAT(lifecycle.start, ElementsAreArray(row.start));
        EXPECT_THAT(lifecycle.stop, ElementsAreArray(row.stop));
        EXPECT_THAT(lifecycle.config, ElementsAreArray(Calls{"FileSystem for FileSystem,VolmarkConfig"}));
    }
}

TEST(ActorLifecycleTest, AFormatTheActorDoesNotServeRegistersNothing)
{
    for (bool live : {true, false})
    {
        const Lifecycle lifecycle = RunLifecycle(VolmarkV12, live, 12);
        EXPECT_EQ(lifecycle.thrown, "Unsupported volmark version");
        EXPECT_TRUE(lifecycle.start.empty());
    }
}

// Once the stack is gone (the actor stopped, the runtime's workers joined), nothing holds the actor's
// reference or the host it was given: the actor keeps no strong reference to itself.
TEST(ActorLifecycleTest, TheStoppedActorIsFreed)
{
    const std::vector<std::pair<VolmarkVersion, bool>> rows = {
        {VolmarkV7, true}, {VolmarkV11, true}, {VolmarkV11, false}};
    for (const auto& [version, live] : rows)
    {
        SCOPED_TRACE("V" + std::to_string(version) + (live ? " live" : " snapshot 5"));
        std::weak_ptr<ActorRefBase> self;
        std::weak_ptr<RecordingHost> host;
        {
            StackOptions options{.version = version};
            if (!live)
                options.snapshotId = 5;
            ActorStack stack(options);
            stack.OnActor([] {});
            self = stack.fs;
            host = stack.host;
        }
        EXPECT_TRUE(self.expired());
        EXPECT_TRUE(host.expired());
    }
}
} // namespace

namespace
{
std::string FormatName(const ::testing::TestParamInfo<VolmarkVersion>& info)
{
    return "V" + std::to_string(info.param);
}

class ActorEntryFinderTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    ActorStack stack{StackOptions{.version = GetParam()}};
};

// The finder made at start looks an entry up by its id first (the actor's own by-id lookup, which fills
// metadata and attributes) and, when the id names nothing, by the path hint.
TEST_P(ActorEntryFinderTest, TheFinderLooksUpByIdThenByPath)
{
    stack.Call(&FileSystem::CreateDir, FileSystem::path("d"));
    const FileHandle f = stack.Call(&FileSystem::Create, FileSystem::path("d/f"), FileSystem::LockingOptions());
    const std::string bytes = "abc";
    stack.Call(&FileSystem::Write, FileContext(f), MemRange(bytes.data(), bytes.size()), uint64_t(0));
    const FsEntry byId = stack.Call(&FileSystemExtended::GetEntryWithParentIdHint,
                                    GetEntryHintParams{FileId(), f.fileId, "elsewhere", false});
    EXPECT_EQ(byId.id, f.fileId);
    EXPECT_EQ(byId.size, 3u);
    const FsEntry byPath = stack.Call(&FileSystemExtended::GetEntryWithParentIdHint,
                                      GetEntryHintParams{FileId(), FileId(Version(NodeId(7), 999)), "d/f", false});
    EXPECT_EQ(byPath.id, f.fileId);
    EXPECT_EQ(byPath.size, 3u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorEntryFinderTest, ::testing::Values(VolmarkV10, VolmarkV11), FormatName);
} // namespace
