// The read-only variants of the file system actor: the access mode helper (every current mode against
// every requested one), the default builder's choice of variant, and the read-only actor over a volmark
// written before, which refuses every change and leaves the volmark as it was.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ActorStack.h"
#include "Common/Buffers/MutableBuffer.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/Helpers/DefaultFileSystemActorBuilder.h"
#include "FileSystem/Client/ReadOnly/FileSystemAccessModeHelper.h"
#include "FileSystem/Client/ReadOnly/FileSystemReadOnlyActor.h"
#include "FileSystem/Client/SnapshotModeFileSystemActor.h"
#include "Platform/Termination.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;
using ::testing::ElementsAre;

namespace
{
using M = FileSystemAccessMode;
using P = FileSystem::path;
using LockingOptions = FileSystem::LockingOptions;

class TerminationRecorder
{
public:
    TerminationRecorder()
    {
        ResetTerminationRequest();
        SetTerminationHandler([this](const std::string& reason, bool) { reasons.push_back(reason); });
    }
    ~TerminationRecorder()
    {
        SetTerminationHandler({});
        ResetTerminationRequest();
    }
    std::vector<std::string> reasons;
};

struct HelperCase
{
    M current;
    M requested;
    // The callbacks in call order, the info lines, the termination reason ("" for none).
    std::vector<std::string> calls;
    std::string line;
    std::string reason;
};

TEST(AccessModeHelperTest, EveryCurrentModeAgainstEveryRequestedMode)
{
    const std::string ignoreRO = " (ForceReadOnly mode)";
    const std::string ignoreRW = " (ForceReadWrite mode)";
    const std::vector<HelperCase> cases{
        {M::ReadWrite, M::ReadWrite, {}, "", ""},
        {M::ReadWrite,
         M::ReadOnly,
         {"disable", "sync"},
         "Disabled backend writes; metadata synchronized",
         "FileSystemAccessMode change: ReadOnly"},
        {M::ReadWrite,
         M::ForceReadWrite,
         {},
         "Request for FileSystemAccessMode change: ReadWrite",
         "FileSystemAccessMode change: ReadWrite"},
        {M::ReadWrite,
         M::ForceReadOnly,
         {},
         "Request for FileSystemAccessMode change: ReadOnly",
         "FileSystemAccessMode change: ReadOnly"},
        {M::ReadOnly, M::ReadWrite, {"enable"}, "Enabled backend writes", "FileSystemAccessMode change: ReadWrite"},
        {M::ReadOnly, M::ReadOnly, {}, "", ""},
        {M::ReadOnly,
         M::ForceReadWrite,
         {},
         "Request for FileSystemAccessMode change: ReadWrite",
         "FileSystemAccessMode change: ReadWrite"},
        {M::ReadOnly,
         M::ForceReadOnly,
         {},
         "Request for FileSystemAccessMode change: ReadOnly",
         "FileSystemAccessMode change: ReadOnly"},
        {M::ForceReadWrite, M::ReadWrite, {}, "Ignoring access mode change to ReadWrite" + ignoreRW, ""},
        {M::ForceReadWrite, M::ReadOnly, {}, "Ignoring access mode change to ReadOnly" + ignoreRW, ""},
        {M::ForceReadWrite, M::ForceReadWrite, {}, "Ignoring access mode change to ReadWrite" + ignoreRW, ""},
        {M::ForceReadWrite, M::ForceReadOnly, {}, "Ignoring access mode change to ReadOnly" + ignoreRW, ""},
        {M::ForceReadOnly, M::ReadWrite, {}, "Ignoring access mode change to ReadWrite" + ignoreRO, ""},
        {M::ForceReadOnly, M::ReadOnly, {}, "Ignoring access mode change to ReadOnly" + ignoreRO, ""},
        {M::ForceReadOnly, M::ForceReadWrite, {}, "Ignoring access mode change to ReadWrite" + ignoreRO, ""},
        {M::ForceReadOnly, M::ForceReadOnly, {}, "Ignoring access mode change to ReadOnly" + ignoreRO, ""},
    };
    for (const HelperCase& c : cases)
    {
        const std::string name =
            ToString(c.current) + std::to_string(int(c.current)) + " -> " + std::to_string(int(c.requested));
        TerminationRecorder termination;
        LogCapture capture("AccessModeTest");
        std::vector<std::string> calls;
        FileSystemAccessModeHelper::Interface callbacks;
        callbacks.enableBackendWrites = [&] { calls.push_back("enable"); };
        callbacks.disableBackendWrites = [&] { calls.push_back("disable"); };
        callbacks.syncMetadata = [&] { calls.push_back("sync"); };
        callbacks.logger = &capture.GetLogger();
        FileSystemAccessModeHelper helper(c.current, callbacks);
        helper.RequestFileSystemAccessMode(c.requested);
        EXPECT_EQ(calls, c.calls) << name;
        if (c.line.empty())
            EXPECT_TRUE(capture.Texts().empty()) << name;
        else
            EXPECT_EQ(capture.Count(c.line, LogLevel::Info), 1u) << name;
        if (c.reason.empty())
            EXPECT_TRUE(termination.reasons.empty()) << name;
        else
            EXPECT_THAT(termination.reasons, ElementsAre(c.reason)) << name;
        // The mode in force never changes.
        const bool readOnly = c.current == M::ReadOnly || c.current == M::ForceReadOnly;
        EXPECT_EQ(helper.GetFileSystemAccessMode(), readOnly ? M::ReadOnly : M::ReadWrite) << name;
    }
}

TEST(AccessModeHelperTest, AFailingCallbackRequestsNoTermination)
{
    TerminationRecorder termination;
    LogCapture capture("AccessModeTest");
    FileSystemAccessModeHelper::Interface callbacks;
    bool synced = false;
    callbacks.enableBackendWrites = [] {};
    callbacks.disableBackendWrites = [] { throw InvalidStateException("cache off"); };
    callbacks.syncMetadata = [&] { synced = true; };
    callbacks.logger = &capture.GetLogger();
    FileSystemAccessModeHelper helper(M::ReadWrite, callbacks);
    EXPECT_THROW(helper.RequestFileSystemAccessMode(M::ReadOnly), InvalidStateException);
    EXPECT_FALSE(synced);
    EXPECT_TRUE(termination.reasons.empty());

    callbacks.syncMetadata = nullptr;
    EXPECT_EQ(ThrownMessage([&] { FileSystemAccessModeHelper(M::ReadWrite, callbacks); }),
              "The current state is not valid for this operation.");
    EXPECT_EQ(ThrownMessage(
                  [&]
                  {
                      FileSystemAccessModeHelper(
                          static_cast<M>(7),
                          FileSystemAccessModeHelper::Interface{[] {}, [] {}, [] {}, &capture.GetLogger()})
                          .GetFileSystemAccessMode();
                  }),
              "Unknown FileSystemAccessMode");
}

TEST(DefaultBuilderTest, SnapshotModeAndAccessModeChooseTheVariant)
{
    struct Case
    {
        uint8_t snapshotMode;
        uint32_t accessMode;
        std::string expected;
    };
    const std::string live = typeid(FileSystemActor).name();
    const std::string readOnly = typeid(FileSystemReadOnlyActor).name();
    const std::string snapshots = typeid(SnapshotModeFileSystemActor).name();
    const std::string refused = "DefaultFileSystemActorBuilder shouldn't hit this code";
    std::vector<Case> cases;
    for (uint8_t mode : {0, 1, 2, 3})
        for (uint32_t access : {0, 1, 2, 3})
        {
            std::string expected;
            if (mode == 1 || mode == 2)
                expected = snapshots;
            else if (access == 0)
                expected = live;
            else if (access == 2)
                expected = refused;
            else
                expected = readOnly;
            cases.push_back({mode, access, expected});
        }
    // Stand-ins for the collaborators: the builder only constructs, so none of them is called.
    ActorSystem system;
    const auto collaborator = system.CreateActorOf("Collaborator", [] { return new CallableActorBase(); });
    for (const Case& c : cases)
    {
        EventLog log;
        FileSystemContext context;
        context.keyStore = collaborator;
        context.keyStoreSynchronizer = collaborator;
        context.fileStore = collaborator;
        context.components = std::make_shared<TestComponents>(&log);
        context.snapshotMode = static_cast<SnapshotMode>(c.snapshotMode);
        context.accessMode = static_cast<FileSystemAccessMode>(c.accessMode);
        FileSystemParams params;
        params.version = VolmarkV11;
        std::string built;
        try
        {
            std::unique_ptr<Actor> actor(DefaultFileSystemActorBuilder(context, {}, params, {}));
            built = typeid(*actor).name();
        }
        catch (const AssertionFailedException& e)
        {
            built = GetExceptionInnerWhat(e);
        }
        EXPECT_EQ(built, c.expected) << int(c.snapshotMode) << " " << c.accessMode;
    }
}

TEST(FileSystemContextTest, AFreshContextAndItsCopies)
{
    FileSystemContext fresh;
    EXPECT_EQ(fresh.keyStore, nullptr);
    EXPECT_EQ(fresh.fileStore, nullptr);
    EXPECT_EQ(fresh.hostOS, nullptr);
    EXPECT_EQ(fresh.snapshotMode, SnapshotMode::Live);
    EXPECT_EQ(fresh.snapshotId, 0xFFFFFFFFu);
    EXPECT_EQ(fresh.accessMode, FileSystemAccessMode::ReadWrite);
    EXPECT_EQ(fresh.prefetcherConfig.requestLimits.maxDirs, 100u);
    EXPECT_EQ(fresh.prefetcherConfig.requestLimits.maxNodes, 1000u);
    EXPECT_EQ(fresh.prefetcherConfig.prefetcherLimits.maxSiblings, 100u);
    std::optional<FileSystemContext> original(FileSystemContext{});
    original->hostOS = std::make_shared<RecordingHost>();
    const FileSystemContext copy = *original;
    original.reset();
    ASSERT_NE(copy.hostOS, nullptr);
    copy.hostOS->OnCacheEnabled(true);
}

// ---- the read-only actor over a written volmark ----------------------------------------------------------

class ReadOnlyActorTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    ReadOnlyActorTest()
    {
        ActorStack writer(StackOptions{.version = GetParam(), .dir = dir.Path()});
        writer.Call(&FileSystem::CreateDir, P("d"));
        const FileHandle f = writer.Call(&FileSystem::Create, P("d/f"), LockingOptions());
        writer.Call(&FileSystem::Write, FileContext(f), MemRange("content", 7), uint64_t(0));
        writer.Call(&FileSystem::Close, f);
    }

    std::unique_ptr<ActorStack> OpenReadOnly(M mode)
    {
        StackOptions options{.version = GetParam(), .dir = dir.Path(), .accessMode = mode};
        options.build = [](const FileSystemContext& context, const FileSystemParams& params,
                           const std::vector<ShareAccess>& shares, const Config::SettingList& settings) -> Actor*
        { return new FileSystemReadOnlyActor(context, params, shares, settings); };
        return std::make_unique<ActorStack>(std::move(options));
    }

    // What the volmark holds: every entry with its size and the file's bytes.
    static std::string Contents(ActorStack& stack)
    {
        std::string text;
        for (const FsEntry& e : stack.Call(&FileSystem::ReadDir, P("d")))
            text += e.name + ":" + std::to_string(e.size) + ":" + std::to_string(e.unixMode) + " ";
        const FileHandle h = stack.Call(&FileSystem::Open, P("d/f"), DesiredAccess::READ, LockingOptions(), false);
        MutableBuffer buffer(16);
        const size_t n =
            stack.Call(&FileSystem::Read, FileContext(h), static_cast<BasicMutableBuffer*>(&buffer), uint64_t(0));
        stack.Call(&FileSystem::Close, h);
        return text + std::string(buffer.Data(), n);
    }

    TempDir dir{"fs-read-only"};
};

TEST_P(ReadOnlyActorTest, EveryChangeIsRefusedAndNothingChanges)
{
    for (M mode : {M::ReadOnly, M::ForceReadOnly})
    {
        auto stack = OpenReadOnly(mode);
        const std::string before = Contents(*stack);
        const FsEntry f = stack->Call(&FileSystem::GetEntry, P("d/f"), FileSystem::GetFlags::None);
        const FileContext file(f.linkId, f.id);
        const FileHandle handle =
            stack->Call(&FileSystem::Open, P("d/f"), DesiredAccess::READ, LockingOptions(), false);
        std::vector<std::pair<const char*, std::function<void()>>> changes{
            {"Create", [&] { stack->Call(&FileSystem::Create, P("d/g"), LockingOptions()); }},
            {"Write", [&] { stack->Call(&FileSystem::Write, file, MemRange("x", 1), uint64_t(0)); }},
            {"CreateLink", [&] { stack->Call(&FileSystem::CreateLink, P("d/f"), P("d/l")); }},
            {"CreateHardLink", [&] { stack->Call(&FileSystem::CreateHardLink, P("d/f"), P("d/h")); }},
            {"SetEndOfFile", [&] { stack->Call(&FileSystem::SetEndOfFile, P("d/f"), uint64_t(1)); }},
            {"SetEndOfFileById", [&] { stack->Call(&FileSystem::SetEndOfFileById, file, uint64_t(1)); }},
            {"Delete", [&] { stack->Call(&FileSystem::Delete, P("d/f")); }},
            {"ValidateDelete", [&] { stack->Call(&FileSystem::ValidateDelete, P("d/f"), f.id); }},
            {"Move", [&] { stack->Call(&FileSystem::Move, P("d/f"), P("d/m"), false); }},
            {"CreateDir", [&] { stack->Call(&FileSystem::CreateDir, P("d/e")); }},
            {"DeleteDir", [&] { stack->Call(&FileSystem::DeleteDir, P("d")); }},
            {"SetAttribute",
             [&] { stack->Call(&FileSystem::SetAttribute, P("d/f"), SetAttrParams(), MemRange("v", 1)); }},
            {"ValidateRemoveAttribute", [&] { stack->Call(&FileSystem::ValidateRemoveAttribute, P("d/f")); }},
            {"RemoveAttribute", [&] { stack->Call(&FileSystem::RemoveAttribute, P("d/f"), std::string("a")); }},
            {"FlushAll", [&] { stack->Call(&FileSystem::FlushAll); }},
            {"Flush", [&] { stack->Call(&FileSystem::Flush, handle); }},
            {"Pin", [&] { stack->Call(&FileSystem::Pin, P("d")); }},
            {"Unpin", [&] { stack->Call(&FileSystem::Unpin, P("d")); }},
            {"SyncAll", [&] { stack->Call(&FileSystem::SyncAll); }},
            {"Sync", [&] { stack->Call(&FileSystem::Sync, VecFileIds{f.id}); }},
            {"SetUpdateTime", [&] { stack->Call(&FileSystem::SetUpdateTime, P("d/f"), uint64_t(1)); }},
            {"SetUpdateTimeById", [&] { stack->Call(&FileSystem::SetUpdateTimeById, file, uint64_t(1)); }},
            {"SetUnixOwner",
             [&] {
                 stack->Call(&FileSystem::SetUnixOwner, P("d/f"), UnixPermissions::Owner{1, 2});
             }},
            {"SetUnixMode", [&] { stack->Call(&FileSystem::SetUnixMode, P("d/f"), uint32_t(0600)); }},
            {"SetUnixModeById", [&] { stack->Call(&FileSystem::SetUnixModeById, f.linkId, f.id, uint32_t(0600)); }},
            {"Open for writing",
             [&] { stack->Call(&FileSystem::Open, P("d/f"), DesiredAccess::WRITE, LockingOptions(), false); }},
            {"Open for reading and writing",
             [&] { stack->Call(&FileSystem::Open, P("d/f"), DesiredAccess::Type(3), LockingOptions(), false); }},
            {"Open creating",
             [&] { stack->Call(&FileSystem::Open, P("d/n"), DesiredAccess::READ, LockingOptions(), true); }},
            {"SyncFolder pushing",
             [&] { stack->Call(&FileSystem::SyncFolder, f.id, FileSystem::SyncDirection::Push); }},
            // A missing path is refused the same way: nothing is looked at.
            {"Delete of a missing path", [&] { stack->Call(&FileSystem::Delete, P("missing/x")); }},
        };
        for (const auto& [name, change] : changes)
            EXPECT_EQ(ThrownMessage(change), "The file is read-only.") << name << " " << ToString(mode);
        EXPECT_EQ(Contents(*stack), before);
        EXPECT_EQ(stack->Call(&FileSystemControl::GetMountOptions).accessMode, static_cast<uint8_t>(M::ReadOnly));
        stack->Call(&FileSystem::Close, handle);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadOnlyActorTest, ::testing::Values(VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(int(info.param)); });
} // namespace
