// The snapshot-mode front "FileSystem" over a recording metadata store, a configuration manager double and
// a recording inner actor: every operation's answer in both states of the served snapshot, the start and
// stop call lists, and the tracking of the served snapshot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Actors/ActorStoppedException.h"
#include "Actors/ActorSystem.h"
#include "Actors/ExternCall.h"
#include "Common/Buffers/MutableBuffer.h"
#include "Common/Path/FsConstants.h"
#include "Doubles/SnapshotDoubles.h"
#include "Doubles/SnapshotFrontStack.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/SnapshotModeFileSystemActor.h"
#include "FileSystem/Client/Unix/UnixPermissionsHelper.h"
#include "Platform/Termination.h"
#include "TestSupport/ConfigManagerDouble.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ServingActor.h"

using namespace ClientTest;
using ::testing::ElementsAre;

namespace
{
using path = boost::filesystem::path;
using Entry = SnapshotObservable::SnapshotEntry;

// The exception's kind and text: "<kind>: <text>", or "answered" when nothing was thrown.
template <class F> std::string Outcome(F&& f)
{
    try
    {
        f();
        return "answered";
    }
    catch (const CannotCreateEntryException& e)
    {
        return std::string("no-create: ") + GetExceptionInnerWhat(e);
    }
    catch (const FileReadOnlyException& e)
    {
        return std::string("read-only: ") + GetExceptionInnerWhat(e);
    }
    catch (const InvalidPathException& e)
    {
        return std::string("invalid-path: ") + GetExceptionInnerWhat(e);
    }
    catch (const NotImplementedException& e)
    {
        return std::string("not-implemented: ") + GetExceptionInnerWhat(e);
    }
    catch (const InternalErrorException& e)
    {
        return std::string("inner: ") + GetExceptionInnerWhat(e);
    }
    catch (const std::exception& e)
    {
        return std::string("other: ") + GetExceptionInnerWhat(e);
    }
}

// How the front answers one operation.
enum class Way : uint8_t
{
    Forward,       // forwarded whatever the state
    ForwardUnless, // forwarded unless pending; its own answer while pending
    ByMode,        // forwarded in SingleSnapshot mode, nothing in AllSnapshots mode
    Refuse,        // refused in every state
    Accept,        // accepted without effect, nothing sent
    Own,           // answered by the front (after asking the inner actor per path)
};

struct Row
{
    const char* name;
    Way way;
    // The answer while pending for ForwardUnless, the refusal for Refuse.
    std::string special;
    std::function<void(FrontStack&)> call;
};

template <class Method, class... Args> std::function<void(FrontStack&)> Do(Method method, Args... args)
{
    return [=](FrontStack& stack) { (void)stack.Call(method, args...); };
}

const std::string NO_CREATE = "no-create: Cannot create an item in snapshot mode.";
const std::string READ_ONLY = "read-only: The file is read-only.";
const std::string INVALID = "invalid-path: The path is invalid.";
const std::string NOT_IMPL = "not-implemented: This operation is not implemented.";
const std::string NO_PIN = "not-implemented: Pinning is not supported in snapshot mode.";
const std::string NO_PRE = "not-implemented: Pre-hydration is not supported in snapshot mode.";
const std::string NO_LINK = "not-implemented: Direct link is not supported in snapshot mode.";
const std::string NO_LOCK = "not-implemented: Locking is not supported in snapshot mode.";
const std::string ANSWERED = "answered";

MutableBuffer g_buffer(16);
FileMetadata g_metadata;
FsEntry g_entry;

std::vector<Row> Rows()
{
    using LO = FileSystem::LockingOptions;
    const path a("a");
    const path root("/");
    const FileId id(Version(NodeId(3), 9));
    const FileContext rootContext(LinkId(FsConstants::GetRootId()), FsConstants::GetRootId(), 5);
    const FileContext file(LinkId(id), id, 5);
    const boost::uuids::uuid user{};
    const RootPointChangedEvent::Handler observer;
    return {
        // FileSystem
        {"GetEntry", Way::ForwardUnless, ANSWERED, Do(&FileSystem::GetEntry, root, FileSystem::GetFlags::Type(0))},
        {"GetEntryById", Way::ForwardUnless, ANSWERED, Do(&FileSystem::GetEntryById, rootContext)},
        {"Create", Way::Refuse, NO_CREATE, Do(&FileSystem::Create, a, LO())},
        {"Open", Way::ForwardUnless, ANSWERED, Do(&FileSystem::Open, root, DesiredAccess::READ, LO(), false)},
        {"Read", Way::ForwardUnless, INVALID,
         Do(&FileSystem::Read, file, static_cast<BasicMutableBuffer*>(&g_buffer), uint64_t(0))},
        {"Write", Way::Refuse, READ_ONLY, Do(&FileSystem::Write, file, MemRange("x", 1), uint64_t(0))},
        {"Close", Way::Forward, "", Do(&FileSystem::Close, FileHandle())},
        {"CreateLink", Way::Refuse, NO_CREATE, Do(&FileSystem::CreateLink, a, path("b"))},
        {"ReadLink", Way::ForwardUnless, INVALID, Do(&FileSystem::ReadLink, a)},
        {"CreateHardLink", Way::Refuse, NO_CREATE, Do(&FileSystem::CreateHardLink, a, path("b"))},
        {"SetEndOfFile", Way::Refuse, READ_ONLY, Do(&FileSystem::SetEndOfFile, a, uint64_t(1))},
        {"SetEndOfFileById", Way::Refuse, READ_ONLY, Do(&FileSystem::SetEndOfFileById, file, uint64_t(1))},
        {"Delete", Way::Refuse, READ_ONLY, Do(&FileSystem::Delete, a)},
        {"ValidateDelete", Way::Refuse, READ_ONLY, Do(&FileSystem::ValidateDelete, a, id)},
        {"Move", Way::Refuse, NO_CREATE, Do(&FileSystem::Move, a, path("b"), false)},
        {"CreateDir", Way::Refuse, NO_CREATE, Do(&FileSystem::CreateDir, a)},
        {"DeleteDir", Way::Refuse, READ_ONLY, Do(&FileSystem::DeleteDir, a)},
        {"ReadDir", Way::ForwardUnless, ANSWERED, Do(&FileSystem::ReadDir, root)},
        {"ReadDirPartial", Way::ForwardUnless, ANSWERED, Do(&FileSystem::ReadDirPartial, root, Tuple(), uint64_t(10))},
        {"IsDirEmpty", Way::ForwardUnless, ANSWERED, Do(&FileSystem::IsDirEmpty, root)},
        {"FileExists", Way::ForwardUnless, ANSWERED, Do(&FileSystem::FileExists, a)},
        {"DirExists", Way::ForwardUnless, ANSWERED, Do(&FileSystem::DirExists, a)},
        {"ListAttributes", Way::ForwardUnless, ANSWERED, Do(&FileSystem::ListAttributes, a)},
        {"ListAttributesById", Way::ForwardUnless, ANSWERED, Do(&FileSystem::ListAttributesById, file)},
        {"GetAttribute", Way::ForwardUnless, ANSWERED,
         Do(&FileSystem::GetAttribute, a, GetAttrParams(), static_cast<MutableBuffer*>(&g_buffer))},
        {"SetAttribute", Way::Refuse, READ_ONLY, Do(&FileSystem::SetAttribute, a, SetAttrParams(), MemRange("x", 1))},
        {"ValidateRemoveAttribute", Way::Refuse, READ_ONLY, Do(&FileSystem::ValidateRemoveAttribute, a)},
        {"RemoveAttribute", Way::Refuse, READ_ONLY, Do(&FileSystem::RemoveAttribute, a, std::string("n"))},
        {"GetSize", Way::Forward, "", Do(&FileSystem::GetSize)},
        {"GetLimits", Way::Forward, "", Do(&FileSystem::GetLimits)},
        {"GetParams", Way::Forward, "", Do(&FileSystem::GetParams)},
        {"GetStatistics", Way::Forward, "", Do(&FileSystem::GetStatistics)},
        {"FlushAll", Way::Forward, "", Do(&FileSystem::FlushAll)},
        {"Flush", Way::Forward, "", Do(&FileSystem::Flush, FileHandle())},
        {"Pin", Way::Refuse, NO_PIN, Do(&FileSystem::Pin, a)},
        {"Unpin", Way::Refuse, NO_PIN, Do(&FileSystem::Unpin, a)},
        {"IsPinned", Way::Refuse, NO_PIN, Do(&FileSystem::IsPinned, a)},
        {"GetPinnedRootIds", Way::Refuse, NO_PIN, Do(&FileSystem::GetPinnedRootIds)},
        {"PreHydrate", Way::Refuse, NO_PRE, Do(&FileSystem::PreHydrate, a)},
        {"SyncAll", Way::Forward, "", Do(&FileSystem::SyncAll)},
        {"Sync", Way::Forward, "", Do(&FileSystem::Sync, VecFileIds{id})},
        {"SyncFolder", Way::Forward, "", Do(&FileSystem::SyncFolder, id, FileSystem::SyncDirection::Pull)},
        {"LockByteRange", Way::Accept, "", Do(&FileSystem::LockByteRange, LockFileParams())},
        {"UnlockByteRange", Way::Accept, "", Do(&FileSystem::UnlockByteRange, UnlockFileParams())},
        {"SetUpdateTime", Way::Refuse, READ_ONLY, Do(&FileSystem::SetUpdateTime, a, uint64_t(1))},
        {"SetUpdateTimeById", Way::Refuse, READ_ONLY, Do(&FileSystem::SetUpdateTimeById, file, uint64_t(1))},
        {"SetUnixOwner", Way::Refuse, READ_ONLY, Do(&FileSystem::SetUnixOwner, a, UnixPermissions::Owner{1, 2})},
        {"SetUnixMode", Way::Refuse, READ_ONLY, Do(&FileSystem::SetUnixMode, a, uint32_t(0644))},
        {"SetUnixModeById", Way::Refuse, READ_ONLY, Do(&FileSystem::SetUnixModeById, LinkId(id), id, uint32_t(0644))},
        {"SuspendSync", Way::Forward, "", Do(&FileSystem::SuspendSync)},
        {"ResumeSync", Way::Forward, "", Do(&FileSystem::ResumeSync)},
        {"GetPerformance", Way::Forward, "", Do(&FileSystem::GetPerformance)},
        // FileSystemControl
        {"GetAccessData", Way::Forward, "", Do(&FileSystemControl::GetAccessData, id)},
        {"ShareGranted", Way::Forward, "", Do(&FileSystemControl::ShareGranted, id, user)},
        {"ShareRevoked", Way::Forward, "", Do(&FileSystemControl::ShareRevoked, id, user, true)},
        {"OnCacheEnabled", Way::Forward, "", Do(&FileSystemControl::OnCacheEnabled, true)},
        {"GetMountOptions", Way::Forward, "", Do(&FileSystemControl::GetMountOptions)},
        {"BeforeMount", Way::Forward, "", Do(&FileSystemControl::BeforeMount, std::string("/mnt"))},
        {"AfterMount", Way::Forward, "", Do(&FileSystemControl::AfterMount, MountOptions())},
        {"AfterUnmount", Way::Forward, "", Do(&FileSystemControl::AfterUnmount, std::optional<MountError>())},
        {"OnObjectStoreConnectionChanged", Way::Forward, "",
         Do(&FileSystemControl::OnObjectStoreConnectionChanged, true)},
        {"IsObjectStoreAccessible", Way::Forward, "", Do(&FileSystemControl::IsObjectStoreAccessible)},
        {"IsVirtualRoot", Way::Forward, "", Do(&FileSystemControl::IsVirtualRoot)},
        {"PurgeSubtree", Way::Refuse, READ_ONLY, Do(&FileSystemControl::PurgeSubtree, a)},
        {"PurgeSubtreeById", Way::Refuse, READ_ONLY, Do(&FileSystemControl::PurgeSubtreeById, id, id)},
        {"RegisterRootPointObserver", Way::ByMode, "", Do(&FileSystemControl::RegisterRootPointObserver, observer)},
        {"DeregisterRootPointObserver", Way::ByMode, "", Do(&FileSystemControl::DeregisterRootPointObserver, observer)},
        {"InitPinningManager", Way::Refuse, NO_PIN, Do(&FileSystemControl::InitPinningManager, ActorRefWeak())},
        {"InitPreHydrationManager", Way::Refuse, NO_PRE,
         Do(&FileSystemControl::InitPreHydrationManager, ActorRefWeak())},
        // Auth::AccessChangeObserver
        {"OnAccessChanged", Way::Forward, "",
         Do(&Auth::AccessChangeObserver::OnAccessChanged, std::vector<ShareAccess>())},
        // FileSystemExtended
        {"GetEntryPath", Way::ForwardUnless, INVALID, Do(&FileSystemExtended::GetEntryPath, id, uint32_t(5))},
        {"IsInSubtree", Way::Refuse, NO_PIN, Do(&FileSystemExtended::IsInSubtree, id, id)},
        {"GetEntryByIdOptionallyDecrypted", Way::Forward, "",
         Do(&FileSystemExtended::GetEntryByIdOptionallyDecrypted, file)},
        {"GetEntryWithParentIdHint", Way::Forward, "",
         Do(&FileSystemExtended::GetEntryWithParentIdHint, GetEntryHintParams())},
        {"GetEntriesState", Way::Own, "", Do(&FileSystemExtended::GetEntriesState, std::vector<path>{a})},
        {"GetPinnedRootsInfo", Way::Refuse, NO_PIN, Do(&FileSystemExtended::GetPinnedRootsInfo)},
        {"GetPreHydrationRoots", Way::Refuse, NO_PRE, Do(&FileSystemExtended::GetPreHydrationRoots)},
        {"GetRemoteUploadState", Way::Refuse, NOT_IMPL, Do(&FileSystemExtended::GetRemoteUploadState, a)},
        {"GetDirectLink", Way::Refuse, NO_LINK, Do(&FileSystemExtended::GetDirectLink, a, int32_t(1))},
        {"IsExternalFile", Way::Forward, "", Do(&FileSystemExtended::IsExternalFile, a, uint32_t(5))},
        {"GetEntryLinkIds", Way::Refuse, NOT_IMPL, Do(&FileSystemExtended::GetEntryLinkIds, id)},
        // FileSystemInternal
        {"GetEntryId", Way::ForwardUnless, INVALID, Do(&FileSystemInternal::GetEntryId, a, true)},
        {"GetEntryType", Way::ForwardUnless, ANSWERED, Do(&FileSystemInternal::GetEntryType, root, true)},
        {"GetEntryParentId", Way::ForwardUnless, INVALID, Do(&FileSystemInternal::GetEntryParentId, id, 5u)},
        {"CreateInternalFile", Way::Refuse, NOT_IMPL, Do(&FileSystemInternal::CreateInternalFile, a, LO())},
        {"ReadDirForPinning", Way::ForwardUnless, INVALID, Do(&FileSystemInternal::ReadDirForPinning, id, 5u)},
        {"ReadDirForPrefetch", Way::ForwardUnless, INVALID, Do(&FileSystemInternal::ReadDirForPrefetch, id, 10u, 5u)},
        {"GetEncryptedEntry", Way::ForwardUnless, INVALID, Do(&FileSystemInternal::GetEncryptedEntry, id, 5u)},
        {"ListLockableSiblings", Way::Refuse, NO_LOCK, Do(&FileSystemInternal::ListLockableSiblings, id)},
        {"GenerateFutureFileIds", Way::Refuse, NO_LOCK, Do(&FileSystemInternal::GenerateFutureFileIds, uint64_t(3))},
        {"ImposePullDataBarrier", Way::Forward, "", Do(&FileSystemInternal::ImposePullDataBarrier, VecFileIds{id})},
        {"GetFileMetadata", Way::ForwardUnless, INVALID, Do(&FileSystemInternal::GetFileMetadata, id, &g_metadata)},
        {"FillOsAttributes", Way::ForwardUnless, INVALID, Do(&FileSystemInternal::FillOsAttributes, &g_entry)},
        {"FillMetadata", Way::ForwardUnless, INVALID, Do(&FileSystemInternal::FillMetadata, &g_entry)},
        // Config::Configurable
        {"SetConfig", Way::Forward, "", Do(&Config::Configurable::SetConfig, Config::SettingList())},
        {"GetVariableEffectiveConfig", Way::Forward, "", Do(&Config::Configurable::GetVariableEffectiveConfig)},
        {"GetConfigStatus", Way::Forward, "", Do(&Config::Configurable::GetConfigStatus)},
        // SnapshotActorProvider
        {"GetSnapshotActor", Way::Forward, "", Do(&SnapshotActorProvider::GetSnapshotActor, uint32_t(5))},
    };
}

const std::string FORWARDED = std::string("inner: ") + RecordingInner::ANSWER;

TEST(SnapshotFrontTableTest, EveryOperationIsCountedOnce)
{
    std::map<Way, int> tally;
    for (const Row& row : Rows())
        ++tally[row.way];
    EXPECT_EQ(Rows().size(), 98u);
    EXPECT_EQ(tally[Way::Forward], 33);
    EXPECT_EQ(tally[Way::ForwardUnless], 23);
    EXPECT_EQ(tally[Way::ByMode], 2);
    // "SetUnixOwner" is refused like the other owner and mode changes.
    EXPECT_EQ(tally[Way::Refuse], 37);
    EXPECT_EQ(tally[Way::Accept], 2);
    EXPECT_EQ(tally[Way::Own], 1);
}

struct TableCase
{
    const char* name;
    SnapshotMode mode;
    bool pending;
};

class SnapshotFrontTable : public ::testing::TestWithParam<TableCase>
{
};

TEST_P(SnapshotFrontTable, EachOperationIsForwardedRefusedOrAnswered)
{
    const TableCase c = GetParam();
    FrontOptions options;
    options.mode = c.mode;
    options.served = Snapshot(5, SnapshotState::Valid, !c.pending);
    FrontStack stack(options);
    stack.Settle();
    for (const Row& row : Rows())
    {
        stack.log.Clear();
        const std::string outcome = Outcome([&] { row.call(stack); });
        const size_t messages = stack.log.Count("inner ");
        bool forwarded = false;
        std::string expected = ANSWERED;
        switch (row.way)
        {
        case Way::Forward:
            forwarded = true;
            break;
        case Way::ForwardUnless:
            forwarded = !c.pending;
            if (c.pending)
                expected = row.special;
            break;
        case Way::ByMode:
            forwarded = c.mode == SnapshotMode::SingleSnapshot;
            break;
        case Way::Refuse:
            expected = row.special;
            break;
        case Way::Accept:
            break;
        case Way::Own:
            // One question per path; the inner actor's failure leaves that path's external flag false.
            EXPECT_EQ(messages, 1u) << row.name;
            break;
        }
        if (forwarded)
        {
            EXPECT_EQ(outcome, FORWARDED) << row.name;
            EXPECT_EQ(messages, 1u) << row.name;
        }
        else
        {
            EXPECT_EQ(outcome, expected) << row.name;
            if (row.way != Way::Own)
                EXPECT_EQ(messages, 0u) << row.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(States, SnapshotFrontTable,
                         ::testing::Values(TableCase{"SingleSynced", SnapshotMode::SingleSnapshot, false},
                                           TableCase{"SinglePending", SnapshotMode::SingleSnapshot, true},
                                           TableCase{"AllSnapshots", SnapshotMode::AllSnapshots, false}),
                         [](const auto& info) { return std::string(info.param.name); });

FrontOptions Pending()
{
    FrontOptions options;
    options.served = Snapshot(5, SnapshotState::Valid, false);
    return options;
}

TEST(SnapshotFrontPendingTest, TheRootIsAnEmptyDirectoryOfPlaceholders)
{
    FrontStack stack(Pending());
    for (const char* root : {"", "/", "/."})
    {
        const FsEntry entry = stack.Call(&FileSystem::GetEntry, path(root), FileSystem::GetFlags::Type(0));
        EXPECT_EQ(entry.type, FsEntry::Dir) << root;
        EXPECT_EQ(entry.id, FsConstants::GetRootId());
        EXPECT_EQ(entry.linkId, LinkId(FsConstants::GetRootId()));
        EXPECT_EQ(entry.unixMode, 16877u);
        EXPECT_EQ(entry.unixUid, UnixPermissionsHelper::DEFAULT_OWNER.uid);
        EXPECT_EQ(entry.unixGid, UnixPermissionsHelper::DEFAULT_OWNER.gid);
        EXPECT_EQ(entry.snapshotId, 0xFFFFFFFFu);
        EXPECT_FALSE(entry.isRoot);
        EXPECT_TRUE(entry.name.empty());
    }
    EXPECT_EQ(Outcome([&] { stack.Call(&FileSystem::GetEntry, path("/a"), FileSystem::GetFlags::Type(0)); }), INVALID);
    EXPECT_EQ(Outcome([&] { stack.Call(&FileSystem::GetEntry, path("/.."), FileSystem::GetFlags::Type(0)); }), INVALID);
    EXPECT_TRUE(stack.Call(&FileSystem::ReadDir, path("/")).empty());
    const ReadDirResult partial = stack.Call(&FileSystem::ReadDirPartial, path("/"), Tuple(), uint64_t(1));
    EXPECT_TRUE(partial.entries.empty());
    EXPECT_TRUE(partial.cursor.IsEmpty());
    EXPECT_TRUE(stack.Call(&FileSystem::IsDirEmpty, path("/")));
    EXPECT_TRUE(stack.Call(&FileSystem::DirExists, path("/")));
    EXPECT_FALSE(stack.Call(&FileSystem::DirExists, path("/a")));
    EXPECT_FALSE(stack.Call(&FileSystem::FileExists, path("/")));
    EXPECT_EQ(stack.Call(&FileSystemInternal::GetEntryType, path("/"), false), FsEntry::Dir);
    EXPECT_EQ(Outcome([&] { stack.Call(&FileSystemInternal::GetEntryType, path("a"), false); }), INVALID);

    MutableBuffer untouched(4);
    untouched.MutableData()[0] = 'u';
    const GetAttrOutcome attr =
        stack.Call(&FileSystem::GetAttribute, path("a"), GetAttrParams(), static_cast<MutableBuffer*>(&untouched));
    EXPECT_FALSE(attr.found);
    EXPECT_EQ(attr.file, FileId());
    EXPECT_EQ(untouched.Data()[0], 'u');

    // Two opens of the root: two handles in increasing order, of the served snapshot.
    const FileHandle first =
        stack.Call(&FileSystem::Open, path("/"), DesiredAccess::READ, FileSystem::LockingOptions(), false);
    const FileHandle second =
        stack.Call(&FileSystem::Open, path(""), DesiredAccess::READ, FileSystem::LockingOptions(), false);
    EXPECT_EQ(first.snapshotId, 5u);
    EXPECT_EQ(first.type, FsEntry::Dir);
    EXPECT_EQ(first.fileId, FsConstants::GetRootId());
    EXPECT_LT(first.handle, second.handle);
    EXPECT_EQ(
        Outcome(
            [&]
            { stack.Call(&FileSystem::Open, path("a"), DesiredAccess::READ, FileSystem::LockingOptions(), false); }),
        INVALID);
    EXPECT_EQ(
        Outcome([&]
                { stack.Call(&FileSystem::Open, path("/"), DesiredAccess::READ, FileSystem::LockingOptions(), true); }),
        NO_CREATE);
    MutableBuffer buffer(8);
    EXPECT_EQ(Outcome(
                  [&] {
                      stack.Call(&FileSystem::Read, FileContext(first), static_cast<BasicMutableBuffer*>(&buffer),
                                 uint64_t(0));
                  }),
              INVALID);
    EXPECT_EQ(stack.log.Count("inner "), 0u);
    // The placeholder handle is closed by the inner actor.
    EXPECT_EQ(Outcome([&] { stack.Call(&FileSystem::Close, first); }), FORWARDED);
}

TEST(SnapshotFrontPendingTest, TheRootIdHasTheEmptyPathInBothStates)
{
    for (bool pending : {false, true})
    {
        FrontOptions options;
        options.served = Snapshot(5, SnapshotState::Valid, !pending);
        FrontStack stack(options);
        EXPECT_EQ(stack.Call(&FileSystemExtended::GetEntryPath, FsConstants::GetRootId(), uint32_t(5)), path(""));
        EXPECT_EQ(stack.log.Count("inner "), 0u) << pending;
    }
}

TEST(SnapshotFrontTest, ForwardsKeepArgumentsAnswersPointersAndPriority)
{
    FrontOptions options;
    options.canned = true;
    FrontStack stack(options);
    const FsEntry entry = stack.Call(&FileSystem::GetEntry, path("Dir/A.txt"), FileSystem::GetFlags::Type(3));
    EXPECT_EQ(entry.name, "Dir/A.txt");
    EXPECT_EQ(entry.size, 3u);
    MutableBuffer buffer(32);
    const size_t n = stack.Call(&FileSystem::Read,
                                FileContext(LinkId(FileId(Version(NodeId(3), 9))), FileId(Version(NodeId(3), 9)), 5),
                                static_cast<BasicMutableBuffer*>(&buffer), uint64_t(17));
    EXPECT_EQ(std::string(buffer.Data(), n), "read 5@17");

    stack.log.Clear();
    (void)ExternCall(MessagePriority::High, stack.front, &FileSystem::GetEntry, path("a"),
                     FileSystem::GetFlags::Type(0));
    (void)stack.Call(&FileSystem::GetEntry, path("a"), FileSystem::GetFlags::Type(0));
    EXPECT_THAT(stack.log.Events(), ElementsAre("inner FileSystem p5", "inner FileSystem p0"));
}

TEST(SnapshotFrontTest, GetEntriesStateAsksPerPathAndSwallowsFailures)
{
    FrontStack stack(Pending());
    EXPECT_TRUE(stack.Call(&FileSystemExtended::GetEntriesState, std::vector<path>{}).empty());
    EXPECT_EQ(stack.log.Count("inner "), 0u);
    const std::vector<FsEntryState> states =
        stack.Call(&FileSystemExtended::GetEntriesState, std::vector<path>{path("a"), path("a"), path("b")});
    EXPECT_EQ(states, std::vector<FsEntryState>(3));
    EXPECT_EQ(stack.log.Count("inner FileSystemExtended"), 3u);
}

// ---- start, stop and the served snapshot -----------------------------------------------------------------

struct GoldenCase
{
    VolmarkVersion version;
    SnapshotMode mode;
    int requestBuilders;
    int prefetchers;
};

class SnapshotFrontLifecycle : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P(SnapshotFrontLifecycle, StartAndStopCallTheStoreInOrder)
{
    FrontOptions options;
    options.version = GetParam().version;
    options.mode = GetParam().mode;
    FrontStack stack(options);
    stack.Settle();
    std::vector<std::string> expected{"keystore RegisterReadOnlyProcedure GetEntryInfo",
                                      "keystore RegisterReadOnlyProcedure ReadDir"};
    for (int i = 0; i < GetParam().requestBuilders; ++i)
        expected.push_back("keystore RegisterRequestBuilder");
    for (int i = 0; i < GetParam().prefetchers; ++i)
        expected.push_back("keystore RegisterPrefetcher");
    if (options.mode == SnapshotMode::SingleSnapshot)
        expected.push_back("keystore RegisterSnapshotObserver");
    EXPECT_EQ(stack.log.Events(), expected);
    EXPECT_THAT(stack.configManager->Registrations(), ElementsAre("FileSystem"));
    ASSERT_NE(stack.actor->inner, nullptr);
    // The inner actor gets the settings the front fetched.
    ASSERT_EQ(stack.actor->inner->settings.size(), 1u);
    EXPECT_EQ(stack.actor->inner->settings[0].GetSettingName(), "IoTimeout");

    stack.log.Clear();
    stack.Stop();
    if (options.mode == SnapshotMode::SingleSnapshot)
        EXPECT_THAT(stack.log.Events(), ElementsAre("keystore DeregisterSnapshotObserver"));
    else
        EXPECT_TRUE(stack.log.Events().empty());
    EXPECT_EQ(stack.keyStore.HandlerCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, SnapshotFrontLifecycle,
                         ::testing::Values(GoldenCase{VolmarkV7, SnapshotMode::SingleSnapshot, 2, 1},
                                           GoldenCase{VolmarkV10, SnapshotMode::AllSnapshots, 2, 1},
                                           GoldenCase{VolmarkV11, SnapshotMode::AllSnapshots, 3, 1},
                                           GoldenCase{VolmarkV12, SnapshotMode::SingleSnapshot, 3, 1}),
                         [](const auto& info)
                         {
                             return "V" + std::to_string(static_cast<int>(info.param.version)) +
                                    (info.param.mode == SnapshotMode::AllSnapshots ? "All" : "Single");
                         });

TEST(SnapshotFrontTest, TheProceduresOutliveTheFront)
{
    std::vector<std::pair<std::string, MetaStoreProcDefinition>> procedures;
    {
        FrontStack stack(FrontOptions{});
        stack.Settle();
        procedures = stack.keyStore.Procedures();
    }
    ASSERT_EQ(procedures.size(), 2u);
    EXPECT_EQ(procedures[0].first, "GetEntryInfo");
    EXPECT_EQ(procedures[1].first, "ReadDir");
    EXPECT_TRUE(procedures[0].second && procedures[1].second);
}

class SnapshotTracking : public ::testing::Test
{
protected:
    SnapshotTracking()
    {
        SetTerminationHandler([this](const std::string& reason, bool) { terminations.push_back(reason); });
    }
    ~SnapshotTracking() override
    {
        SetTerminationHandler({});
        ResetTerminationRequest();
    }
    std::vector<std::string> terminations;
};

TEST_F(SnapshotTracking, ASyncedSnapshotShowsAtOnceAndLaterNoticesChangeNothing)
{
    LogCapture capture("FileSystem");
    FrontStack stack(FrontOptions{});
    stack.Settle();
    stack.keyStore.Notify(Snapshot(5, SnapshotState::Valid, true));
    stack.Settle();
    EXPECT_EQ(capture.Count("Synchronizing snapshot"), 0u);
    EXPECT_EQ(capture.Count("synced."), 0u);
    EXPECT_EQ(stack.log.Count("host "), 0u);
}

TEST_F(SnapshotTracking, APendingSnapshotShowsOnceItIsSynced)
{
    LogCapture capture("FileSystem");
    FrontStack stack(Pending());
    stack.Settle();
    EXPECT_EQ(capture.Count("Synchronizing snapshot 5 ...", LogLevel::Info), 1u);
    // Another snapshot, even deleted, and a valid but unsynced notice change nothing.
    stack.keyStore.Notify(Snapshot(6, SnapshotState::Deleted, false));
    stack.keyStore.Notify(Snapshot(5, SnapshotState::Valid, false));
    stack.Settle();
    EXPECT_EQ(stack.log.Count("host "), 0u);
    EXPECT_TRUE(terminations.empty());
    EXPECT_EQ(Outcome([&] { stack.Call(&FileSystem::GetEntry, path("a"), FileSystem::GetFlags::Type(0)); }), INVALID);

    stack.keyStore.Notify(Snapshot(5, SnapshotState::Valid, true));
    stack.keyStore.Notify(Snapshot(5, SnapshotState::Valid, true));
    stack.Settle();
    EXPECT_EQ(capture.Count("Snapshot 5 synced.", LogLevel::Info), 1u);
    const std::string nil = Text(FileId());
    std::vector<std::string> host;
    for (const std::string& event : stack.log.Events())
        if (event.rfind("host ", 0) == 0)
            host.push_back(event);
    EXPECT_THAT(host, ElementsAre("host added ", "host modified ", "host attributes  " + nil + " "));
    EXPECT_EQ(Outcome([&] { stack.Call(&FileSystem::GetEntry, path("a"), FileSystem::GetFlags::Type(0)); }), FORWARDED);
}

TEST_F(SnapshotTracking, SyncAllEndsThePendingState)
{
    FrontOptions options = Pending();
    options.canned = true;
    FrontStack stack(options);
    stack.Call(&FileSystem::SyncAll);
    EXPECT_EQ(stack.log.Count("host added"), 1u);
    stack.Call(&FileSystem::SyncAll);
    EXPECT_EQ(stack.log.Count("host added"), 1u);
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, path("a"), FileSystem::GetFlags::Type(0)).name, "a");
}

TEST_F(SnapshotTracking, AServedSnapshotThatStopsBeingValidEndsTheProcess)
{
    for (SnapshotState state : {SnapshotState::Invalid, SnapshotState::Deleting, SnapshotState::Deleted})
    {
        ResetTerminationRequest();
        terminations.clear();
        LogCapture capture("FileSystem");
        FrontStack stack(FrontOptions{});
        stack.Settle();
        stack.keyStore.Notify(Snapshot(5, state, true));
        stack.Settle();
        EXPECT_EQ(capture.Count("The active snapshot 5 was deleted. Stopping the process...", LogLevel::Warning), 1u);
        EXPECT_THAT(terminations, ElementsAre(""));
        // Pending again: the root is empty while the process stops.
        EXPECT_EQ(Outcome([&] { stack.Call(&FileSystem::GetEntry, path("a"), FileSystem::GetFlags::Type(0)); }),
                  INVALID);
    }
}

TEST_F(SnapshotTracking, AServedSnapshotThatIsNotListedFailsTheStart)
{
    LogCapture capture("FileSystem");
    FrontOptions options;
    options.served.reset();
    FrontStack stack(options);
    EXPECT_THROW(stack.Call(&FileSystem::GetSize), ActorStoppedException);
    EXPECT_EQ(capture.Count("Snapshot with ID 5 doesn't exist!"), 1u);
}

TEST(SnapshotFrontTest, AllSnapshotsModeNeitherObservesNorFollowsUp)
{
    FrontOptions options;
    options.mode = SnapshotMode::AllSnapshots;
    options.canned = true;
    FrontStack stack(options);
    stack.Call(&FileSystem::SyncAll);
    EXPECT_EQ(stack.keyStore.HandlerCount(), 0u);
    EXPECT_EQ(stack.log.Count("host "), 0u);
    EXPECT_EQ(stack.log.Count("keystore RegisterSnapshotObserver"), 0u);
}
} // namespace
