#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <boost/filesystem/operations.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/AllocatorKvHelper.h"
#include "BlockStore/Cache/CacheFactory.h"
#include "BlockStore/Cache/CacheKv.h"
#include "BlockStore/Cache/LRUEvictionKvHelper.h"
#include "BlockStore/Cache/MapperKvHelper.h"
#include "BlockStore/Cache/PageChecksum.h"
#include "BlockStore/Cache/TransactionScope.h"
#include "BlockStore/Common/Block.h"
#include "BlockStore/Common/BlockBufferAllocator.h"
#include "CacheDriver.h"
#include "CacheTestSupport.h"
#include "KeyStore/MemKeyStore/TerminationScope.h"
#include "Metadata/FileMetadataOperation.h"
#include "SmallDisk.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;

namespace
{

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void PatchBytes(const std::string& path, size_t offset, const std::string& bytes)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct Totals
{
    int64_t cached, dirty;
    uint64_t pinned, locked, evictable, initialized;
    bool operator==(const Totals&) const = default;
};

Totals TotalsOf(Cache& cache)
{
    return {cache.GetMapper().GetCachedBytes(),           cache.GetMapper().GetDirtyBytes(),
            cache.GetMapper().GetPinnedPages(),           cache.GetAllocator().GetLockedPageCount(),
            cache.GetAllocator().GetEvictablePageCount(), cache.GetAllocator().GetInitializedPageCount()};
}

class CacheTest : public ::testing::Test
{
protected:
    CacheSettings Settings() const
    {
        CacheSettings settings;
        settings.pageSize = DRIVER_PAGE_SIZE;
        settings.SetSize(32 * DRIVER_PAGE_SIZE);
        settings.id = id;
        return settings;
    }
    // Runs `work` with a cache of `folder` on the actor; the cache is made fresh for each call.
    void With(const std::function<void(Cache&)>& work, const boost::filesystem::path& where = {})
    {
        RunOn(actor,
              [&](ScriptActor&)
              {
                  auto cache =
                      MakePersistentCache({where.empty() ? folder : where, DRIVER_PAGE_SIZE, &observer, nullptr, {}});
                  work(*cache);
                  cache->Close();
              });
    }
    void Drive(Cache& cache, uint64_t seed, int operations)
    {
        CacheDriver driver(cache, seed);
        for (int index = 0; index < operations; ++index)
            driver.Run(driver.Next(index));
    }

    TempDir dir;
    boost::filesystem::path folder = dir.Path() / "cache";
    std::string id;
    NullObserver observer;
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
};

} // namespace

// The main road: a first open makes the file and an id, work is committed, the close saves the state
// records and marks the file closed, and the next open finds the same totals and removes the records.
TEST_F(CacheTest, OpenWorkCloseAndReopenKeepTheTotals)
{
    Totals before{};
    With(
        [&](Cache& cache)
        {
            ASSERT_TRUE(cache.Open(Settings(), {}, false));
            EXPECT_TRUE(cache.Open(Settings(), {}, false)); // a second open changes nothing
            id = cache.GetCacheId();
            EXPECT_EQ(id.size(), 36u);
            Drive(cache, 7, 200);
            CheckCacheInvariants(cache);
            before = TotalsOf(cache);
            EXPECT_FALSE(CacheKv::Exists(&cache.GetKeyStore(), Tuple::Make("MM", uint8_t(1))));
        });
    EXPECT_EQ(ReadBytes((folder / "store").string())[24], 1); // marked closed
    With(
        [&](Cache& cache)
        {
            KeyStore& store = cache.GetKeyStore();
            // Closed: the state records are there.
            EXPECT_TRUE(CacheKv::Exists(&store, Tuple::Make("MM", uint8_t(1))));
            EXPECT_TRUE(CacheKv::Exists(&store, Tuple::Make("ME", uint8_t(0))));
            LogCapture log("DataCache", LogLevel::Warning);
            ASSERT_TRUE(cache.Open(Settings(), {}, false));
            EXPECT_FALSE(log.Contains("recover")) << log.All();
            EXPECT_EQ(TotalsOf(cache), before);
            EXPECT_FALSE(CacheKv::Exists(&store, Tuple::Make("MM", uint8_t(1))));
            EXPECT_FALSE(CacheKv::Exists(&store, Tuple::Make("ME", uint8_t(0))));
            CheckCacheInvariants(cache);
        });
}

// Older formats open as the current one; a newer one is refused and left as it is.
TEST_F(CacheTest, VersionsOneToThreeUpgradeAndFiveIsRefused)
{
    for (uint32_t version : {1u, 2u, 3u, 5u})
    {
        SCOPED_TRACE(version);
        boost::filesystem::remove_all(folder);
        id.clear();
        Totals before{};
        With(
            [&](Cache& cache)
            {
                ASSERT_TRUE(cache.Open(Settings(), {}, false));
                id = cache.GetCacheId();
                Drive(cache, version, 100);
                // Formats before 4 had no pinned pages.
                CacheDriver driver(cache, 0);
                for (uint32_t file = 1; file <= 3; ++file)
                    driver.Run(DriverOp{'U', file, 0, 0, 0});
                before = TotalsOf(cache);
            });
        // Hand-made older (or newer) bookkeeping and file header.
        With(
            [&](Cache& cache)
            {
                TransactionScope scope(cache.GetTransaction());
                AllocatorKvHelper::WriteCacheMetaVersion(&cache.GetKeyStore(), version);
                scope.Commit();
            });
        const std::string path = (folder / "store").string();
        PatchBytes(path, 4, std::string(1, static_cast<char>(version)));
        const std::string file = ReadBytes(path);
        LogCapture log("DataCache", LogLevel::Notice);
        With(
            [&](Cache& cache)
            {
                const bool opened = cache.Open(Settings(), {}, false);
                if (version == 5)
                {
                    EXPECT_FALSE(opened);
                    return;
                }
                ASSERT_TRUE(opened) << log.All();
                EXPECT_EQ(
                    log.Count("Upgrading the data cache from version " + std::to_string(version) + " to version 4 ..."),
                    1u);
                EXPECT_TRUE(log.Contains("Data cache was upgraded to version 4."));
                CacheVersion stored = 0;
                AllocatorKvHelper::InitializeCacheMetaVersion(&cache.GetKeyStore(), &stored);
                EXPECT_EQ(stored, 4u);
                EXPECT_EQ(TotalsOf(cache), before);
                CheckCacheInvariants(cache);
            });
        if (version == 5)
            EXPECT_TRUE(ReadBytes(path) == file);
        else
            EXPECT_EQ(ReadBytes(path)[4], 4);
    }
}

// A cache of another configuration is not taken over: it is reset, and the dirty data it loses is said.
TEST_F(CacheTest, AnotherCacheIdResetsAndReportsTheDroppedDirtyBytes)
{
    With(
        [&](Cache& cache)
        {
            ASSERT_TRUE(cache.Open(Settings(), {}, false));
            Drive(cache, 3, 80);
            ASSERT_GT(cache.GetMapper().GetDirtyBytes(), 0);
        });
    id = "00000000-0000-4000-8000-000000000000";
    LogCapture log("DataCache", LogLevel::Error);
    With(
        [&](Cache& cache)
        {
            ASSERT_TRUE(cache.Open(Settings(), {}, false));
            EXPECT_NE(cache.GetCacheId(), id);
            EXPECT_EQ(cache.GetMapper().GetDirtyBytes(), 0);
            EXPECT_EQ(cache.GetMapper().GetCachedBytes(), 0);
        });
    EXPECT_EQ(log.Count("bytes of dirty data of a cache with another id", LogLevel::Error), 1u) << log.All();
}

// A full disk: the write whose bookkeeping commit cannot be written fails with NotEnoughDiskSpaceException
// and leaves the engine as it was before it; reads of what was committed go on, no fatal line is logged,
// the process lives; with room again writes go on in the same open, and the next open finds a clean cache
// holding every page committed.
TEST_F(CacheTest, AFullDiskFailsTheWriteAndTheCacheGoesOn)
{
    SmallDisk disk(2 << 20);
    if (!disk.Available())
        GTEST_SKIP() << "needs a small tmpfs: " << disk.Reason();
    const boost::filesystem::path where = boost::filesystem::path(disk.File("cache"));
    bool exited = false;
    auto previous = TerminationScope::SetExitHook([&](int) { exited = true; });
    DriverModel committed;
    auto fatal = std::make_unique<LogCapture>("", LogLevel::Fatal);
    With(
        [&](Cache& cache)
        {
            ASSERT_TRUE(cache.Open(Settings(), {}, false));
            id = cache.GetCacheId();
            // Fill what is left of the disk, then write until the bookkeeping cannot grow.
            {
                std::ofstream filler(disk.File("filler"), std::ios::binary);
                const std::string chunk(4096, 'f');
                while (filler.write(chunk.data(), chunk.size()))
                    ;
            }
            CacheDriver driver(cache, 11);
            std::string error;
            std::optional<DriverOp> failed;
            for (int index = 0; index < 100000 && error.empty(); ++index)
            {
                DriverOp op = driver.Next(index);
                op.kind = 'W';
                try
                {
                    ApplyToModel(committed, op, driver.Run(op));
                }
                catch (const NotEnoughDiskSpaceException& e)
                {
                    error = GetExceptionInnerWhat(e);
                    failed = op;
                }
            }
            ASSERT_FALSE(error.empty());
            EXPECT_FALSE(cache.IsFailed());
            EXPECT_EQ(ThrownMessage([&] { cache.CheckWritable(); }), NOTHING_THROWN);
            CheckCacheInvariants(cache);
            CheckAgainstModel(cache, committed, &*failed);
            // Room again: writes go on.
            boost::filesystem::remove(disk.File("filler"));
            for (int index = 0; index < 20; ++index)
            {
                DriverOp op = driver.Next(100000 + index);
                op.kind = 'W';
                ApplyToModel(committed, op, driver.Run(op));
            }
            cache.Close();
        },
        where);
    TerminationScope::SetExitHook(previous);
    EXPECT_FALSE(exited);
    EXPECT_EQ(fatal->Count("Terminating due to uncaught exceptions.", LogLevel::Fatal), 0u);
    fatal.reset();
    LogCapture log("DataCache.Store", LogLevel::Warning);
    With(
        [&](Cache& cache)
        {
            ASSERT_TRUE(cache.Open(Settings(), {}, false));
            EXPECT_FALSE(log.Contains("Cache file dirty shutdown detected.")) << log.All();
            CheckCacheInvariants(cache);
            CheckAgainstModel(cache, committed, nullptr);
        },
        where);
}

// What LMDB holds after the engine worked and closed, as mdb_dump prints it: the state records (only now,
// while closed), one physical and one layout record per mapped page, and one time for each dirty triple.
TEST_F(CacheTest, MdbDumpAfterCloseShowsStateRecordsAndOneRecordPerPage)
{
    size_t mapped = 0, dirty = 0;
    With(
        [&](Cache& cache)
        {
            ASSERT_TRUE(cache.Open(Settings(), {}, false));
            Drive(cache, 9, 150);
            KeyStore& store = cache.GetKeyStore();
            for (auto it = store.GetIterator(MapperKvHelper::PhysicalLayout::Range(), nullptr); it->IsValid();
                 it->MoveNext())
                ++mapped;
            for (auto it = store.GetIterator(MapperKvHelper::Dirty::RangeByPage(), nullptr); it->IsValid();
                 it->MoveNext())
                ++dirty;
        });
    ASSERT_GT(mapped, 0u);
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("mdb_dump '" + (folder / "meta").string() + "'").c_str(), "r"),
                                               ::pclose);
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    std::map<std::string, size_t> prefixes;
    std::set<std::string> keys;
    std::istringstream lines(out.substr(out.find("HEADER=END\n") + 11));
    std::string key, value;
    while (std::getline(lines, key) && key != "DATA=END" && std::getline(lines, value))
    {
        key = key.substr(1);
        keys.insert(key);
        // The prefix text: its length (two hex bytes after the tag), then the text with its NUL.
        const size_t length = std::stoul(key.substr(2, 2), nullptr, 16);
        prefixes[key.substr(6, 2 * length)]++;
    }
    auto hex = [](const Tuple& tuple)
    {
        static const char* digits = "0123456789abcdef";
        std::string text;
        for (size_t i = 0; i < tuple.Size(); ++i)
        {
            const auto byte = static_cast<uint8_t>(tuple.Data()[i]);
            text += digits[byte >> 4];
            text += digits[byte & 15];
        }
        return text;
    };
    for (uint8_t index : {1, 2, 3})
        EXPECT_TRUE(keys.count(hex(Tuple::Make("MM", index)))) << "MM " << int(index);
    for (uint8_t index : {0, 1, 2})
        EXPECT_TRUE(keys.count(hex(Tuple::Make("ME", index)))) << "ME " << int(index);
    EXPECT_EQ(prefixes["4800"], mapped);                      // "H"
    EXPECT_EQ(prefixes["4100"] + prefixes["534e00"], mapped); // "A" and "SN"
    EXPECT_EQ(prefixes["4400"], dirty);                       // "D"
    EXPECT_EQ(prefixes["5400"], dirty);                       // "T"
    EXPECT_EQ(prefixes["4f00"], dirty);                       // "O"
    EXPECT_EQ(prefixes["4d4100"], 1u);                        // "MA"
    EXPECT_EQ(prefixes["4d00"], 1u);                          // "M", the cache id
}

// An upgrade that fails closes what it opened before the error leaves Open: the next open upgrades.
TEST_F(CacheTest, AFailedUpgradeLeavesTheCacheClosedForTheNextOpen)
{
    struct FailingUpdater : FileNodeUpdater
    {
        void ClearLocalMetadata() override { throw std::runtime_error("metadata store unavailable"); }
        void UpdateLocalMetadata(const FileId&, const FileMetadataOperation&) override {}
    } updater;
    With(
        [&](Cache& cache)
        {
            ASSERT_TRUE(cache.Open(Settings(), {}, false));
            id = cache.GetCacheId();
            Drive(cache, 4, 60);
        });
    With(
        [&](Cache& cache)
        {
            TransactionScope scope(cache.GetTransaction());
            AllocatorKvHelper::WriteCacheMetaVersion(&cache.GetKeyStore(), 2);
            scope.Commit();
        });
    PatchBytes((folder / "store").string(), 4, std::string(1, '\x02'));
    CacheOpenParams params;
    params.fileNodeUpdater = &updater;
    With(
        [&](Cache& cache)
        {
            EXPECT_THROW(cache.Open(Settings(), params, false), std::runtime_error);
            EXPECT_FALSE(cache.IsOpen());
            // The store, the allocator and the mapper were closed again: the next open runs the upgrade
            // (without the metadata rebuild, whose updater is gone) and opens.
            ASSERT_TRUE(cache.Open(Settings(), {}, false));
            CacheVersion stored = 0;
            AllocatorKvHelper::InitializeCacheMetaVersion(&cache.GetKeyStore(), &stored);
            EXPECT_EQ(stored, 4u);
            CheckCacheInvariants(cache);
        });
}

// A page's data is checked against the checksum recorded with it; a page that fails is discarded, dirty
// or not, and its page is free again.
TEST_F(CacheTest, CorruptedPagesAreDetectedAndDiscarded)
{
    BlockBufferAllocator blocks(DRIVER_PAGE_SIZE);
    With(
        [&](Cache& cache)
        {
            ASSERT_TRUE(cache.Open(Settings(), {}, false));
            Block tagged(&blocks);
            tagged.SetAuxData({{"tag", std::string("\x01\x02", 2)}});
            LogCapture log("DataCache", LogLevel::Error);
            EXPECT_TRUE(cache.CheckPageData(std::string("\x01\x02", 2), tagged));
            EXPECT_FALSE(cache.CheckPageData("", tagged));
            EXPECT_EQ(log.Count("A cached block failed its check: its authentication tag differs"), 1u) << log.All();
            // A record of the digest form covers the whole block: a changed aux entry fails it.
            const std::string digest = PageChecksum::Of(tagged);
            EXPECT_TRUE(cache.CheckPageData(digest, tagged));
            tagged.SetAuxData({{"tag", std::string("\x01\x03", 2)}});
            EXPECT_FALSE(cache.CheckPageData(digest, tagged));
            Block untagged(&blocks);
            untagged.SetAuxData({});
            EXPECT_TRUE(cache.CheckPageData("", untagged));

            CacheDriver driver(cache, 0);
            ASSERT_TRUE(driver.Run(DriverOp{'W', 1, 3, 0, 1}));
            const PageDescriptors pages = cache.GetMapper().GetPages(ExtendedObjectId(DriverFile(1)), {3, 4});
            ASSERT_EQ(pages.size(), 1u);
            const uint64_t free = cache.GetAllocator().GetFreePageCount();
            cache.DiscardCorruptedPage(pages.front());
            EXPECT_TRUE(cache.GetMapper().GetPages(ExtendedObjectId(DriverFile(1)), {3, 4}).empty());
            EXPECT_EQ(cache.GetAllocator().GetFreePageCount(), free + 1);
            EXPECT_EQ(cache.GetMapper().GetDirtyBytes(), 0);
            CheckCacheInvariants(cache);
        });
}
