// The file system actor's main road over the real metadata store actor, managers and codecs (V10, V11):
// directories, files, data, lookups, listings and the namespace changes, each through the actor's typed
// interfaces as the engine sends them; data and listings asked of the wrong kind of entry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ActorStack.h"
#include "Common/Buffers/MutableBuffer.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;
using ::testing::ElementsAre;

namespace
{
using LockingOptions = FileSystem::LockingOptions;
using GetFlags = FileSystem::GetFlags;

class ActorMainRoadTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    ActorMainRoadTest() : stack(StackOptions{.version = GetParam()}) {}

    FileHandle Make(const std::string& p)
    {
        return stack.Call(&FileSystem::Create, FileSystem::path(p), LockingOptions());
    }
    void Write(const FileHandle& h, const std::string& data, uint64_t offset)
    {
        stack.Call(&FileSystem::Write, FileContext(h), MemRange(data.data(), data.size()), offset);
    }
    std::string Read(const FileHandle& h, size_t length, uint64_t offset)
    {
        MutableBuffer buffer(length);
        const size_t n =
            stack.Call(&FileSystem::Read, FileContext(h), static_cast<BasicMutableBuffer*>(&buffer), offset);
        return std::string(buffer.Data(), n);
    }
    std::vector<std::string> Names(const std::string& dir)
    {
        std::vector<std::string> names;
        for (const FsEntry& e : stack.Call(&FileSystem::ReadDir, FileSystem::path(dir)))
            names.push_back(e.name + ":" + std::to_string(e.size));
        std::sort(names.begin(), names.end());
        return names;
    }

    ActorStack stack;
};

TEST_P(ActorMainRoadTest, FilesAndDirectoriesThroughTheActor)
{
    stack.Call(&FileSystem::CreateDir, FileSystem::path("docs"));
    const FileHandle a = Make("docs/a.txt");
    EXPECT_EQ(a.snapshotId, 0xFFFFFFFFu);
    Write(a, "hello world", 0);
    EXPECT_EQ(Read(a, 5, 6), "world");
    EXPECT_EQ(Read(a, 100, 0), "hello world");
    EXPECT_EQ(Read(a, 10, 11), "");
    stack.Call(&FileSystem::Close, a);

    const FsEntry entry = stack.Call(&FileSystem::GetEntry, FileSystem::path("DOCS/A.TXT"), GetFlags::None);
    EXPECT_EQ(entry.name, "a.txt");
    EXPECT_EQ(entry.size, 11u);
    EXPECT_EQ(entry.type, FsEntry::File);
    EXPECT_THAT(Names("docs"), ElementsAre("a.txt:11"));
    EXPECT_TRUE(stack.Call(&FileSystem::FileExists, FileSystem::path("docs/a.txt")));
    EXPECT_TRUE(stack.Call(&FileSystem::DirExists, FileSystem::path("docs")));

    stack.Call(&FileSystem::Move, FileSystem::path("docs/a.txt"), FileSystem::path("b.txt"), false);
    EXPECT_TRUE(stack.Call(&FileSystem::IsDirEmpty, FileSystem::path("docs")));
    stack.Call(&FileSystem::SetEndOfFile, FileSystem::path("b.txt"), uint64_t(3));
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, FileSystem::path("b.txt"), GetFlags::None).size, 3u);
    stack.Call(&FileSystem::Delete, FileSystem::path("b.txt"));
    EXPECT_FALSE(stack.Call(&FileSystem::FileExists, FileSystem::path("b.txt")));
    stack.Call(&FileSystem::DeleteDir, FileSystem::path("docs"));
    EXPECT_FALSE(stack.Call(&FileSystem::DirExists, FileSystem::path("docs")));
}

TEST_P(ActorMainRoadTest, RefusalsCarryTheirTexts)
{
    const LockingOptions none;
    stack.Call(&FileSystem::CreateDir, FileSystem::path("d"));
    const FileHandle f = Make("d/f");
    stack.Call(&FileSystem::CreateDir, FileSystem::path("e"));
    const std::string data = "abc";
    struct Case
    {
        const char* name;
        std::function<void()> call;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"create existing, other case", [&] { Make("D/F"); }, "There is a file already present."},
        {"mkdir existing", [&] { stack.Call(&FileSystem::CreateDir, FileSystem::path("D")); },
         "There is a directory already present."},
        {"open missing",
         [&] { stack.Call(&FileSystem::Open, FileSystem::path("d/x"), DesiredAccess::READ, none, false); },
         "The path is invalid."},
        {"create under missing parent",
         [&] { stack.Call(&FileSystem::Open, FileSystem::path("q/x"), DesiredAccess::Type(3), none, true); },
         "The path is invalid."},
        {"delete missing", [&] { stack.Call(&FileSystem::Delete, FileSystem::path("nope")); }, "The path is invalid."},
        {"delete of a directory", [&] { stack.Call(&FileSystem::Delete, FileSystem::path("d")); },
         "This is a directory."},
        {"rmdir non-empty", [&] { stack.Call(&FileSystem::DeleteDir, FileSystem::path("d")); },
         "The directory is not empty."},
        {"rmdir of a file", [&] { stack.Call(&FileSystem::DeleteDir, FileSystem::path("d/f")); },
         "This is not a directory."},
        {"move into itself",
         [&] { stack.Call(&FileSystem::Move, FileSystem::path("d"), FileSystem::path("d/e"), false); },
         "The path is invalid."},
        {"move onto existing",
         [&] { stack.Call(&FileSystem::Move, FileSystem::path("e"), FileSystem::path("d/f"), false); },
         "There is a file already present."},
        {"write at the limit",
         [&]
         { stack.Call(&FileSystem::Write, FileContext(f), MemRange(data.data(), 3), stack.params.fileSizeLimit - 2); },
         "File size limit exceeded."},
        {"truncate to the limit",
         [&] { stack.Call(&FileSystem::SetEndOfFile, FileSystem::path("d/f"), stack.params.fileSizeLimit); },
         "File size limit exceeded."},
        {"into the audit directory", [&] { Make(".audit/x"); }, "The path is invalid."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrownMessage(c.call), c.text) << c.name;
    // Nothing the refusals touched changed.
    EXPECT_THAT(Names("d"), ElementsAre("f:0"));
    EXPECT_TRUE(stack.Call(&FileSystem::DirExists, FileSystem::path("e")));
}

// Bytes and lengths belong to files and children to directories: a directory opened for writing (as a
// host does to change its times) takes no data, and a file or a link is no directory to list.
TEST_P(ActorMainRoadTest, DataOfADirectoryAndListingsOfAFileAreRefused)
{
    stack.Call(&FileSystem::CreateDir, FileSystem::path("d"));
    Write(Make("d/f"), "abc", 0);
    stack.Call(&FileSystem::CreateLink, FileSystem::path("d"), FileSystem::path("l"));
    const auto open = [&](const std::string& p)
    { return stack.Call(&FileSystem::Open, FileSystem::path(p), DesiredAccess::Type(3), LockingOptions(), false); };
    const FileHandle dir = open("d");
    EXPECT_EQ(dir.type, FsEntry::Dir);
    const FileHandle root = open("");
    const std::string data = "xyz";
    struct Case
    {
        const char* name;
        std::function<void()> call;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"truncate a directory by path",
         [&] { stack.Call(&FileSystem::SetEndOfFile, FileSystem::path("d"), uint64_t(5)); }, "This is a directory."},
        {"truncate the root by path", [&] { stack.Call(&FileSystem::SetEndOfFile, FileSystem::path(""), uint64_t(5)); },
         "This is a directory."},
        {"truncate through a directory's handle",
         [&] { stack.Call(&FileSystem::SetEndOfFileById, FileContext(dir), uint64_t(5)); }, "This is a directory."},
        {"write through a directory's handle",
         [&] { stack.Call(&FileSystem::Write, FileContext(dir), MemRange(data.data(), 3), uint64_t(0)); },
         "This is a directory."},
        {"write through the root's handle",
         [&] { stack.Call(&FileSystem::Write, FileContext(root), MemRange(data.data(), 3), uint64_t(0)); },
         "This is a directory."},
        {"list a file", [&] { stack.Call(&FileSystem::ReadDir, FileSystem::path("d/f")); }, "This is not a directory."},
        {"list a page of a file",
         [&] { stack.Call(&FileSystem::ReadDirPartial, FileSystem::path("d/f"), Tuple(), uint64_t(5)); },
         "This is not a directory."},
        {"list a link", [&] { stack.Call(&FileSystem::ReadDir, FileSystem::path("l")); }, "This is not a directory."},
        {"write after a refused one, through the file's handle",
         [&] { stack.Call(&FileSystem::Write, FileContext(open("d/f")), MemRange(data.data(), 3), uint64_t(3)); },
         NOTHING_THROWN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrownMessage(c.call), c.text) << c.name;
    stack.Call(&FileSystem::Close, dir);
    stack.Call(&FileSystem::Close, root);
    // The directory kept no length, the file every byte written to it.
    EXPECT_EQ(stack.Call(&FileSystem::GetEntry, FileSystem::path("d"), GetFlags::None).size, 0u);
    EXPECT_THAT(Names(""), ElementsAre("d:0", "l:0"));
    EXPECT_THAT(Names("d"), ElementsAre("f:6"));
}

TEST_P(ActorMainRoadTest, LinksPagesAndHandles)
{
    const FileHandle f = Make("f");
    Write(f, "data", 0);
    stack.Call(&FileSystem::CreateLink, FileSystem::path("f"), FileSystem::path("l1"));
    stack.Call(&FileSystem::CreateLink, FileSystem::path("l1"), FileSystem::path("l2"));
    EXPECT_EQ(stack.Call(&FileSystem::ReadLink, FileSystem::path("l2")), FileSystem::path("l1"));
    const FsEntry followed = stack.Call(&FileSystem::GetEntry, FileSystem::path("l2"), GetFlags::ResolveLink);
    EXPECT_EQ(followed.id, f.fileId);
    EXPECT_EQ(followed.size, 4u);

    if (GetParam() >= VolmarkV11)
    {
        const FileHandle hard = stack.Call(&FileSystem::CreateHardLink, FileSystem::path("f"), FileSystem::path("h"));
        EXPECT_EQ(hard.fileId, f.fileId);
        EXPECT_NE(hard.linkId, f.linkId);
        stack.Call(&FileSystem::Delete, FileSystem::path("f"));
        EXPECT_EQ(Read(hard, 10, 0), "data");
        EXPECT_EQ(ThrownMessage(
                      [&] { stack.Call(&FileSystem::CreateHardLink, FileSystem::path("l1"), FileSystem::path("x")); }),
                  "Hard links are only supported for regular files.");
    }
    else
        EXPECT_EQ(ThrownMessage(
                      [&] { stack.Call(&FileSystem::CreateHardLink, FileSystem::path("f"), FileSystem::path("h")); }),
                  "Hard links are not supported on this volmark version.");

    stack.Call(&FileSystem::CreateDir, FileSystem::path("many"));
    std::set<uint64_t> handles;
    for (int i = 0; i < 23; ++i)
        handles.insert(Make("many/n" + std::to_string(i)).handle);
    EXPECT_EQ(handles.size(), 23u);
    std::set<std::string> seen;
    Tuple cursor;
    for (int pages = 0; pages < 30; ++pages)
    {
        ReadDirResult page = stack.Call(&FileSystem::ReadDirPartial, FileSystem::path("many"), cursor, uint64_t(5));
        for (const FsEntry& e : page.entries)
            EXPECT_TRUE(seen.insert(e.name).second) << e.name;
        if (page.cursor.IsEmpty())
            break;
        cursor = page.cursor;
    }
    EXPECT_EQ(seen.size(), 23u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorMainRoadTest, ::testing::Values(VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });
} // namespace
