// The file system actor's helper callables, each alone: the cleanup that runs after a body whether or not
// it failed, the key filters it registers with its metadata store, the listing collectors and the orders it
// sorts names and lock audit entries in, the walk callables, the path index of each format, the file origin cache
// (against a model; the seed is printed, VELOR_SEED repeats a run) and the per-node lock of hard-linked formats.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Actors/NotificationEvent.h"
#include "Common/Exception/CommonExceptions.h"
#include "FileSystem/Client/FileSystemActor.h"
#include "FileSystem/Client/FileSystemExceptions.h"
#include "FileSystem/Client/Helpers/AwaitingCleanup.h"
#include "FileSystem/Client/Helpers/DirEntryListing.h"
#include "FileSystem/Client/Helpers/FileOriginCache.h"
#include "FileSystem/Client/Helpers/KeyFilters.h"
#include "FileSystem/Client/Helpers/TreeWalk.h"
#include "FileSystem/Client/INodeRef.h"
#include "FileSystem/Client/LockingExtensionsManager.h"
#include "Metadata/KvHelpers/NodeKvHelper.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

using namespace FileSystemHelpers;

namespace
{
constexpr auto A = Tuple::Adaptive;

FileId Id(uint64_t n)
{
    return FileId(Version(NodeId(7), n));
}

FsEntry Entry(const std::string& name, FsEntry::Type type, uint64_t id = 1)
{
    FsEntry entry;
    entry.name = name;
    entry.type = type;
    entry.id = Id(id);
    return entry;
}

std::vector<std::string> Names(const std::vector<FsEntry>& entries)
{
    std::vector<std::string> names;
    for (const FsEntry& entry : entries)
        names.push_back(entry.name);
    return names;
}

// ---- cleanup ---------------------------------------------------------------------------------------------

TEST(AwaitingCleanupTest, TheCleanupRunsOnceOutsideAnyHandlerAndFailsNothing)
{
    struct Row
    {
        bool onFailureOnly; // ExecuteWithCleanupOnFailure, else ExecuteWithAwaitingCleanup
        bool bodyThrows;
        bool cleanupThrows;
        std::string expected; // the result, or the message of what is thrown
    };
    const std::vector<Row> rows = {
        {false, false, false, "42"},
        {false, false, true, "42"},
        {false, true, false, "the body failed"},
        {false, true, true, "the body failed"},
        {true, false, false, "42"},
        {true, false, true, "42"},
        {true, true, false, "the body failed"},
        {true, true, true, "the body failed"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.onFailureOnly ? "on failure" : "always") + ", body throws " +
                     (row.bodyThrows ? "yes" : "no") + ", cleanup throws " + (row.cleanupThrows ? "yes" : "no"));
        LogCapture capture("CleanupTest");
        int cleanups = 0;
        bool insideHandler = false;
        const auto body = [&]
        {
            if (row.bodyThrows)
                VELOR_THROW(InvalidPathException("the body failed"));
            return 42;
        };
        const auto cleanup = [&]
        {
            ++cleanups;
            // Inside a catch block the handled exception is current: the cleanup may await, so it must not be.
            insideHandler = std::current_exception() != nullptr;
            if (row.cleanupThrows)
                VELOR_THROW(InternalErrorException("the cleanup failed"));
        };
        std::string outcome;
        try
        {
            outcome =
                std::to_string(row.onFailureOnly ? ExecuteWithCleanupOnFailure(body, cleanup, capture.GetLogger())
                                                 : ExecuteWithAwaitingCleanup(body, cleanup, capture.GetLogger()));
        }
        catch (const InvalidPathException& e)
        {
            outcome = GetExceptionInnerWhat(e);
        }
        EXPECT_EQ(outcome, row.expected);
        // A cleanup that undoes a half-done body has nothing to undo after a whole one.
        const bool ran = !row.onFailureOnly || row.bodyThrows;
        EXPECT_EQ(cleanups, ran ? 1 : 0);
        EXPECT_FALSE(insideHandler);
        EXPECT_EQ(capture.Count("Cleanup failed", LogLevel::Error), ran && row.cleanupThrows ? 1u : 0u)
            << capture.All();
        if (ran && row.cleanupThrows)
            EXPECT_TRUE(capture.Contains("the cleanup failed")) << capture.All();
    }
}

TEST(AwaitingCleanupTest, AVoidBodyKeepsItsExceptionToo)
{
    LogCapture capture("CleanupTest");
    int cleanups = 0;
    const auto fails = [] { VELOR_THROW(NotDirException("gone")); };
    EXPECT_THROW(ExecuteWithAwaitingCleanup(
                     fails, [&] { ++cleanups; }, capture.GetLogger()),
                 NotDirException);
    ExecuteWithAwaitingCleanup([] {}, [&] { ++cleanups; }, capture.GetLogger());
    EXPECT_EQ(cleanups, 2);
    EXPECT_THROW(ExecuteWithCleanupOnFailure(
                     fails, [&] { ++cleanups; }, capture.GetLogger()),
                 NotDirException);
    ExecuteWithCleanupOnFailure([] {}, [&] { ++cleanups; }, capture.GetLogger());
    EXPECT_EQ(cleanups, 3);
}

// ---- key filters -----------------------------------------------------------------------------------------

TEST(KeyFiltersTest, EvictionAndConflictFiltersPerKindShapeAndFormat)
{
    const FileId file = Id(100);
    auto u8Key = [&](uint8_t kind) { return Tuple::Make<A>(uint8_t(2), file, kind); };
    auto u32Key = [&](uint32_t kind) { return Tuple::Make<A>(uint8_t(2), file, kind); };
    const Tuple other = u8Key(30);
    struct Row
    {
        std::string what;
        TupleRange range;
        bool evictV11, evictV10, conflict; // conflict: the filter over the range's begin key
    };
    std::vector<Row> rows;
    for (int kind = 9; kind <= 41; ++kind)
    {
        const bool meta11 = kind >= 10 && kind <= 25;
        const bool meta10 = kind >= 10 && kind <= 20;
        const bool fwd = kind == 40;
        const auto k = static_cast<uint8_t>(kind);
        rows.push_back(
            {"u8 begin " + std::to_string(kind), TupleRange(u8Key(k), other), meta11 || fwd, meta10 || fwd, fwd});
        // The end key counts for the meta test only.
        rows.push_back({"u8 end " + std::to_string(kind), TupleRange(other, u8Key(k)), meta11, meta10, false});
        rows.push_back({"u32 begin " + std::to_string(kind), TupleRange(u32Key(kind), other), false, false, false});
    }
    rows.push_back({"empty keys", TupleRange(Tuple(), Tuple()), false, false, false});
    rows.push_back({"two elements", TupleRange(Tuple::Make<A>(uint8_t(2), file), Tuple()), false, false, false});
    rows.push_back(
        {"one element", TupleRange(Tuple::Make<A>(uint8_t(2)), Tuple::Make<A>(uint8_t(2))), false, false, false});
    rows.push_back({"forward entry of space 3", TupleRange(Tuple::Make<A>(uint8_t(3), file, uint8_t(40)), other), false,
                    false, false});

    const std::shared_ptr<const NodeKvHelper> v11(NodeKvHelper::CreateHelper(VolmarkV11));
    const std::shared_ptr<const NodeKvHelper> v10(NodeKvHelper::CreateHelper(VolmarkV10));
    const EvictionFilter evict11 = MakeEvictionFilter(v11);
    const EvictionFilter evict10 = MakeEvictionFilter(v10);
    const ConflictFilter conflict11 = MakeConflictResolutionFilter(v11);
    const ConflictFilter conflict10 = MakeConflictResolutionFilter(v10);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(evict11(row.range), row.evictV11);
        EXPECT_EQ(evict10(row.range), row.evictV10);
        EXPECT_EQ(conflict11(row.range.Begin()), row.conflict);
        EXPECT_EQ(conflict10(row.range.Begin()), row.conflict);
    }
}

TEST(KeyFiltersTest, AFilterOutlivesTheCodecsOtherOwners)
{
    EvictionFilter filter;
    {
        std::shared_ptr<const NodeKvHelper> codec(NodeKvHelper::CreateHelper(VolmarkV11));
        filter = MakeEvictionFilter(codec);
    }
    EXPECT_TRUE(filter(TupleRange(Tuple::Make<A>(uint8_t(2), Id(1), uint8_t(25)), Tuple())));
}

TEST(PathIndexTest, TheIndexKeepsBackwardRecordsOfForwardOnesPerFormat)
{
    for (VolmarkVersion version : {VolmarkV7, VolmarkV10, VolmarkV11})
    {
        SCOPED_TRACE("V" + std::to_string(version));
        MetaStoreIndexBuilder index;
        {
            // The builder's copies keep the codec: the one returned is gone before they are used.
            const MetaStoreIndexBuilder made = FileSystemActor::GetPathIndexFunc(version);
            index = made;
        }
        const std::shared_ptr<const NodeKvHelper> kv(NodeKvHelper::CreateHelper(version));
        const auto& fwd = dynamic_cast<const NodeKvHelper::FwdBaseV6Plus&>(kv->Fwd());
        const std::string hmac(20, 'h');
        const LinkId parent(Version(NodeId(7), 1));
        const LinkId child(Version(NodeId(7), 2));
        const Tuple key = NodeKvHelper::FwdBase::MakeKey(parent, MemRange(hmac.data(), hmac.size()));
        const Tuple value = fwd.MakeValue(MemRange("n", 1), child, child.ToFileId(), FsEntry::File, MemRange("k", 1),
                                          std::nullopt, MemRange("p", 1), MemRange(), false);
        const KeyValue backward = index.maker(ConstKeyValue{key, value});
        EXPECT_TRUE(index.filter(backward.key));
        EXPECT_EQ(NodeKvHelper::BwdBase::ParseChildLinkId(backward.key), child);
        EXPECT_EQ(NodeKvHelper::BwdBase::ParseParentLinkId(backward.key), parent);

        struct Row
        {
            std::string what;
            Tuple key;
        };
        const std::vector<Row> others = {
            {"forward key", key},
            {"attribute key", Tuple::Make<A>(uint8_t(2), Id(3), uint8_t(10))},
            {"outside the node space", Tuple::Make<A>(uint8_t(3), Id(3), uint8_t(30))},
            {"empty", Tuple()},
        };
        for (const Row& row : others)
        {
            EXPECT_FALSE(index.filter(row.key)) << row.what;
            if (row.what == "forward key")
                continue;
            const KeyValue none = index.maker(ConstKeyValue{row.key, value});
            EXPECT_TRUE(none.key.IsEmpty()) << row.what;
            EXPECT_TRUE(none.value.IsEmpty()) << row.what;
        }
    }
}

// ---- listings and orders ---------------------------------------------------------------------------------

TEST(DirEntryOrderTest, NamesSortAsByteStrings)
{
    struct Row
    {
        std::vector<std::string> names, sorted;
    };
    const std::vector<Row> rows = {
        {{"b", "a.txt", "B", "aa", "a"}, {"B", "a", "a.txt", "aa", "b"}},
        {{"\xc3\xa9", "z", "Z", "0"}, {"0", "Z", "z", "\xc3\xa9"}}, // a byte of 0x80 or more after ASCII
        {{"ab", "a", ""}, {"", "a", "ab"}},                         // a prefix first
        {{"a-b", "a b", "a_b", "a.b"}, {"a b", "a-b", "a.b", "a_b"}},
    };
    for (const Row& row : rows)
    {
        std::vector<FsEntry> entries;
        for (const std::string& name : row.names)
            entries.push_back(Entry(name, FsEntry::File));
        SortDirEntries(&entries);
        EXPECT_EQ(Names(entries), row.sorted);
    }
}

TEST(DirEntryOrderTest, RandomNamesMatchAByteWiseReference)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    const std::string alphabet = std::string("aAbB.-_ 0\x7f\x80\xc3\xa9\xff", 14);
    std::vector<FsEntry> entries;
    std::vector<std::string> reference;
    for (int i = 0; i < 500; ++i)
    {
        std::string name;
        for (size_t n = random() % 6; n > 0; --n)
            name += alphabet[random() % alphabet.size()];
        entries.push_back(Entry(name, FsEntry::File, i + 1));
        reference.push_back(name);
    }
    SortDirEntries(&entries);
    std::sort(reference.begin(), reference.end(),
              [](const std::string& a, const std::string& b)
              {
                  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
                  return c != 0 ? c < 0 : a.size() < b.size();
              });
    EXPECT_EQ(Names(entries), reference);
}

TEST(DirEntryOrderTest, LockAuditEntriesComeWithoutPathFirstThenElementByElement)
{
    auto entry = [](std::optional<std::string> path)
    {
        FileLockAuditEntry e;
        if (path)
            e.path = boost::filesystem::path(*path);
        return e;
    };
    const std::vector<std::optional<std::string>> shuffled = {
        "/a-b", "/a/b", std::nullopt, "/B", "/a", "/a/b/c", "/ab", std::nullopt, "/a b",
    };
    // Element-wise reference: split at '/', compare the lists of elements, each as bytes.
    auto elements = [](const std::string& p)
    {
        std::vector<std::string> parts;
        std::string part;
        for (char c : p)
        {
            if (c == '/')
            {
                if (!part.empty())
                    parts.push_back(part);
                part.clear();
            }
            else
                part += c;
        }
        if (!part.empty())
            parts.push_back(part);
        return parts;
    };
    std::vector<FileLockAuditEntry> entries;
    for (const auto& p : shuffled)
        entries.push_back(entry(p));
    SortLockingAuditEntries(&entries);
    std::vector<std::string> got;
    for (const auto& e : entries)
        got.push_back(e.path ? e.path->string() : "<none>");
    EXPECT_EQ(got, (std::vector<std::string>{"<none>", "<none>", "/B", "/a", "/a/b", "/a/b/c", "/a b", "/a-b", "/ab"}));
    for (size_t i = 1; i < entries.size(); ++i)
        if (entries[i - 1].path && entries[i].path)
            EXPECT_FALSE(elements(entries[i].path->string()) < elements(entries[i - 1].path->string())) << got[i];
    EXPECT_TRUE(PathElementsLess("/a/b", "/a-b"));
    EXPECT_FALSE(PathElementsLess("/a-b", "/a/b"));
    EXPECT_FALSE(PathElementsLess("/a", "/a"));
}

TEST(DirEntryListingTest, TheCollectorsKeepWhatFillsAndLeaveOutWhatWentMeanwhile)
{
    const std::vector<FsEntry> children = {
        Entry("kept", FsEntry::File, 1), Entry("unfilled", FsEntry::File, 2), Entry("gone", FsEntry::Dir, 3),
        Entry("link", FsEntry::Link, 4), Entry("dir", FsEntry::Dir, 5),
    };
    std::vector<FsEntry> listed;
    const ChildVisitor collect = MakeEntryCollector(
        &listed,
        [](FsEntry* child)
        {
            if (child->name == "gone")
                VELOR_THROW(InvalidKeyException("gone"));
            return child->name != "unfilled";
        },
        [](FsEntry* child) { child->name += "+os"; });
    std::vector<std::string> names;
    const ChildVisitor name = MakeNameCollector(&names);
    std::vector<FsEntry> files;
    const ChildVisitor prefetch = MakePrefetchVisitor(&files);
    std::vector<FileId> ids;
    const auto select = MakeFileIdSelector(&ids);
    for (FsEntry child : children)
    {
        FsEntry copy = child;
        name(&copy);
        prefetch(&copy);
        select(&copy);
        collect(&copy);
    }
    EXPECT_EQ(Names(listed), (std::vector<std::string>{"kept+os", "link+os", "dir+os"}));
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "unfilled", "gone", "link", "dir"}));
    EXPECT_EQ(Names(files), (std::vector<std::string>{"kept", "unfilled"}));
    EXPECT_EQ(ids, (std::vector<FileId>{Id(1), Id(2)}));

    // Any failure other than a vanished key leaves the visit.
    const ChildVisitor failing = MakeEntryCollector(
        &listed, [](FsEntry*) -> bool { VELOR_THROW(InternalErrorException("broken")); }, [](FsEntry*) {});
    FsEntry child = children[0];
    EXPECT_THROW(failing(&child), InternalErrorException);
}

TEST(DirEntryListingTest, PrefetchTakesTheFirstFilesInNameOrder)
{
    const std::vector<FsEntry> files = {
        Entry("e", FsEntry::File, 5), Entry("B", FsEntry::File, 2), Entry("c", FsEntry::File, 3),
        Entry("a", FsEntry::File, 1), Entry("d", FsEntry::File, 4),
    };
    struct Row
    {
        unsigned int max;
        std::vector<FileId> ids;
    };
    const std::vector<Row> rows = {
        {3, {Id(2), Id(1), Id(3)}},
        {0, {Id(2), Id(1), Id(3), Id(4), Id(5)}},
        {9, {Id(2), Id(1), Id(3), Id(4), Id(5)}},
        {1, {Id(2)}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FirstFileIds(files, row.max), row.ids) << row.max;
    EXPECT_TRUE(FirstFileIds({}, 3).empty());
}

TEST(DirEntryListingTest, SiblingsAreTheOtherLockableEntriesOfAnyKind)
{
    LockingExtensionsManager extensions;
    extensions.SetLockingExtensions("indd", FileLocking::Hint::Normal);
    const FileId self = Id(1);
    std::vector<FileId> siblings;
    const ChildVisitor visit = MakeSiblingsVisitor(&self, &extensions, &siblings);
    const std::vector<FsEntry> children = {
        Entry("self.indd", FsEntry::File, 1),  Entry("other.indd", FsEntry::File, 2),
        Entry("notes.txt", FsEntry::File, 3),  Entry("folder.indd", FsEntry::Dir, 4),
        Entry("UPPER.INDD", FsEntry::File, 5),
    };
    for (FsEntry child : children)
        visit(&child);
    EXPECT_EQ(siblings, (std::vector<FileId>{Id(2), Id(4), Id(5)}));
}

TEST(TreeWalkTest, TheStatisticsCountThreeKindsAndRefuseAnyOther)
{
    FsStats stats;
    const auto count = MakeStatisticsCounter(&stats);
    for (FsEntry::Type type : {FsEntry::File, FsEntry::File, FsEntry::Dir, FsEntry::Link, FsEntry::File})
    {
        FsEntry entry = Entry("x", type);
        count(&entry);
    }
    EXPECT_EQ(stats.totalFileCount, 3u);
    EXPECT_EQ(stats.totalDirCount, 1u);
    EXPECT_EQ(stats.totalSymlinkCount, 1u);
    for (FsEntry::Type type : {FsEntry::DataStream, FsEntry::None})
    {
        FsEntry entry = Entry("x", type);
        EXPECT_EQ(ThrownMessage([&] { count(&entry); }), "Invalid FsEntry::Type");
    }
}

// ---- file origin cache -----------------------------------------------------------------------------------

TEST(FileOriginCacheTest, TheCheckAppliesBelowV11ToWritesOnceTheSettingHasAValue)
{
    using Config::OptionalBoolean;
    for (VolmarkVersion version : {VolmarkV7, VolmarkV10, VolmarkV11, VolmarkV12})
        for (DesiredAccess::Type access = 0; access < 8; ++access)
            for (OptionalBoolean setting : {OptionalBoolean::Unset, OptionalBoolean::True, OptionalBoolean::False})
            {
                const bool expected = version <= VolmarkV10 && (access & 2) != 0 && setting != OptionalBoolean::Unset;
                EXPECT_EQ(FileOriginCache::Applies(version, access, setting), expected)
                    << "version " << int(version) << " access " << int(access) << " setting " << int(setting);
            }
}

TEST(FileOriginCacheTest, RandomUseMatchesAMapAndListModel)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    constexpr uint64_t capacity = 4;
    FileOriginCache cache(capacity);
    // The model: the ids from most to least recently stored or found, and what each holds.
    std::list<uint64_t> order;
    std::map<uint64_t, FileOrigin> stored;
    std::map<uint64_t, bool> external; // what the layout record says, fixed per id
    auto touch = [&](uint64_t id, FileOrigin origin)
    {
        order.remove(id);
        order.push_front(id);
        stored[id] = origin;
        if (order.size() > capacity)
        {
            stored.erase(order.back());
            order.pop_back();
        }
    };
    for (int step = 0; step < 2000; ++step)
    {
        const uint64_t id = 1 + random() % 8;
        if (!external.count(id))
            external[id] = random() % 2 == 0;
        switch (random() % 3)
        {
        case 0:
        {
            const FileOrigin origin = random() % 2 ? FileOrigin::Internal : FileOrigin::External;
            cache.Record(Id(id), origin);
            touch(id, origin);
            break;
        }
        case 1:
        {
            int asked = 0;
            const FileOrigin got = cache.Lookup(Id(id),
                                                [&]
                                                {
                                                    ++asked;
                                                    return external[id];
                                                });
            const bool hit = stored.count(id) != 0;
            const FileOrigin expected = hit ? stored[id] : (external[id] ? FileOrigin::External : FileOrigin::Internal);
            ASSERT_EQ(got, expected) << "step " << step;
            ASSERT_EQ(asked, hit ? 0 : 1) << "step " << step;
            touch(id, expected);
            break;
        }
        default:
        {
            // A failing layout read stores nothing and moves nothing.
            const bool hit = stored.count(id) != 0;
            if (hit)
            {
                EXPECT_EQ(cache.Lookup(Id(id), [] { return false; }), stored[id]);
                touch(id, stored[id]);
            }
            else
                EXPECT_THROW(cache.Lookup(Id(id), []() -> bool { VELOR_THROW(InvalidKeyException("no layout")); }),
                             InvalidKeyException);
            break;
        }
        }
        ASSERT_EQ(cache.Size(), stored.size()) << "step " << step;
        for (uint64_t probe = 1; probe <= 8; ++probe)
        {
            const auto peeked = cache.Peek(Id(probe));
            ASSERT_EQ(peeked.has_value(), stored.count(probe) != 0) << "step " << step << " id " << probe;
            if (peeked)
                ASSERT_EQ(*peeked, stored[probe]) << "step " << step << " id " << probe;
        }
    }
}

TEST(FileOriginCacheTest, TheDefaultCacheHoldsAThousandFiles)
{
    FileOriginCache cache;
    for (uint64_t i = 0; i <= FileOriginCache::CAPACITY; ++i)
        cache.Record(Id(i + 1), FileOrigin::Internal);
    EXPECT_EQ(cache.Size(), 1000u);
    EXPECT_FALSE(cache.Peek(Id(1)));
    EXPECT_TRUE(cache.Peek(Id(2)));
}

// ---- the per-node lock -----------------------------------------------------------------------------------

// Scripts on one actor take the lock of one of three nodes and hold it until the test opens their gate;
// against a model of one queue per node, after every step exactly the head of each queue holds its node,
// in arrival order.
TEST(INodeRefTest, RandomHoldersMatchOneQueuePerNode)
{
    const uint64_t seed = TestSeed();
    std::cout << "seed " << seed << std::endl;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Owner", [] { return new ScriptActor(); });
    auto flush = [&] { RunOn(actor, [](ScriptActor&) {}); };

    std::shared_ptr<INodeRefCounter> inodes;
    RunOn(actor, [&](ScriptActor& self) { inodes = std::make_shared<INodeRefCounter>(&self); });
    struct Script
    {
        uint64_t node;
        std::shared_ptr<NotificationEvent> gate;
        std::future<void> done;
    };
    std::vector<Script> scripts;
    std::map<uint64_t, std::list<size_t>> queues; // the model
    std::vector<int> holding;                     // per script: 1 while it holds its node (set by the script)
    holding.reserve(200);
    scripts.reserve(200);
    for (int step = 0; step < 200; ++step)
    {
        std::vector<size_t> holders;
        for (const auto& [node, queue] : queues)
            if (!queue.empty())
                holders.push_back(queue.front());
        if (holders.empty() || random() % 2 == 0)
        {
            const size_t index = scripts.size();
            const uint64_t node = 1 + random() % 3;
            std::shared_ptr<NotificationEvent> gate;
            RunOn(actor, [&](ScriptActor& self) { gate = std::make_shared<NotificationEvent>(&self, false); });
            holding.push_back(0);
            scripts.push_back({node, gate, {}});
            scripts.back().done = StartOn(actor,
                                          [&, index, node, gate](ScriptActor&)
                                          {
                                              auto guard = inodes->AcquireLock(Id(node));
                                              holding[index] = 1;
                                              gate->Await();
                                              holding[index] = 0;
                                          });
            queues[node].push_back(index);
        }
        else
        {
            const size_t index = holders[random() % holders.size()];
            RunOn(actor, [&](ScriptActor&) { scripts[index].gate->Signal(); });
            queues[scripts[index].node].pop_front();
        }
        flush();
        flush();
        RunOn(actor,
              [&](ScriptActor&)
              {
                  for (size_t i = 0; i < scripts.size(); ++i)
                  {
                      const auto& queue = queues[scripts[i].node];
                      const bool head = !queue.empty() && queue.front() == i;
                      ASSERT_EQ(holding[i], head ? 1 : 0) << "step " << step << " script " << i;
                  }
                  size_t busy = 0;
                  for (const auto& [node, queue] : queues)
                      busy += queue.empty() ? 0 : 1;
                  ASSERT_EQ(inodes->LockedCount(), busy) << "step " << step;
              });
    }
    for (auto& [node, queue] : queues)
        while (!queue.empty())
        {
            const size_t index = queue.front();
            RunOn(actor, [&](ScriptActor&) { scripts[index].gate->Signal(); });
            queue.pop_front();
            flush();
        }
    for (Script& script : scripts)
        script.done.get();
    // Nothing is left held, and nothing is kept for the nodes.
    RunOn(actor, [&](ScriptActor&) { EXPECT_EQ(inodes->LockedCount(), 0u); });
    RunOn(actor, [&](ScriptActor&) { inodes.reset(); });
}
} // namespace
