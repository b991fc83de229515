// Changes made under a cleanup that runs on every road out. A file whose name asks for locking is created
// under its folder's lock: the lock is taken before the existence check and released after the creation,
// the release outside any exception handler and its own failure only logged; a refused folder lock creates
// nothing; a refused lock of the new file leaves the file, unlocked. A truncation by path closes the handle
// it opened whether or not the truncation failed.

#include <gtest/gtest.h>

#include <functional>

#include "ActorStack.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace ClientTest;

namespace
{
using P = FileSystem::path;

std::string FormatName(const ::testing::TestParamInfo<VolmarkVersion>& info)
{
    return "V" + std::to_string(info.param);
}

class ActorLockedCreationTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    ActorLockedCreationTest()
    {
        // Lockable names ask the locking service (this platform keeps "indd" lockable).
        stack.Call(&Config::Configurable::SetConfig, Config::SettingList{FsSetting("LockingExtensions", "indd")});
        stack.Call(&FileSystem::CreateDir, P("d"));
        folder = stack.Call(&FileSystem::GetEntry, P("d"), FileSystem::GetFlags::None).id;
    }
    FakeLocking& Locking() { return *stack.components->locking; }
    // An exclusive lock of the whole file on open.
    static FileSystem::LockingOptions Exclusive()
    {
        FileSystem::LockingOptions options;
        options.lockType = KeyRangeLocking::LockType::Exclusive;
        return options;
    }

    ActorStack stack{StackOptions{.version = GetParam()}};
    FileId folder;
};

TEST_P(ActorLockedCreationTest, TheFolderLockIsReleasedOnEveryRoadOut)
{
    struct Row
    {
        std::string what;
        std::function<void()> arrange;
        std::string thrown;
        bool exists;         // the file is there afterwards
        size_t folderLocks;  // taken
        size_t unlocks;      // of the folder
        size_t loggedErrors; // a failing release
    };
    const std::vector<Row> rows = {
        {"created", [] {}, NOTHING_THROWN, true, 1, 1, 0},
        {"already there", [&] { stack.Call(&FileSystem::Create, P("d/a.indd"), FileSystem::LockingOptions()); },
         "There is a file already present.", true, 1, 1, 0},
        {"file lock refused", [&] { stack.OnActor([&] { Locking().refuseFileLocks = true; }); }, "Locking exception.",
         true, 1, 1, 0},
        {"folder lock refused", [&] { stack.OnActor([&] { Locking().refuseFolderLocks = true; }); },
         "Locking exception.", false, 1, 0, 0},
        {"release fails", [&] { stack.OnActor([&] { Locking().failUnlock = {folder}; }); }, NOTHING_THROWN, true, 1, 1,
         1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        row.arrange();
        LogCapture capture("FileSystem");
        stack.log.Clear();
        EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::Create, P("d/a.indd"), Exclusive()); }), row.thrown);
        EXPECT_EQ(stack.Call(&FileSystem::FileExists, P("d/a.indd")), row.exists);
        EXPECT_EQ(stack.log.Count("lock folder " + Text(folder)), row.folderLocks);
        EXPECT_EQ(stack.log.Count("lock unlock folder " + Text(folder)), row.unlocks);
        EXPECT_EQ(capture.Count("injected unlock failure", LogLevel::Error), row.loggedErrors) << capture.All();
        stack.OnActor(
            [&]
            {
                Locking().refuseFileLocks = false;
                Locking().refuseFolderLocks = false;
                Locking().failUnlock.clear();
            });
        if (row.exists)
            stack.Call(&FileSystem::Delete, P("d/a.indd"));
    }
}

TEST_P(ActorLockedCreationTest, ANameThatAsksForNoLockTakesNoFolderLock)
{
    stack.Call(&FileSystem::Create, P("d/plain.txt"), FileSystem::LockingOptions());
    EXPECT_EQ(stack.log.Count("lock folder "), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ActorLockedCreationTest, ::testing::Values(VolmarkV10, VolmarkV11), FormatName);

TEST(ActorTruncateTest, ATruncationByPathClosesWhatItOpenedOnEveryRoadOut)
{
    ActorStack stack;
    const FileHandle f = stack.Call(&FileSystem::Create, P("f"), FileSystem::LockingOptions());
    const std::string bytes = "0123456789";
    stack.Call(&FileSystem::Write, FileContext(f), MemRange(bytes.data(), bytes.size()), uint64_t(0));
    struct Row
    {
        bool fails;
        std::string thrown;
        uint64_t size;
    };
    for (const Row& row : {Row{false, NOTHING_THROWN, 4}, Row{true, "injected truncate failure", 4}})
    {
        SCOPED_TRACE(row.fails ? "failing" : "succeeding");
        if (row.fails)
            stack.store->Arm({"truncate", 1, DataPathStore::Action::Fail});
        stack.log.Clear();
        EXPECT_EQ(ThrownMessage([&] { stack.Call(&FileSystem::SetEndOfFile, P("f"), uint64_t(4)); }), row.thrown);
        stack.store->Disarm();
        EXPECT_EQ(stack.log.Count("lock clear " + Text(f.fileId)), 1u);
        EXPECT_EQ(stack.Call(&FileSystem::GetEntry, P("f"), FileSystem::GetFlags::None).size, row.size);
    }
}
} // namespace
