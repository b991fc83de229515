// The file system helper over the real path manager and namespace manager: the permission matrix (the
// user's share granting none, read, write, read and write, or full, checked on an entry and on a path's
// parent), existence answers and their errors, link reading, the file name rule behind its switch, the
// move destination rules, and the limit checks with their texts and order.

#include <gtest/gtest.h>

#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/FileSystemHelper.h"
#include "PathTestSupport.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace PathTest;

namespace
{
class FileSystemHelperTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    FileSystemHelperTest()
        : volume(GetParam()), pm(volume.MakeManager(false)), helper(pm.get(), volume.ns.manager.get(), &logger)
    {
    }

    EntryKey Make(const std::string& path, FsEntry::Type type, std::optional<std::string> target = std::nullopt)
    {
        return volume.Make({pm.get()}, path, type, std::move(target));
    }
    // The user's root share now grants `granted` (on the root itself and, as the one principal's rights,
    // below it).
    void Grant(const Permissions& granted)
    {
        ShareAccess root = RootShare(volume.ns);
        root.access.permissions = granted;
        root.principals = {{{1}, granted}};
        pm->ResetShares({root});
    }

    Logger logger{"FileSystem.Helper"};
    Volume volume;
    std::unique_ptr<PathManager> pm;
    FileSystemHelper helper;
};
} // namespace

TEST_P(FileSystemHelperTest, PermissionMatrix)
{
    const EntryKey dir = Make("dir", FsEntry::Dir);
    Make("dir/file", FsEntry::File);
    const Permissions R{Permission::Read}, W{Permission::Write}, RW{Permission::Read, Permission::Write};
    struct Row
    {
        const char* name;
        Permissions granted;
        // Passes a check for read, for write, for both.
        bool read, write, both;
    } grants[] = {
        {"none", Permissions{}, false, false, false},
        {"R", R, true, false, false},
        {"W", W, false, true, false},
        {"RW", RW, true, true, true},
        {"full", Permissions{Permission::Full}, true, true, true},
    };
    for (const Row& grant : grants)
    {
        SCOPED_TRACE(grant.name);
        Grant(grant.granted);
        ASSERT_EQ(helper.GetAccessData(dir.linkId).permissions, grant.granted);
        const std::pair<Permissions, bool> required[] = {{R, grant.read}, {W, grant.write}, {RW, grant.both}};
        for (const auto& [set, passes] : required)
        {
            const std::string expected = passes ? NOTHING_THROWN : "Authorization exception.";
            // On the entry, and on the parent of a path (existing or about to be created).
            EXPECT_EQ(ThrownMessage([&] { helper.CheckPermissions(dir.linkId, set); }), expected) << set;
            EXPECT_EQ(ThrownMessage([&] { helper.CheckParentPathPermissions("dir/file", set); }), expected) << set;
            EXPECT_EQ(ThrownMessage([&] { helper.CheckParentPathPermissions("DIR/new", set); }), expected) << set;
        }
        // Existence needs read on the parent; without it the error, not false.
        if (grant.read)
        {
            EXPECT_TRUE(helper.FileExists("dir/FILE"));
            EXPECT_FALSE(helper.DirExists("dir/file"));
            EXPECT_TRUE(helper.DirExists("dir"));
            EXPECT_FALSE(helper.FileExists("no/file")) << "a missing parent is false";
            EXPECT_FALSE(helper.FileExists("../x")) << "a path above the root is an invalid path";
            EXPECT_FALSE(helper.DirExists("dir/../.."));
        }
        else
        {
            EXPECT_EQ(ThrownMessage([&] { helper.FileExists("dir/file"); }), "Authorization exception.");
        }
    }
    Grant(Permissions{Permission::Full});
    EXPECT_EQ(ThrownMessage([&] { helper.CheckParentPathPermissions("no/such/x", R); }), "The path is invalid.");
}

TEST_P(FileSystemHelperTest, LinksNeedReadOnTheLink)
{
    Make("target", FsEntry::File);
    Make("l", FsEntry::Link, std::string("target"));
    EXPECT_EQ(helper.ReadLink("L"), boost::filesystem::path("target"));
    EXPECT_EQ(ThrownMessage([&] { helper.ReadLink("target"); }), "The path is invalid.");
    Grant(Permissions{Permission::Write});
    EXPECT_EQ(ThrownMessage([&] { helper.ReadLink("l"); }), "Authorization exception.");
}

TEST_P(FileSystemHelperTest, FileNamesOtherPlatformsCannotHold)
{
    EXPECT_EQ(ThrownMessage([&] { helper.CheckCompatibleFilename("dir/a:b"); }), NOTHING_THROWN) << "switch off";
    helper.SetForbiddenCharacters(true);
    struct Case
    {
        const char* path;
        bool accepted;
    } cases[] = {
        {"a:b", false},        {"dot.", false},      {"space ", false}, {"CON", false},  {"con.txt", false},
        {"Lpt3", false},       {"com0", false},      {"nul", false},    {"a?b", false},  {"a\\b", false},
        {"tab\tx", false},     {"con.tar.gz", true}, {"console", true}, {"com10", true}, {"x:y/file", true},
        {"caf\xc3\xa9", true}, {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrownMessage([&] { helper.CheckCompatibleFilename(c.path); }),
                  c.accepted ? NOTHING_THROWN : "The path is invalid.")
            << c.path;
}

TEST_P(FileSystemHelperTest, MoveDestinations)
{
    Make("a", FsEntry::Dir);
    Make("a/b", FsEntry::Dir);
    Make("a/b/c", FsEntry::Dir);
    Make("d", FsEntry::Dir);
    Make("d2", FsEntry::Dir);
    Make("f", FsEntry::File);
    Make("g", FsEntry::File);
    Make("l", FsEntry::Link, std::string("f"));
    struct Case
    {
        const char* source;
        const char* destination;
        bool replace;
        const char* thrown;
        // The entry handed to the callback and returned; empty when nothing is replaced.
        const char* replaced;
    } cases[] = {
        {"a", "a/b/c/x", false, "The path is invalid.", ""},
        {"a", "a/x", true, "The path is invalid.", ""},
        {"a", "A", false, NOTHING_THROWN, ""},
        {"f", "new", false, NOTHING_THROWN, ""},
        {"f", "g", false, "There is a file already present.", ""},
        {"f", "g", true, NOTHING_THROWN, "g"},
        {"d", "f", true, "There is a file already present.", ""},
        {"f", "d", true, "There is a directory already present.", ""},
        {"d", "d2", false, "There is a directory already present.", ""},
        {"d", "d2", true, NOTHING_THROWN, "d2"},
        {"g", "l", false, "There is a file already present.", ""},
        {"g", "l", true, NOTHING_THROWN, "l"},
    };
    for (const Case& c : cases)
    {
        const FsEntry source = pm->GetEntry(c.source, 0);
        const boost::filesystem::path destination(c.destination);
        const FsEntry parent = pm->GetEntry(destination.parent_path(), 0);
        std::vector<std::string> removed;
        FsEntry result;
        EXPECT_EQ(ThrownMessage(
                      [&]
                      {
                          result = helper.PrepareDestination(source, parent, destination, c.replace,
                                                             [&](const FsEntry& e, const boost::filesystem::path& p)
                                                             { removed.push_back(e.name + "@" + p.string()); });
                      }),
                  c.thrown)
            << c.source << " -> " << c.destination;
        if (*c.replaced)
        {
            EXPECT_EQ(removed, std::vector<std::string>{std::string(c.replaced) + "@" + c.destination});
            EXPECT_EQ(result.name, c.replaced);
        }
        else
        {
            EXPECT_TRUE(removed.empty()) << c.source << " -> " << c.destination;
            EXPECT_TRUE(result.id.IsNil());
        }
    }
}

TEST_P(FileSystemHelperTest, Limits)
{
    LogCapture log("FileSystem.Helper");
    struct Case
    {
        const char* name;
        std::function<void()> set;
        std::function<void()> check;
        const char* thrown;
        const char* line;
    } cases[] = {
        {"no limits", [&] { helper.SetFsSizeEntries(1000); }, [&] { helper.EntriesLimitReachedCheck(); },
         NOTHING_THROWN, nullptr},
        {"below", [&] { helper.SetFsSizeEntries(4), helper.SetFsLimitsEntries(5); },
         [&] { helper.EntriesLimitReachedCheck(); }, NOTHING_THROWN, nullptr},
        {"reached exactly", [&] { helper.SetFsSizeEntries(5); }, [&] { helper.EntriesLimitReachedCheck(); },
         "The entries limit of the volmark is reached!",
         "The entries limit of the volmark is reached! Entries/limit: 5/5"},
        {"storage before data",
         [&]
         {
             helper.SetFsSizeStorage(10), helper.SetFsLimitsStorage(10);
             helper.SetFsSizeData(7), helper.SetFsLimitsData(3);
         },
         [&] { helper.StorageAndDataLimitReachedCheck(); }, "The storage limit of the volmark is reached!",
         "The storage limit of the volmark is reached! Storage/limit: 10/10"},
        {"data", [&] { helper.SetFsLimitsStorage(0); }, [&] { helper.StorageAndDataLimitReachedCheck(); },
         "The data limit of the volmark is reached!", "The data limit of the volmark is reached! Data/limit: 7/3"},
        {"external size before count",
         [&]
         {
             helper.SetFsExternalFilesSize(9), helper.SetFsLimitExternalFilesSize(8);
             helper.SetFsExternalFilesCount(2), helper.SetFsLimitExternalFilesCount(2);
         },
         [&] { helper.ExternalFilesLimitReachedCheck(); }, "The external files size limit of the volmark is reached!",
         "The external file size limit of the volmark is reached! Size/limit: 9/8"},
        {"external count", [&] { helper.SetFsLimitExternalFilesSize(0); },
         [&] { helper.ExternalFilesLimitReachedCheck(); }, "The external files count limit of the volmark is reached!",
         "The external file count limit of the volmark is reached! Count/limit: 2/2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.set();
        log.Clear();
        EXPECT_EQ(ThrownMessage(c.check), c.thrown);
        if (c.line)
            EXPECT_TRUE(log.Contains(c.line)) << log.All();
    }
    const FsSize size = helper.GetSize();
    EXPECT_EQ(size.entries, 5);
    EXPECT_EQ(size.usedStorage, 10);
    EXPECT_EQ(size.reserved1, 0);
    EXPECT_EQ(helper.GetLimits().dataSize, 3);
}

INSTANTIATE_TEST_SUITE_P(Formats, FileSystemHelperTest, ::testing::Values(VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });
