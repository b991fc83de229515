// A move that replaces its destination: the replaced entry's data go only after the namespace move has
// committed, so a failing commit leaves the destination its old self with its data, and a process killed
// between the commit and the teardown leaves, after a reopen, the destination either its old self or the
// moved file, each with its data, never a name without data. A replaced node that is gone already is no
// failure; a move without overwrite replaces nothing; a directory replaces an empty directory only; a
// failing release of a delete consent changes no outcome.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "ActorStack.h"
#include "Common/Buffers/MutableBuffer.h"
#include "DevSupport/DebugPointNames.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "TestSupport/ArmedDebugPoint.h"
#include "TestSupport/ChildProcess.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;

namespace
{
using P = FileSystem::path;
using LockingOptions = FileSystem::LockingOptions;
using GetFlags = FileSystem::GetFlags;

std::string Version(const ::testing::TestParamInfo<VolmarkVersion>& info)
{
    return "V" + std::to_string(info.param);
}

FileHandle Make(ActorStack& stack, const std::string& p, const std::string& data)
{
    const FileHandle h = stack.Call(&FileSystem::Create, P(p), LockingOptions());
    stack.Call(&FileSystem::Write, FileContext(h), MemRange(data.data(), data.size()), uint64_t(0));
    stack.Call(&FileSystem::Close, h);
    return h;
}

bool Exists(ActorStack& stack, const std::string& p)
{
    return stack.Call(&FileSystem::FileExists, P(p));
}

// The bytes at `p` as the actor reads them, or what reading throws.
std::string Content(ActorStack& stack, const std::string& p)
{
    std::string content;
    const std::string thrown = ThrownMessage(
        [&]
        {
            const FsEntry entry = stack.Call(&FileSystem::GetEntry, P(p), GetFlags::None);
            MutableBuffer buffer(64);
            const size_t n = stack.Call(&FileSystem::Read, FileContext(entry.linkId, entry.id),
                                        static_cast<BasicMutableBuffer*>(&buffer), uint64_t(0));
            content.assign(buffer.Data(), n);
        });
    return thrown == NOTHING_THROWN ? content : "<" + thrown + ">";
}

class ActorMoveTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    ActorStack stack{StackOptions{.version = GetParam()}};
};

TEST_P(ActorMoveTest, AReplacingMoveOverANodeThatIsGoneSucceeds)
{
    Make(stack, "a", "aaa");
    Make(stack, "b", "bbbb");
    // The replaced node's data are gone already (a crash between a name and its node leaves that): the
    // store answers its delete as for a node without a record.
    stack.store->Arm({"delete", 1, DataPathStore::Action::Gone});
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::Move, P("a"), P("b"), true); }), NOTHING_THROWN);
    stack.store->Disarm();
    EXPECT_FALSE(Exists(stack, "a"));
    EXPECT_EQ(Content(stack, "b"), "aaa");
}

TEST_P(ActorMoveTest, AFailingNamespaceMoveLeavesTheDestinationWithItsData)
{
    const FileHandle a = Make(stack, "a", "aaa");
    const FileHandle b = Make(stack, "b", "bbbb");
    stack.log.Clear();
    stack.memEngine->FailAt(1);
    EXPECT_NE(ThrownMessage([&] { stack.Call(&FileSystem::Move, P("a"), P("b"), true); }), NOTHING_THROWN);
    stack.memEngine->FailAt(0);
    EXPECT_EQ(stack.log.Count("store delete"), 0u) << "no teardown without the move";
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("b"), GetFlags::None).id, b.fileId);
    EXPECT_EQ(Content(stack, "b"), "bbbb");
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("a"), GetFlags::None).id, a.fileId);
    EXPECT_EQ(Content(stack, "a"), "aaa");
    // And the move goes through once the store takes it.
    stack.Call(&FileSystem::Move, P("a"), P("b"), true);
    EXPECT_EQ(Content(stack, "b"), "aaa");
}

TEST_P(ActorMoveTest, WithoutOverwriteNothingIsReplaced)
{
    Make(stack, "a", "aaa");
    Make(stack, "file", "ffff");
    stack.Call(&FileSystem::CreateDir, P("d"));
    stack.Call(&FileSystem::CreateDir, P("full"));
    Make(stack, "full/x", "x");
    stack.Call(&FileSystem::CreateLink, P("d"), P("link"));
    constexpr const char* FILE_THERE = "There is a file already present.";
    constexpr const char* DIR_THERE = "There is a directory already present.";
    struct Row
    {
        std::string source, destination;
        bool replace;
        std::string thrown;
    };
    const std::vector<Row> rows = {
        {"a", "link", false, FILE_THERE}, {"a", "file", false, FILE_THERE}, {"d", "link", false, FILE_THERE},
        {"a", "d", false, DIR_THERE},     {"a", "d", true, DIR_THERE},      {"d", "file", true, FILE_THERE},
        {"d", "full", false, DIR_THERE},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.source + " -> " + row.destination + (row.replace ? " replacing" : ""));
        EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::Move, P(row.source), P(row.destination), row.replace); }),
                  row.thrown);
    }
    EXPECT_EQ(Content(stack, "a"), "aaa");
    EXPECT_EQ(Content(stack, "file"), "ffff");
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("link"), GetFlags::None).type, FsEntry::Link);
    EXPECT_EQ(Content(stack, "full/x"), "x");
}

TEST_P(ActorMoveTest, TheRootHasNoPlaceAMoveCouldGiveIt)
{
    for (const bool replace : {false, true})
        EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::Move, P(""), P("x"), replace); }),
                  "The path is invalid.");
    EXPECT_FALSE(Exists(stack, "x"));
}

TEST_P(ActorMoveTest, ADirectoryReplacesAnEmptyDirectoryOnly)
{
    stack.Call(&FileSystem::CreateDir, P("src"));
    Make(stack, "src/inner", "in");
    stack.Call(&FileSystem::CreateDir, P("empty"));
    stack.Call(&FileSystem::CreateDir, P("full"));
    Make(stack, "full/x", "x");
    EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::Move, P("src"), P("full"), true); }),
              "The directory is not empty.");
    EXPECT_EQ(Content(stack, "full/x"), "x");
    stack.Call(&FileSystem::Move, P("src"), P("empty"), true);
    EXPECT_FALSE(Exists(stack, "src"));
    EXPECT_EQ(Content(stack, "empty/inner"), "in");
}

// The delete consent of a lockable name is released after the change whether or not the change failed; a
// failing release is logged at error level and neither fails the change nor replaces its failure.
TEST_P(ActorMoveTest, AFailingConsentReleaseChangesNoOutcome)
{
    stack.Call(&Config::Configurable::SetConfig, Config::SettingList{FsSetting("LockingExtensions", "indd")});
    const FileHandle a = Make(stack, "a.indd", "aaa");
    const FileHandle b = Make(stack, "b.indd", "bbbb");
    const FileHandle c = Make(stack, "c.indd", "cc");
    const FileHandle d = Make(stack, "d.indd", "d");
    stack.OnActor([&] { stack.components->locking->failUnlock = {a.fileId, b.fileId, c.fileId, d.fileId}; });
    struct Row
    {
        std::string what;
        std::function<void()> change;
        std::string thrown;
        FileId released;
    };
    const std::vector<Row> rows = {
        {"delete", [&] { stack.Call(&FileSystem::Delete, P("d.indd")); }, NOTHING_THROWN, d.fileId},
        {"replacing move", [&] { stack.Call(&FileSystem::Move, P("a.indd"), P("b.indd"), true); }, NOTHING_THROWN,
         b.fileId},
        {"failing delete",
         [&]
         {
             stack.store->Arm({"delete", 1, DataPathStore::Action::Fail});
             stack.Call(&FileSystem::Delete, P("c.indd"));
         },
         "injected delete failure", c.fileId},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        LogCapture capture("FileSystem");
        stack.log.Clear();
        EXPECT_EQ(ThrownMessage(row.change), row.thrown);
        stack.store->Disarm();
        EXPECT_EQ(stack.log.Count("lock unlock delete " + Text(row.released)), 1u);
        EXPECT_EQ(capture.Count("injected unlock failure", LogLevel::Error), 1u) << capture.All();
    }
    EXPECT_FALSE(Exists(stack, "d.indd"));
    EXPECT_FALSE(Exists(stack, "a.indd"));
    EXPECT_EQ(Content(stack, "b.indd"), "aaa");
    EXPECT_FALSE(Exists(stack, "c.indd")) << "the name went before the failing teardown";
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorMoveTest, ::testing::Values(VolmarkV10, VolmarkV11), Version);

// ---- on LMDB, with a killed writer ---------------------------------------------------------------------

// The keys of the LMDB store in `dir`, as mdb_dump prints them (hex, one a record).
std::set<std::string> DumpedKeys(const boost::filesystem::path& dir)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("mdb_dump '" + dir.string() + "' 2>&1").c_str(), "r"),
                                               ::pclose);
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    std::set<std::string> keys;
    const size_t header = out.find("HEADER=END");
    if (header == std::string::npos)
        return keys;
    std::istringstream lines(out.substr(header + 10));
    std::string key, value;
    while (std::getline(lines, key) && key != "DATA=END" && std::getline(lines, value))
        if (!key.empty())
            keys.insert(key);
    return keys;
}

VELOR_TEST_CHILD(ReplacingMoveWriter)
{
    ActorStack stack(
        StackOptions{.version = VolmarkV11, .dir = boost::filesystem::path(std::getenv("VELOR_MOVE_DIR"))});
    Make(stack, "a", "aaa");
    Make(stack, "b", "bbbb");
    stack.Call(&FileSystem::FlushAll);
    ReportToParent("flushed");
    // Killed when the replaced node's data are about to go: after the namespace move, before its teardown.
    stack.store->Arm({"delete", 1, DataPathStore::Action::Kill});
    stack.Call(&FileSystem::Move, P("a"), P("b"), true);
    ReportToParent("moved");
    return 0;
}

TEST(ActorMoveCrashTest, AWriterKilledBeforeTheTeardownLeavesNoNameWithoutData)
{
    TempDir dir("fs-move-crash");
    {
        ChildProcess child("ReplacingMoveWriter", {"VELOR_MOVE_DIR=" + dir.Path().string()});
        ASSERT_EQ(child.ReadReport(std::chrono::seconds(120)), std::optional<std::string>("flushed"));
        const auto rest = child.Drain(std::chrono::seconds(120));
        EXPECT_TRUE(rest.empty()) << "the move should have ended in the kill";
    }
    EXPECT_FALSE(DumpedKeys(dir.Path() / "lmdb").empty()) << "the store is readable";

    ActorStack stack(StackOptions{.version = VolmarkV11, .dir = dir.Path()});
    const std::string b = Content(stack, "b");
    if (Exists(stack, "a"))
    {
        EXPECT_EQ(Content(stack, "a"), "aaa");
        EXPECT_EQ(b, "bbbb") << "b is its old self";
    }
    else
        EXPECT_EQ(b, "aaa") << "b is the moved file";
}
} // namespace
