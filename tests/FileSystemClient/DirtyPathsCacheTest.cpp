// The dirty paths cache over the real path manager and namespace manager, on the real actor runtime, with
// a data cache double whose dirty set the test sets and which can hold its answer on an event: the
// answers for dirty files and the directories above them in any letter case, every link of a hard-linked
// file, lazy rebuilds and what invalidates them, refreshes after evictions, events that arrive while a
// rebuild waits for the data cache, and a differential run against a brute-force answer.

#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <random>

#include "Actors/NotificationEvent.h"
#include "Common/Encoding/Utf8.h"
#include "Common/Path/FsUtils.h"
#include "FileSystem/Client/DirtyPathsCache.h"
#include "PathTestSupport.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/TestSeed.h"

using namespace PathTest;

namespace
{
// The data cache's side: its dirty set, how often it was asked, and an optional hold of the answer.
struct DataCacheDouble
{
    DirtyPathsCache::DirtyObjects dirty;
    int asked = 0;
    bool hold = false;
    std::shared_ptr<NotificationEvent> gate;

    DirtyPathsCache::DirtyObjects Answer()
    {
        ++asked;
        DirtyPathsCache::DirtyObjects answer = dirty;
        if (hold)
        {
            hold = false;
            gate = std::make_shared<NotificationEvent>();
            auto held = gate;
            held->Await();
        }
        return answer;
    }
};

class DirtyPathsCacheTest : public ::testing::TestWithParam<VolmarkVersion>
{
protected:
    DirtyPathsCacheTest() : volume(GetParam()), pm(volume.MakeManager(false))
    {
        RunOn(actor,
              [&](ScriptActor& self)
              {
                  cache = std::make_unique<DirtyPathsCache>(&self, pm.get(), volume.ns.manager.get(),
                                                            [this] { return dataCache.Answer(); });
              });
    }
    ~DirtyPathsCacheTest() override
    {
        RunOn(actor, [&](ScriptActor&) { cache.reset(); });
    }

    EntryKey Make(const std::string& path, FsEntry::Type type) { return volume.Make({pm.get()}, path, type); }
    void On(std::function<void(DirtyPathsCache&)> call)
    {
        RunOn(actor, [&](ScriptActor&) { call(*cache); });
    }
    bool Dirty(const std::string& path)
    {
        bool answer = false;
        On([&](DirtyPathsCache& c) { answer = c.IsPathDirty(path); });
        return answer;
    }
    void Flush()
    {
        RunOn(actor, [](ScriptActor&) {});
    }
    // Renames an entry as the actor does (the check, then the namespace write).
    void Rename(const std::string& from, const std::string& to)
    {
        const FsEntry entry = pm->GetEntry(from, 0);
        pm->MoveEntry(entry, from, to, false);
        FileSystemManagerBase::MoveEntryParams params;
        params.srcParent = LinkId(pm->GetParentId(entry.linkId.ToFileId()));
        params.dstParent = pm->GetEntry(boost::filesystem::path(to).parent_path(), 0).linkId;
        params.moved = {entry.linkId, entry.id, entry.type};
        params.srcPath = from;
        params.dstPath = to;
        volume.ns.M().MoveEntry(params);
    }

    Volume volume;
    std::unique_ptr<PathManager> pm;
    DataCacheDouble dataCache;
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Owner", [] { return new ScriptActor(); });
    std::unique_ptr<DirtyPathsCache> cache;
};
} // namespace

TEST_P(DirtyPathsCacheTest, AnswersForFilesAndTheDirectoriesAboveThemInAnyCase)
{
    Make("a", FsEntry::Dir);
    Make("a/b", FsEntry::Dir);
    const EntryKey c = Make("a/b/c.txt", FsEntry::File);
    Make("A2", FsEntry::Dir);
    Make("A2/B", FsEntry::Dir);
    const EntryKey upper = Make("A2/B/c.txt", FsEntry::File);
    Make("clean", FsEntry::File);
    dataCache.dirty = {c.fileId, upper.fileId};
    struct Case
    {
        const char* path;
        bool dirty;
    } cases[] = {
        {"", true},       {"a", true},         {"a/b", true},        {"a/b/c.txt", true},
        {"A/B", true},    {"A/B/C.TXT", true}, {"a/b/c", false},     {"a/bb", false},
        {"clean", false}, {"a2/b", true},      {"a2/B/c.txt", true}, {"A2/b/x", false},
    };
    for (const Case& one : cases)
        EXPECT_EQ(Dirty(one.path), one.dirty) << one.path;
    EXPECT_EQ(dataCache.asked, 1) << "only the first query asks the data cache";

    // Clean events; one for a file that is not dirty changes nothing.
    On([&](DirtyPathsCache& cache_) { cache_.OnFileBecameClean(pm->GetEntry("clean", 0).id); });
    EXPECT_TRUE(Dirty("a"));
    On([&](DirtyPathsCache& cache_) { cache_.OnFileBecameClean(c.fileId); });
    EXPECT_FALSE(Dirty("a"));
    EXPECT_TRUE(Dirty("a2"));
    On([&](DirtyPathsCache& cache_) { cache_.OnFileBecameDirty(c.fileId); });
    EXPECT_TRUE(Dirty("A/b"));
    EXPECT_EQ(dataCache.asked, 1);
}

TEST_P(DirtyPathsCacheTest, EveryLinkOfAHardLinkedFileIsDirty)
{
    if (GetParam() < VolmarkV11)
        GTEST_SKIP() << "hard links come with V11";
    Make("x", FsEntry::Dir);
    Make("y", FsEntry::Dir);
    const EntryKey file = Make("x/f", FsEntry::File);
    LinkId parent;
    pm->CreateEntry("y/g", false, &parent);
    volume.ns.M().CreateHardLink({file.linkId, file.fileId, parent, "g"});
    dataCache.dirty = {file.fileId};
    EXPECT_TRUE(Dirty("x"));
    EXPECT_TRUE(Dirty("Y/G"));
}

TEST_P(DirtyPathsCacheTest, WhatForcesARebuild)
{
    Make("d", FsEntry::Dir);
    Make("e", FsEntry::Dir);
    const EntryKey f = Make("d/f", FsEntry::File);
    const EntryKey other = Make("e/clean", FsEntry::File);
    // A dirty event before the first query adds nothing; the data cache's set holds the file.
    On([&](DirtyPathsCache& cache_) { cache_.OnFileBecameDirty(f.fileId); });
    dataCache.dirty = {f.fileId};
    EXPECT_TRUE(Dirty("d"));
    EXPECT_EQ(dataCache.asked, 1);

    auto notify = [&](std::unique_ptr<FsNotification> n)
    { On([&](DirtyPathsCache& cache_) { cache_.OnPathNotification(n.get()); }); };
    // A path notification of a clean file keeps the maps; one of any directory drops them.
    notify(std::make_unique<PathChangedNotification>(other.linkId, FsEntry::File));
    EXPECT_TRUE(Dirty("d"));
    EXPECT_EQ(dataCache.asked, 1);
    auto deleted = std::make_unique<PathDelNotification>();
    deleted->link = pm->GetEntry("e", 0).linkId;
    deleted->entryType = FsEntry::Dir;
    notify(std::move(deleted));
    EXPECT_TRUE(Dirty("d"));
    EXPECT_EQ(dataCache.asked, 2);
    notify(std::make_unique<PathChangedNotification>(f.linkId, FsEntry::File));
    EXPECT_TRUE(Dirty("d"));
    EXPECT_EQ(dataCache.asked, 3) << "a notification of a dirty file";

    // A move of a directory covering a dirty file: the next query finds the file under its new path.
    Rename("d", "moved");
    On([&](DirtyPathsCache& cache_) { cache_.OnPathMoved("/d/"); });
    EXPECT_FALSE(Dirty("d"));
    EXPECT_TRUE(Dirty("Moved/F"));
    EXPECT_EQ(dataCache.asked, 4);

    // A move the cache is not told of, then the eviction refresh.
    Rename("moved/f", "e/f2");
    EXPECT_TRUE(Dirty("moved")) << "stale until refreshed";
    On([&](DirtyPathsCache& cache_) { cache_.RefreshFullPath(f.fileId); });
    EXPECT_FALSE(Dirty("moved"));
    EXPECT_TRUE(Dirty("e/F2"));

    // A dirty file deleted before the rebuild is not listed.
    const FsEntry gone = pm->GetEntry("e/f2", 0);
    pm->DeleteEntry(gone, "e/f2");
    volume.ns.M().DeleteEntry(gone.linkId, gone.id, gone.type);
    notify(std::make_unique<PathChangedNotification>(LinkId(), FsEntry::None));
    EXPECT_FALSE(Dirty("e"));
}

// A clean event, an invalidation or a dirty event that arrives while a rebuild waits for the data cache is
// not lost: the rebuild leaves the cache to the next query, which asks again.
TEST_P(DirtyPathsCacheTest, EventsDuringARebuildAreNotLost)
{
    Make("d", FsEntry::Dir);
    const EntryKey f = Make("d/f", FsEntry::File);
    const EntryKey g = Make("d/g", FsEntry::File);
    struct Case
    {
        const char* name;
        std::function<void(DirtyPathsCache&)> during;
        std::function<void()> dataCacheAfter;
        const char* path;
        bool dirty;
    };
    std::vector<Case> cases = {
        {"clean event", [&](DirtyPathsCache& c) { c.OnFileBecameClean(f.fileId); }, [&] { dataCache.dirty = {}; },
         "d/f", false},
        {"dirty event", [&](DirtyPathsCache& c) { c.OnFileBecameDirty(g.fileId); },
         [&] {
             dataCache.dirty = {f.fileId, g.fileId};
         },
         "d/g", true},
        {"invalidation",
         [&](DirtyPathsCache& c)
         {
             PathChangedNotification n(pm->GetEntry("d", 0).linkId, FsEntry::Dir);
             c.OnPathNotification(&n);
         },
         [&] { dataCache.dirty = {}; }, "d", false},
    };
    for (const Case& one : cases)
    {
        SCOPED_TRACE(one.name);
        // Start from a fresh rebuild.
        PathChangedNotification reset(LinkId(), FsEntry::None);
        On([&](DirtyPathsCache& c) { c.OnPathNotification(&reset); });
        dataCache.dirty = {f.fileId};
        dataCache.hold = true;
        auto query = StartOn(actor, [&](ScriptActor&) { cache->IsPathDirty("d"); });
        Flush();
        ASSERT_TRUE(dataCache.gate) << "the rebuild waits for the data cache";
        On(one.during);
        one.dataCacheAfter();
        RunOn(actor, [&](ScriptActor&) { dataCache.gate->Signal(); });
        query.get();
        dataCache.gate.reset();
        const int asked = dataCache.asked;
        EXPECT_EQ(Dirty(one.path), one.dirty);
        EXPECT_EQ(dataCache.asked, asked + 1) << "the next query rebuilt";
    }
}

// Random mixed-case trees with hard links and random dirty sets, against "some full path of a dirty file
// starts with the query, element by element without regard to case".
TEST_P(DirtyPathsCacheTest, AgreesWithBruteForce)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << " (VELOR_SEED=" << seed << " repeats it)" << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    const char* names[] = {"a", "A", "b", "Bb", "c.txt", "C.TXT", "ab"};
    std::vector<std::string> dirs{""};
    std::vector<std::pair<std::string, FileId>> files;
    for (int i = 0; i < 120; ++i)
    {
        const std::string parent = dirs[pick(dirs.size())];
        const std::string path = (parent.empty() ? "" : parent + "/") + names[pick(std::size(names))];
        FsEntry existing;
        if (pm->TryGetInfo(path, 0, &existing))
            continue;
        if (pick(3) == 0)
        {
            Make(path, FsEntry::Dir);
            dirs.push_back(path);
        }
        else if (GetParam() >= VolmarkV11 && !files.empty() && pick(4) == 0)
        {
            const auto& [target, id] = files[pick(files.size())];
            const FsEntry link = pm->GetEntry(target, 0);
            LinkId dirLink;
            pm->CreateEntry(path, false, &dirLink);
            volume.ns.M().CreateHardLink({link.linkId, id, dirLink, boost::filesystem::path(path).filename().string()});
            files.emplace_back(path, id);
        }
        else
        {
            files.emplace_back(path, Make(path, FsEntry::File).fileId);
        }
    }
    for (int round = 0; round < 20; ++round)
    {
        dataCache.dirty.clear();
        for (const auto& [path, id] : files)
            if (pick(5) == 0)
                dataCache.dirty.insert(id);
        PathChangedNotification reset(LinkId(), FsEntry::None);
        On([&](DirtyPathsCache& c) { c.OnPathNotification(&reset); });
        for (int q = 0; q < 40; ++q)
        {
            std::string query = pick(2) ? dirs[pick(dirs.size())] : files[pick(files.size())].first;
            for (char& ch : query)
                if (pick(2))
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            bool expected = false;
            for (const auto& [path, id] : files)
                expected = expected || (dataCache.dirty.count(id) && FsUtils::PathStartsWith(query, path));
            ASSERT_EQ(Dirty(query), expected) << query;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DirtyPathsCacheTest, ::testing::Values(VolmarkV10, VolmarkV11),
                         [](const auto& info) { return "V" + std::to_string(info.param); });
