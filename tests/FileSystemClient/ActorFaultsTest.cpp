// The file system actor's rules where a careless implementation goes wrong: rights per operation for a
// user of two shares, names and nodes when a step fails half-way or a crash cut one short, by-id requests whose link
// does not reach the node, replace-moves, external files below V11, entry states, overflowing offsets, and the kind a
// mode change keeps.

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ActorStack.h"
#include "Common/Buffers/MutableBuffer.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;
using ::testing::ElementsAre;

namespace
{
using P = FileSystem::path;
using LockingOptions = FileSystem::LockingOptions;
using GetFlags = FileSystem::GetFlags;

constexpr const char* DENIED = "Authorization exception.";
constexpr const char* INVALID = "The path is invalid.";

std::string Version(const ::testing::TestParamInfo<VolmarkVersion>& info)
{
    return "V" + std::to_string(info.param);
}

class ActorFaultsTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    ActorFaultsTest() : stack(StackOptions{.version = GetParam()}) {}

    FileHandle Make(const std::string& p) { return stack.Call(&FileSystem::Create, P(p), LockingOptions()); }
    void Write(const FileHandle& h, const std::string& data, uint64_t offset = 0)
    {
        stack.Call(&FileSystem::Write, FileContext(h), MemRange(data.data(), data.size()), offset);
    }
    std::string Read(const FileContext& context, size_t length = 64, uint64_t offset = 0)
    {
        MutableBuffer buffer(length);
        const size_t n = stack.Call(&FileSystem::Read, context, static_cast<BasicMutableBuffer*>(&buffer), offset);
        return std::string(buffer.Data(), n);
    }
    bool Exists(const std::string& p) { return stack.Call(&FileSystem::FileExists, P(p)); }

    ActorStack stack;
};

TEST_P(ActorFaultsTest, ACreationWhoseNodeFailsLeavesNoName)
{
    stack.store->Arm({"create", 1, DataPathStore::Action::Fail});
    EXPECT_EQ(ThrownMessage([&] { Make("f"); }), "injected create failure");
    EXPECT_FALSE(Exists("f"));
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::CreateDir, P("d")); }), NOTHING_THROWN);
    stack.store->Arm({"create", 1, DataPathStore::Action::Fail});
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::CreateLink, P("d"), P("l")); }), "injected create failure");
    EXPECT_FALSE(Exists("l"));
    stack.store->Disarm();
    // The names are free again.
    Make("f");
    stack.Call(&FileSystem::CreateLink, P("d"), P("l"));
    EXPECT_TRUE(Exists("f"));
}

TEST_P(ActorFaultsTest, ATemplateCreationWhoseNodeFailsLeavesNoName)
{
    const FileHandle f = Make("f");
    Write(f, "payload");
    FileMetadataTemplate entryTemplate =
        stack.Call(&FileMetadataTemplateProviderBase::MakeEntryTemplate, f.linkId.ToFileId());
    stack.Call(&FileSystem::Delete, P("f"));
    stack.store->Arm({"create-from-metadata", 1, DataPathStore::Action::Fail});
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&EntryCreatorFromMetaTemplate::CreateEntryFromTemplate, entryTemplate); }),
              "injected create-from-metadata failure");
    EXPECT_FALSE(Exists("f"));
    stack.store->Disarm();
    stack.Call(&EntryCreatorFromMetaTemplate::CreateEntryFromTemplate, entryTemplate);
    EXPECT_TRUE(Exists("f"));
}

TEST_P(ActorFaultsTest, ANameWithoutANodeIsDeletable)
{
    const FileHandle f = Make("f");
    // What a crash between the name and the node leaves.
    ExternCall(MessagePriority::Normal, stack.fileStore, &FileStore::FileNodeManagerBase::Delete, f.fileId);
    EXPECT_EQ(stack.Call(&FileSystem::Delete, P("f")).id, f.fileId);
    EXPECT_FALSE(Exists("f"));
}

// A name whose node a crash kept from being made names nothing: the listing leaves it out, a lookup finds
// no entry, and the existence checks agree with both; a sibling with its node stays.
TEST_P(ActorFaultsTest, ANameWithoutANodeExistsForNoQuery)
{
    struct Row
    {
        const char* kind;
        std::function<FileHandle(const std::string&)> make;
        std::function<void(const std::string&)> remove;
    };
    const std::vector<Row> rows = {
        {"file", [&](const std::string& p) { return Make(p); },
         [&](const std::string& p) { stack.Call(&FileSystem::Delete, P(p)); }},
        {"directory", [&](const std::string& p) { return stack.Call(&FileSystem::CreateDir, P(p)); },
         [&](const std::string& p) { stack.Call(&FileSystem::DeleteDir, P(p)); }},
        {"link", [&](const std::string& p) { return stack.Call(&FileSystem::CreateLink, P("kept"), P(p)); },
         [&](const std::string& p) { stack.Call(&FileSystem::Delete, P(p)); }},
    };
    stack.Call(&FileSystem::CreateDir, P("kept"));
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.kind);
        const FileHandle made = row.make("x");
        ExternCall(MessagePriority::Normal, stack.fileStore, &FileStore::FileNodeManagerBase::Delete, made.fileId);
        std::vector<std::string> listed;
        for (const FsEntry& e : stack.Call(&FileSystem::ReadDir, P("")))
            listed.push_back(e.name);
        EXPECT_THAT(listed, ElementsAre("kept"));
        EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::GetEntry, P("x"), GetFlags::None); }), INVALID);
        EXPECT_FALSE(Exists("x"));
        EXPECT_FALSE(stack.Call(&FileSystem::DirExists, P("x")));
        EXPECT_TRUE(stack.Call(&FileSystem::DirExists, P("kept")));
        row.remove("x");
        EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystemInternal::GetEntryId, P("x"), false); }), INVALID);
    }
}

TEST_P(ActorFaultsTest, ADeleteWhoseTeardownFailsLeavesDataWithoutAName)
{
    const FileHandle f = Make("f");
    Write(f, "keep");
    stack.store->Arm({"delete", 1, DataPathStore::Action::Fail});
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::Delete, P("f")); }), "injected delete failure");
    EXPECT_FALSE(Exists("f"));
    // The node is still whole: nothing points at deleted data.
    FileMetadata metadata;
    EXPECT_TRUE(ExternCall(MessagePriority::Normal, stack.fileStore, &FileStore::FileNodeManagerBase::GetFileMetadata,
                           f.fileId, &metadata));
    EXPECT_EQ(metadata.size, 4u);
}

TEST_P(ActorFaultsTest, AReplacingMoveWhoseTeardownFailsHasMovedAlready)
{
    Write(Make("a"), "aaa");
    const FileHandle b = Make("b");
    stack.store->Arm({"delete", 1, DataPathStore::Action::Fail});
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::Move, P("a"), P("b"), true); }), "injected delete failure");
    EXPECT_FALSE(Exists("a"));
    const FsEntry moved = stack.Call(&FileSystem::GetEntry, P("b"), GetFlags::None);
    EXPECT_NE(moved.id, b.fileId);
    EXPECT_EQ(moved.size, 3u);
}

TEST_P(ActorFaultsTest, AReplacingMoveAsksTheReplacedEntrysDeleteConsent)
{
    // Lockable names ask the locking service before a delete (this platform keeps "indd" lockable).
    stack.Call(&Config::Configurable::SetConfig, Config::SettingList{FsSetting("LockingExtensions", "indd")});
    const FileHandle a = Make("a.indd");
    const FileHandle b = Make("b.indd");
    stack.OnActor([&] { stack.components->locking->refuseDelete.insert(b.fileId); });
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::Move, P("a.indd"), P("b.indd"), true); }),
              "Locking exception.");
    EXPECT_TRUE(Exists("a.indd"));
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("b.indd"), GetFlags::None).id, b.fileId);

    stack.OnActor([&] { stack.components->locking->refuseDelete.clear(); });
    stack.log.Clear();
    stack.Call(&FileSystem::Move, P("a.indd"), P("b.indd"), true);
    EXPECT_EQ(stack.log.Count("lock can-delete " + Text(b.fileId)), 1u);
    EXPECT_EQ(stack.log.Count("lock unlock delete " + Text(b.fileId)), 1u);
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("b.indd"), GetFlags::None).id, a.fileId);
}

TEST_P(ActorFaultsTest, ReadingADeletedFileIsAnInvalidPath)
{
    const FileHandle f = Make("f");
    Write(f, "abc");
    stack.Call(&FileSystem::Delete, P("f"));
    EXPECT_EQ(ThrownMessage([&] { Read(FileContext(f)); }), INVALID);
    EXPECT_EQ(ThrownMessage([&] { Read(FileContext(f), 64, 100); }), INVALID);
}

TEST_P(ActorFaultsTest, WritingADeletedFileIsAnInvalidPath)
{
    const FileHandle f = Make("f");
    Write(f, "abc");
    stack.Call(&FileSystem::Delete, P("f"));
    EXPECT_EQ(ThrownMessage([&] { Write(f, "de", 1); }), INVALID);
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::SetEndOfFileById, FileContext(f), uint64_t(1)); }), INVALID);
}

TEST_P(ActorFaultsTest, AHandleOfADeletedLinkNamesNothingWhileTheNodeLivesOn)
{
    if (GetParam() < VolmarkV11)
        GTEST_SKIP() << "hard links come with V11";
    const FileHandle f = Make("f");
    Write(f, "abc");
    const FileHandle h = stack.Call(&FileSystem::CreateHardLink, P("f"), P("h"));
    // Read through the link once, so the actor knows it reaches the node, then delete the link.
    EXPECT_EQ(Read(FileContext(h)), "abc");
    stack.Call(&FileSystem::Delete, P("h"));
    EXPECT_EQ(ThrownMessage([&] { Read(FileContext(h)); }), INVALID);
    EXPECT_EQ(ThrownMessage([&] { Write(h, "x"); }), INVALID);
    EXPECT_EQ(Read(FileContext(f)), "abc");
}

TEST_P(ActorFaultsTest, ALinkInAParentsPlaceNamesItsTargetDirectory)
{
    stack.Call(&FileSystem::CreateDir, P("d"));
    stack.Call(&FileSystem::CreateLink, P("d"), P("ld"));
    Make("m");
    auto names = [&](const std::string& dir)
    {
        std::vector<std::string> listed;
        for (const FsEntry& e : stack.Call(&FileSystem::ReadDir, P(dir)))
            listed.push_back(e.name);
        std::sort(listed.begin(), listed.end());
        return listed;
    };
    Make("ld/x");
    stack.Call(&FileSystem::Move, P("m"), P("ld/m"), false);
    EXPECT_THAT(names("d"), ElementsAre("m", "x"));
    stack.Call(&FileSystem::Move, P("ld/x"), P("x2"), false);
    EXPECT_THAT(names("d"), ElementsAre("m"));
    EXPECT_TRUE(Exists("x2"));
    // Into itself through the link.
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::Move, P("d"), P("ld/inner"), false); }), INVALID);
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("d"), GetFlags::None).type, FsEntry::Dir);
    if (GetParam() >= VolmarkV11)
    {
        stack.Call(&FileSystem::CreateHardLink, P("x2"), P("ld/h"));
        EXPECT_THAT(names("d"), ElementsAre("h", "m"));
    }
    stack.Call(&FileSystem::Delete, P("ld/m"));
    EXPECT_FALSE(Exists("d/m"));
}

TEST_P(ActorFaultsTest, AnOverflowingEndIsTheFileSizeLimit)
{
    const FileHandle f = Make("f");
    const std::string data = "abcd";
    for (const uint64_t offset : {~uint64_t(0), ~uint64_t(0) - 2, stack.params.fileSizeLimit - 3})
        EXPECT_EQ(ThrownMessage([&] { Write(f, data, offset); }), "File size limit exceeded.") << offset;
    EXPECT_EQ(ThrownMessage([&] { Write(f, data, stack.params.fileSizeLimit - 5); }), NOTHING_THROWN);
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::SetEndOfFileById, FileContext(f), ~uint64_t(0)); }),
              "File size limit exceeded.");
}

TEST_P(ActorFaultsTest, ByIdRequestsRefuseALinkThatDoesNotReachTheNode)
{
    const FileHandle a = Make("a");
    const FileHandle b = Make("b");
    Write(a, "aaaa");
    // b's link with a's node; below V11 also a's own link with another id.
    std::vector<FileContext> wrong = {FileContext(b.linkId, a.fileId)};
    if (GetParam() < VolmarkV11)
        wrong.push_back(FileContext(LinkId(a.fileId), FileId::FromString("7:999")));
    for (const FileContext& context : wrong)
    {
        const std::vector<std::pair<const char*, std::function<void()>>> calls = {
            {"entry", [&] { stack.Call(&FileSystem::GetEntryById, context); }},
            {"truncate", [&] { stack.Call(&FileSystem::SetEndOfFileById, context, uint64_t(1)); }},
            {"time", [&] { stack.Call(&FileSystem::SetUpdateTimeById, context, uint64_t(5)); }},
            {"attributes", [&] { stack.Call(&FileSystem::ListAttributesById, context); }},
            {"mode", [&] { stack.Call(&FileSystem::SetUnixModeById, context.linkId, context.fileId, uint32_t(0600)); }},
            {"lock",
             [&]
             {
                 LockFileParams params;
                 params.handle = a;
                 params.handle.linkId = context.linkId;
                 params.handle.fileId = context.fileId;
                 params.length = 1;
                 stack.Call(&FileSystem::LockByteRange, params);
             }},
        };
        for (const auto& [name, call] : calls)
            EXPECT_EQ(ThrownMessage(call), INVALID) << name;
    }
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("a"), GetFlags::None).size, 4u);
    EXPECT_EQ(stack.Call(&FileSystem::GetEntryById, FileContext(a)).name, "a");
}

TEST_P(ActorFaultsTest, AModeChangeKeepsTheEntrysKind)
{
    stack.Call(&FileSystem::CreateDir, P("d"));
    Make("f");
    stack.Call(&FileSystem::SetUnixMode, P("d"), uint32_t(0700));
    stack.Call(&FileSystem::SetUnixMode, P("f"), uint32_t(0640));
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("d"), GetFlags::None).unixMode, 0040700u);
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("f"), GetFlags::None).unixMode, 0100640u);
}

TEST_P(ActorFaultsTest, EntryStatesComeOnePerPath)
{
    Make("f");
    stack.Call(&FileSystem::CreateDir, P("d"));
    const auto states =
        stack.Call(&FileSystemExtended::GetEntriesState, std::vector<P>{P("f"), P("missing"), P("d"), P("f")});
    EXPECT_EQ(states.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorFaultsTest, ::testing::Values(VolmarkV10, VolmarkV11), Version);

// External files of a format below V11 take no write, by any access that carries the write bit.
TEST(ActorExternalReadOnlyTest, BelowV11EveryWriteAccessIsRefused)
{
    for (const bool enabledAtOpen : {true, false})
    {
        ActorStack stack(
            StackOptions{.version = VolmarkV10,
                         .settings = {FsSetting("ExternalFilesEnabled", uint32_t(Config::OptionalBoolean::True))}});
        stack.Call(&ExternalFiles::CreateHttpFile, P("link"), std::string("https://host/x"),
                   std::optional<uint64_t>(12));
        if (!enabledAtOpen)
            stack.Call(
                &Config::Configurable::SetConfig,
                Config::SettingList{FsSetting("ExternalFilesEnabled", uint32_t(Config::OptionalBoolean::False))});
        for (DesiredAccess::Type access = 1; access <= 7; ++access)
        {
            const std::string thrown =
                ThrownMessage([&] { stack.Call(&FileSystem::Open, P("link"), access, LockingOptions(), false); });
            EXPECT_EQ(thrown, (access & DesiredAccess::WRITE) ? "The file is read-only." : NOTHING_THROWN)
                << int(access) << " " << enabledAtOpen;
        }
    }
}

// A user holding a read-only and a writable share below one folder of the volmark.
class ActorRightsTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    ActorRightsTest()
    {
        std::vector<ShareAccess> shares;
        {
            ActorStack admin(StackOptions{.version = GetParam(), .dir = dir.Path()});
            for (const char* d : {"top", "top/ro", "top/rw", "other"})
                admin.Call(&FileSystem::CreateDir, P(d));
            for (const char* f : {"top/ro/f", "top/rw/g"})
            {
                const FileHandle h = admin.Call(&FileSystem::Create, P(f), LockingOptions());
                admin.Call(&FileSystem::Write, FileContext(h), MemRange("data", 4), uint64_t(0));
            }
            admin.OnActor(
                [&]
                {
                    shares.push_back(admin.actor->ShareOf(P("top/ro"), "ro", Permissions{Permission::Read}));
                    shares.push_back(admin.actor->ShareOf(P("top/rw"), "rw", Permissions{Permission::Full}));
                });
        }
        user = std::make_unique<ActorStack>(StackOptions{.version = GetParam(), .dir = dir.Path(), .shares = shares});
    }

    TempDir dir{"fs-actor-rights"};
    std::unique_ptr<ActorStack> user;
};

TEST_P(ActorRightsTest, EachOperationAsksTheRightsOfItsShare)
{
    ActorStack& s = *user;
    EXPECT_TRUE(s.Call(&FileSystemControl::IsVirtualRoot));
    const LockingOptions none;
    struct Case
    {
        const char* name;
        std::function<void()> call;
        std::string ro;
    };
    const std::vector<Case> cases = {
        {"read open", [&] { s.Call(&FileSystem::Open, P("top/ro/f"), DesiredAccess::READ, none, false); },
         NOTHING_THROWN},
        {"write open", [&] { s.Call(&FileSystem::Open, P("top/ro/f"), DesiredAccess::WRITE, none, false); }, DENIED},
        {"create", [&] { s.Call(&FileSystem::Create, P("top/ro/n"), none); }, DENIED},
        {"mkdir", [&] { s.Call(&FileSystem::CreateDir, P("top/ro/m")); }, DENIED},
        {"symlink", [&] { s.Call(&FileSystem::CreateLink, P("f"), P("top/ro/l")); }, DENIED},
        {"truncate", [&] { s.Call(&FileSystem::SetEndOfFile, P("top/ro/f"), uint64_t(1)); }, DENIED},
        {"time", [&] { s.Call(&FileSystem::SetUpdateTime, P("top/ro/f"), uint64_t(9)); }, DENIED},
        {"mode", [&] { s.Call(&FileSystem::SetUnixMode, P("top/ro/f"), uint32_t(0600)); }, DENIED},
        {"move out", [&] { s.Call(&FileSystem::Move, P("top/ro/f"), P("top/rw/f2"), false); }, DENIED},
        {"move in", [&] { s.Call(&FileSystem::Move, P("top/rw/g"), P("top/ro/g"), false); }, DENIED},
        {"delete", [&] { s.Call(&FileSystem::Delete, P("top/ro/f")); }, DENIED},
        {"list", [&] { s.Call(&FileSystem::ReadDir, P("top/ro")); }, NOTHING_THROWN},
        {"pin", [&] { s.Call(&FileSystem::Pin, P("top/ro/f")); }, NOTHING_THROWN},
        {"pin a restricted-view folder", [&] { s.Call(&FileSystem::Pin, P("top")); },
         "Restricted-view folders cannot be pinned."},
        {"outside the shares", [&] { s.Call(&FileSystem::GetEntry, P("other"), GetFlags::None); }, INVALID},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrownMessage(c.call), c.ro) << c.name;
    // The writable share takes what the read-only one refused.
    s.Call(&FileSystem::Create, P("top/rw/n"), none);
    s.Call(&FileSystem::Move, P("top/rw/n"), P("top/rw/n2"), false);
    s.Call(&FileSystem::SetUnixMode, P("top/rw/n2"), uint32_t(0600));
    s.Call(&FileSystem::Delete, P("top/rw/n2"));
    EXPECT_EQ(ThrownMessage([&] { s.Call(&FileSystem::Pin, P("")); }), NOTHING_THROWN);
}

TEST_P(ActorRightsTest, TheSharedFoldersAreEntriesOfTheView)
{
    ActorStack& s = *user;
    for (const char* p : {"top", "top/ro", "top/rw"})
        EXPECT_EQ(s.Call(&FileSystem::GetEntry, P(p), GetFlags::None).type, FsEntry::Dir) << p;
}

TEST_P(ActorRightsTest, ALinkIntoTheReadOnlyShareGivesNoWriteRightsThere)
{
    ActorStack& s = *user;
    s.Call(&FileSystem::CreateLink, P("top/ro"), P("top/rw/l"));
    EXPECT_EQ(ThrownMessage([&] { s.Call(&FileSystem::Create, P("top/rw/l/n"), LockingOptions()); }), DENIED);
    EXPECT_EQ(ThrownMessage([&] { s.Call(&FileSystem::CreateDir, P("top/rw/l/m")); }), DENIED);
    EXPECT_EQ(ThrownMessage([&] { s.Call(&FileSystem::Move, P("top/rw/g"), P("top/rw/l/g"), false); }), DENIED);
    EXPECT_EQ(ThrownMessage([&] { s.Call(&FileSystem::Delete, P("top/rw/l/f")); }), DENIED);
    EXPECT_FALSE(s.Call(&FileSystem::FileExists, P("top/ro/n")));
    EXPECT_TRUE(s.Call(&FileSystem::FileExists, P("top/ro/f")));
    EXPECT_TRUE(s.Call(&FileSystem::FileExists, P("top/rw/g")));
}

TEST_P(ActorRightsTest, AHardLinkNeedsOnItsTargetTheRightsItsNewParentGives)
{
    ActorStack& s = *user;
    if (GetParam() < VolmarkV11)
        GTEST_SKIP() << "hard links come with V11";
    // Linking a read-only file into the writable share would make it writable there.
    EXPECT_EQ(ThrownMessage([&] { s.Call(&FileSystem::CreateHardLink, P("top/ro/f"), P("top/rw/h")); }), DENIED);
    EXPECT_FALSE(s.Call(&FileSystem::FileExists, P("top/rw/h")));
    EXPECT_EQ(ThrownMessage([&] { s.Call(&FileSystem::CreateHardLink, P("top/rw/g"), P("top/rw/h")); }),
              NOTHING_THROWN);
    EXPECT_EQ(ThrownMessage([&] { s.Call(&FileSystem::CreateHardLink, P("top/rw/g"), P("top/ro/h")); }), DENIED);
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorRightsTest, ::testing::Values(VolmarkV10, VolmarkV11), Version);
} // namespace
