// The path manager and its resolver over the real V10 and V11 namespace managers: what resolves (root
// forms, letter case, links in the last component and in directories, targets from the root), the link
// limits, the cache and its counters, the checks of creation, deletion and moves with their texts and
// details, listings, ids back to paths, and the share resets' answers.

#include <gtest/gtest.h>

#include "Common/Exception/Exception.h"
#include "Common/Path/FsUtils.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "PathTestSupport.h"
#include "TestSupport/ThrownMessage.h"

using namespace PathTest;

namespace
{
// The extra values of what `f` throws, joined with "|".
template <class F> std::string ThrownDetails(F&& f)
{
    try
    {
        f();
    }
    catch (const ExceptionWrapperBase& e)
    {
        std::string joined;
        for (const std::string& argument : e.GetArguments())
            joined += (joined.empty() ? "" : "|") + argument;
        return joined;
    }
    catch (...)
    {
        return "<not wrapped>";
    }
    return NOTHING_THROWN;
}

class PathManagerTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    PathManagerTest() : volume(GetParam()), pm(volume.MakeManager(false)) {}

    EntryKey Make(const std::string& path, FsEntry::Type type, std::optional<std::string> target = std::nullopt)
    {
        return volume.Make({pm.get()}, path, type, std::move(target));
    }
    ResolverPerformance Perf() { return pm->GetResolverPerformance(); }

    Volume volume;
    std::unique_ptr<PathManager> pm;
};
} // namespace

TEST_P(PathManagerTest, RootFormsAndLetterCase)
{
    const EntryKey a = Make("Alpha", FsEntry::Dir);
    const EntryKey b = Make("Alpha/Beta", FsEntry::File);
    const ResolverPerformance before = Perf();
    for (const char* root : {"", "/", ".", "Alpha/.."})
    {
        const FsEntry entry = pm->GetEntry(root, 0);
        EXPECT_TRUE(FsUtils::IsRootId(entry.id)) << root;
        EXPECT_EQ(entry.linkId, LinkId(FsConstants::GetRootId()));
        EXPECT_EQ(entry.type, FsEntry::Dir);
        EXPECT_TRUE(entry.isRoot);
        EXPECT_TRUE(entry.name.empty());
    }
    EXPECT_EQ(Perf(), before) << "the root touches neither cache nor counters";

    const FsEntry first = pm->GetEntry("/ALPHA/beta/", 0);
    const FsEntry second = pm->GetEntry("alpha/BETA", 0);
    EXPECT_EQ(first.name, "Beta") << "the stored case";
    EXPECT_EQ(first.id, b.fileId);
    EXPECT_EQ(first.linkId, b.linkId);
    EXPECT_EQ(second.id, b.fileId);
    EXPECT_EQ(first.snapshotId, 0xFFFFFFFFu);
    EXPECT_EQ(Perf().cacheInserts, before.cacheInserts + 1);
    EXPECT_EQ(Perf().cacheHits, before.cacheHits + 1);
    EXPECT_EQ(pm->GetEntryById(a.linkId.ToFileId()).name, "Alpha");
    const FsEntry root = pm->GetEntryById(FsConstants::GetRootId());
    EXPECT_TRUE(root.isRoot);
    EXPECT_TRUE(root.name.empty());
    if (GetParam() >= VolmarkV11)
    {
        EXPECT_NE(b.linkId.ToFileId(), b.fileId) << "the fixture must tell link ids from file ids";
    }
}

TEST_P(PathManagerTest, MissingPathsAndTheirDetails)
{
    Make("f", FsEntry::File);
    EXPECT_EQ(ThrownMessage([&] { pm->GetEntry("No/Such", ResolveLink); }), "The path is invalid.");
    EXPECT_EQ(ThrownDetails([&] { pm->GetEntry("No/Such", ResolveLink); }), "No/Such|1");
    EXPECT_EQ(ThrownMessage([&] { pm->GetEntry("../x", 0); }), "The path is invalid.")
        << "a path above the root is an invalid path";
    EXPECT_EQ(ThrownDetails([&] { pm->GetEntryById(FileId(Version(NodeId(3), 99))); }),
              ToString(FileId(Version(NodeId(3), 99))));

    // A directory part that runs into a file fails, counts one failure, and is walked again next time.
    const ResolverPerformance before = Perf();
    FsEntry entry;
    EXPECT_FALSE(pm->TryGetInfo("f/x", 0, &entry));
    EXPECT_FALSE(pm->TryGetInfo("f/x", 0, &entry));
    EXPECT_EQ(Perf().traverseFailures, before.traverseFailures + 2);
    EXPECT_EQ(Perf().cacheInserts, before.cacheInserts);

    bool visited = false;
    pm->VisitChildren("no/such", true, [&](FsEntry*) { visited = true; });
    EXPECT_FALSE(visited) << "a missing path visits nothing and throws nothing";
}

TEST_P(PathManagerTest, LinkLimitsAndTargetsFromTheRoot)
{
    Make("dir", FsEntry::Dir);
    Make("dir/f", FsEntry::File);
    // Last component: l1 -> l2 -> ... -> ln -> dir/f.
    auto chain = [&](const std::string& prefix, int n, const std::string& end)
    {
        for (int i = n; i >= 1; --i)
            Make(prefix + std::to_string(i), FsEntry::Link, i == n ? end : prefix + std::to_string(i + 1));
    };
    chain("l", 15, "dir/f");
    chain("m", 16, "dir/f");
    EXPECT_EQ(pm->GetEntry("L1", ResolveLink).name, "f");
    EXPECT_EQ(pm->GetEntry("l1", 0).type, FsEntry::Link) << "without the flag the link itself";
    EXPECT_EQ(ThrownMessage([&] { pm->GetEntry("m1", ResolveLink); }), "Too many levels of symbolic links.");

    // Directory components: 16 links are followed in one walk, the 17th throws.
    chain("k", 16, "dir");
    chain("j", 17, "dir");
    EXPECT_EQ(pm->GetEntry("k1/F", 0).name, "f");
    EXPECT_EQ(ThrownMessage([&] { pm->GetEntry("j1/f", 0); }), "Too many levels of symbolic links.");

    // A target resolves from the root, not from the link's directory; a leading separator changes nothing.
    Make("a", FsEntry::Dir);
    Make("a/dir", FsEntry::Dir);
    Make("a/dir/g", FsEntry::File);
    Make("a/l", FsEntry::Link, std::string("dir"));
    Make("a/abs", FsEntry::Link, std::string("/dir/f"));
    Make("a/broken", FsEntry::Link, std::string("nowhere/x"));
    FsEntry entry;
    EXPECT_TRUE(pm->TryGetInfo("a/l/f", 0, &entry));
    EXPECT_FALSE(pm->TryGetInfo("a/l/g", 0, &entry));
    EXPECT_EQ(pm->GetEntry("a/abs", ResolveLink).name, "f");
    EXPECT_FALSE(pm->TryGetInfo("a/broken", ResolveLink, &entry));
    EXPECT_EQ(pm->ReadLink(EntryKey{{}, pm->GetEntry("a/l", 0).id, pm->GetEntry("a/l", 0).linkId, FsEntry::Link}),
              boost::filesystem::path("dir"));
    EXPECT_EQ(ThrownMessage(
                  [&] {
                      pm->ReadLink(EntryKey{{}, entry.id, entry.linkId, FsEntry::File});
                  }),
              "The path is invalid.");
}

TEST_P(PathManagerTest, CreationChecks)
{
    const EntryKey d = Make("D", FsEntry::Dir);
    Make("D/file", FsEntry::File);
    Make("D/sub", FsEntry::Dir);
    struct Case
    {
        const char* path;
        bool overwrite;
        const char* thrown;
        const char* details;
    } cases[] = {
        {"", false, "The path is invalid.", ""},
        {"/", false, "The path is invalid.", ""},
        {"d/FILE", false, "There is a file already present.", ""},
        {"d/SUB", false, "There is a directory already present.", ""},
        {"d/file/x", false, "This is not a directory.", "d/file"},
        {"D/No/x", false, "The path is invalid.", "d/no"},
        {"d/file", true, NOTHING_THROWN, NOTHING_THROWN},
        {"d/new", false, NOTHING_THROWN, NOTHING_THROWN},
    };
    for (const Case& c : cases)
    {
        LinkId parent;
        EXPECT_EQ(ThrownMessage([&] { pm->CreateEntry(c.path, c.overwrite, &parent); }), c.thrown) << c.path;
        EXPECT_EQ(ThrownDetails([&] { pm->CreateEntry(c.path, c.overwrite, &parent); }), c.details) << c.path;
        if (std::string(c.thrown) == NOTHING_THROWN)
            EXPECT_EQ(parent, d.linkId) << c.path;
    }
}

TEST_P(PathManagerTest, DeletionAndMovesDropCachedSubtrees)
{
    for (const char* dir : {"a", "a/x", "a/x/y", "ab", "ab/z"})
        Make(dir, FsEntry::Dir);
    Make("a/x/y/f", FsEntry::File);
    Make("ab/z/f", FsEntry::File);
    Make("a/file", FsEntry::File);
    pm->GetEntry("a/x/y/f", 0);
    pm->GetEntry("ab/z/f", 0);
    const ResolverPerformance filled = Perf();

    // A file drops nothing; a non-empty directory is refused before the cache is touched.
    pm->DeleteEntry(pm->GetEntry("a/file", 0), "a/file");
    EXPECT_EQ(Perf().cacheEntriesDropped, filled.cacheEntriesDropped);
    EXPECT_EQ(ThrownMessage([&] { pm->DeleteEntry(pm->GetEntry("a", 0), "a"); }), "The directory is not empty.");
    EXPECT_EQ(Perf().cacheEntriesDropped, filled.cacheEntriesDropped);
    EXPECT_EQ(ThrownMessage([&] { pm->IsDirEmpty(pm->GetEntry("a/x/y/f", 0)); }), "This is not a directory.");

    // Moving a drops a, a/x and a/x/y, and keeps ab and ab/z; the next lookups walk again.
    const FsEntry a = pm->GetEntry("a", 0);
    const ResolverPerformance beforeMove = Perf();
    pm->MoveEntry(a, "a", "moved", false);
    EXPECT_EQ(Perf().cacheEntriesDropped, beforeMove.cacheEntriesDropped + 3);
    pm->GetEntry("ab/z/f", 0);
    EXPECT_EQ(Perf().cacheHits, beforeMove.cacheHits + 1);

    // A change of letter case only: the moved entry itself is at the destination.
    const FsEntry file = pm->GetEntry("ab/z/f", 0);
    EXPECT_EQ(ThrownMessage([&] { pm->MoveEntry(file, "ab/z/f", "ab/z/F", false); }), NOTHING_THROWN);
    EXPECT_EQ(ThrownMessage([&] { pm->MoveEntry(file, "ab/z/f", "ab/Z", false); }),
              "There is a directory already present.");
}

TEST_P(PathManagerTest, WalksThroughALinkGoWithTheirTarget)
{
    // l names d; the walk "l" is cached under its own text, which no prefix of d covers.
    Make("d", FsEntry::Dir);
    Make("d/x", FsEntry::File);
    Make("other", FsEntry::Dir);
    Make("l", FsEntry::Link, std::string("d"));
    FsEntry entry;
    ASSERT_TRUE(pm->TryGetInfo("l/x", 0, &entry));

    // The target moves away: the link dangles, and no cached walk may still reach the old directory.
    const FsEntry d = pm->GetEntry("d", 0);
    pm->MoveEntry(d, "d", "other/d", false);
    FileSystemManagerBase::MoveEntryParams params;
    params.srcParent = LinkId(FsConstants::GetRootId());
    params.dstParent = pm->GetEntry("other", 0).linkId;
    params.moved = {d.linkId, d.id, d.type};
    params.srcPath = "d";
    params.dstPath = "other/d";
    volume.ns.M().MoveEntry(params);
    EXPECT_FALSE(pm->TryGetInfo("l/x", 0, &entry));

    // A directory replaced at a destination takes the walks through it along.
    Make("d", FsEntry::Dir);
    Make("d/y", FsEntry::File);
    ASSERT_TRUE(pm->TryGetInfo("l/y", 0, &entry));
    pm->DeleteEntry(pm->GetEntry("d/y", 0), "d/y");
    volume.ns.M().DeleteEntry(entry.linkId, entry.id, entry.type);
    const FsEntry empty = pm->GetEntry("d", 0);
    pm->DeleteEntry(empty, "d");
    volume.ns.M().DeleteEntry(empty.linkId, empty.id, empty.type);
    Make("d", FsEntry::Dir);
    Make("d/z", FsEntry::File);
    EXPECT_TRUE(pm->TryGetInfo("l/z", 0, &entry)) << "the new d is reached, not the deleted one";
}

TEST_P(PathManagerTest, ListingsAndIds)
{
    const EntryKey d = Make("d", FsEntry::Dir);
    const EntryKey x = Make("d/x", FsEntry::Dir);
    const EntryKey y = Make("d/x/y", FsEntry::File);
    const EntryKey z = Make("d/z", FsEntry::File);
    std::vector<std::string> order;
    std::vector<FsEntry> seen;
    pm->VisitChildren("D", true,
                      [&](FsEntry* child)
                      {
                          order.push_back(child->name);
                          seen.push_back(*child);
                      });
    ASSERT_EQ(order.size(), 3u);
    // Siblings come in the store's order; a child is followed by its subtree.
    const auto xAt = std::find(order.begin(), order.end(), "x") - order.begin();
    EXPECT_EQ(order[xAt + 1], "y");
    for (const FsEntry& child : seen)
    {
        const EntryKey& key = child.name == "x" ? x : child.name == "y" ? y : z;
        EXPECT_EQ(child.linkId, key.linkId) << child.name;
        EXPECT_EQ(child.id, key.fileId) << child.name;
        EXPECT_FALSE(child.isRoot);
    }

    EXPECT_EQ(pm->GetEntryFullPath(y.linkId.ToFileId()), boost::filesystem::path("d/x/y"));
    EXPECT_EQ(pm->GetEntryFullPath(FsConstants::GetRootId()), boost::filesystem::path());
    EXPECT_EQ(pm->GetParentId(y.linkId.ToFileId()), x.linkId.ToFileId());
    EXPECT_EQ(pm->GetParentId(FsConstants::GetRootId()), FileId());
    const FileId unknown(Version(NodeId(9), 12345));
    EXPECT_EQ(pm->GetParentId(unknown), FileId());
    EXPECT_EQ(ThrownMessage([&] { pm->GetEntryFullPath(unknown); }), "Invalid key.");
    EXPECT_EQ(ThrownMessage([&] { pm->GetActualParentId(unknown); }), "Invalid key.");

    EXPECT_TRUE(pm->IsInSubtree(d.linkId.ToFileId(), y.linkId.ToFileId()));
    EXPECT_TRUE(pm->IsInSubtree(FsConstants::GetRootId(), y.linkId.ToFileId()));
    EXPECT_FALSE(pm->IsInSubtree(y.linkId.ToFileId(), y.linkId.ToFileId()));
    EXPECT_FALSE(pm->IsInSubtree(x.linkId.ToFileId(), z.linkId.ToFileId()));
    EXPECT_FALSE(pm->IsInSubtree(d.linkId.ToFileId(), FsConstants::GetRootId()));
    EXPECT_TRUE(pm->IsDirEmpty(pm->GetEntry("d/x", 0)) == false);
}

TEST_P(PathManagerTest, DisabledCacheWalksEveryTime)
{
    auto uncached = volume.MakeManager(true);
    Make("a", FsEntry::Dir);
    Make("a/b", FsEntry::Dir);
    Make("a/b/c", FsEntry::File);
    for (int i = 0; i < 3; ++i)
        uncached->GetEntry("a/b/c", 0);
    EXPECT_EQ(uncached->GetResolverPerformance().cacheHits, 0u);
    EXPECT_EQ(uncached->GetResolverPerformance().cacheInserts, 3u);
}

TEST_P(PathManagerTest, ResetsClearTheCacheAndTellWhetherTheViewChanged)
{
    Make("a", FsEntry::Dir);
    Make("a/f", FsEntry::File);
    pm->GetEntry("a/f", 0);
    const ResolverPerformance before = Perf();
    EXPECT_FALSE(pm->ResetCurrentShares()) << "real root to real root";
    EXPECT_EQ(Perf().cacheResets, before.cacheResets + 1);
    pm->GetEntry("a/f", 0);
    EXPECT_EQ(Perf().cacheHits, before.cacheHits) << "the cache was cleared";
    EXPECT_TRUE(pm->GetVisibleShares().empty()) << "no virtual tree for a real root";
    pm->InvalidateAllPaths();
    EXPECT_EQ(Perf().cacheResets, before.cacheResets + 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, PathManagerTest, ::testing::Values(VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });
