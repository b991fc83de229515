#include <fstream>
#include <random>

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Actors/FutureMessage.h"
#include "BlockStore/Cache/CacheStore.h"
#include "Common/Buffers/BasicMutableBuffer.h"
#include "SmallDisk.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScriptActor.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;

namespace
{

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Le(uint64_t value, size_t width)
{
    std::string bytes;
    for (size_t i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

std::string HeaderBytes(uint32_t version, uint64_t pageSize, uint64_t pages, uint8_t state)
{
    return std::string("\x43\x44\x52\x56", 4) + Le(version, 4) + Le(pageSize, 8) + Le(pages, 8) +
           std::string(1, static_cast<char>(state)) + std::string(7, '\0');
}

std::string Pattern(size_t size, uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

class CacheStoreTest : public ::testing::Test
{
protected:
    void Run(std::function<void(ScriptActor&)> script) { RunOn(actor, std::move(script)); }
    std::unique_ptr<CacheStore> MakeStore(uint64_t pageSize, CacheVersion version = CURRENT_CACHE_VERSION)
    {
        return std::make_unique<CacheStore>(CacheStoreParams{version, path, pageSize});
    }

    TempDir dir;
    std::string path = (dir.Path() / "cache" / "store").string();
    ActorSystem system;
    ActorRef actor = system.CreateActorOf("Script", [] { return new ScriptActor(); });
};

} // namespace

// The header on disk through a whole life: state 0 and page count 0 right after the create, the file grown
// to the smallest size at once, and state 1 with the real count after the close.
TEST_F(CacheStoreTest, GoldenHeaderAndLengthThroughCreateOpenAndClose)
{
    struct Case
    {
        uint64_t pageSize;
        uint64_t dataOffset;
    };
    for (const Case& c : std::vector<Case>{{16, 48}, {24, 48}, {32, 64}, {33, 33}, {4096, 4096}, {1049600, 1049600}})
    {
        SCOPED_TRACE(c.pageSize);
        boost::filesystem::remove(path);
        auto store = MakeStore(c.pageSize);
        EXPECT_EQ(store->GetDataOffset(), c.dataOffset);
        Run([&](ScriptActor&) { EXPECT_EQ(store->Open(false), CURRENT_CACHE_VERSION); });
        EXPECT_EQ(store->GetPageCount(), MIN_CACHE_PAGES);
        EXPECT_EQ(store->GetCapacity(), MIN_CACHE_PAGES * c.pageSize);
        const std::string open = ReadBytes(path);
        EXPECT_EQ(open.size(), c.dataOffset + MIN_CACHE_PAGES * c.pageSize);
        EXPECT_EQ(open.substr(0, 32), HeaderBytes(4, c.pageSize, 0, 0));
        Run([&](ScriptActor&) { store->Close(); });
        EXPECT_EQ(ReadBytes(path).substr(0, 32), HeaderBytes(4, c.pageSize, 4, 1));
        EXPECT_EQ(store->GetPageCount(), 0u);
        EXPECT_EQ(store->GetCapacity(), 0u);

        // Open again: clean, the header back at state 0 with the count, closed again unchanged.
        Run([&](ScriptActor&) { store->Open(false); });
        EXPECT_TRUE(store->IsShutdownClean());
        EXPECT_EQ(ReadBytes(path).substr(0, 32), HeaderBytes(4, c.pageSize, 4, 0));
        Run([&](ScriptActor&) { store->Close(); });
        EXPECT_EQ(ReadBytes(path).substr(0, 32), HeaderBytes(4, c.pageSize, 4, 1));
    }
}

// Pages land at data offset + page * page size + offset, several writes in flight at once, and read back
// exactly; empty transfers touch nothing; a read past the end names what it expected.
TEST_F(CacheStoreTest, PagesRoundTripAtTheirOffsets)
{
    const uint64_t pageSize = 4096;
    auto store = MakeStore(pageSize);
    Run(
        [&](ScriptActor& self)
        {
            store->Open(false);
            store->Resize(16);
            std::vector<std::string> pages;
            FutureList writes;
            for (uint64_t page = 0; page < 16; ++page)
                pages.push_back(Pattern(pageSize - 100, page));
            for (uint64_t page = 0; page < 16; ++page)
                writes.push_back(store->Save(page, 100, ToMemRange(pages[page])));
            self.AwaitAll(writes.begin(), writes.end());
            for (const auto& written : writes)
                EXPECT_EQ(std::static_pointer_cast<Future<uint64_t>>(written)->Get(), pageSize - 100);
            EXPECT_EQ(self.Await(store->Save(3, 0, MemRange())), 0u);

            for (uint64_t page = 0; page < 16; ++page)
            {
                std::string back(pageSize - 100, '\0');
                BasicMutableBuffer buffer(back.data(), back.size());
                store->Load(page, 100, &buffer);
                EXPECT_TRUE(back == pages[page]) << page;
            }
            BasicMutableBuffer empty;
            store->Load(0, 0, &empty);

            std::string tail(200, '\0');
            BasicMutableBuffer beyond(tail.data(), tail.size());
            try
            {
                store->Load(16, 0, &beyond);
                ADD_FAILURE() << "read past the end";
            }
            catch (const IoException& e)
            {
                EXPECT_EQ(std::string(GetExceptionShortWhat(e)),
                          "Mismatch between expected and read bytes\nAdditional arguments: 200, 0, 16\n");
            }
            EXPECT_EQ(ThrownMessage([&] { store->Load(15, pageSize - 100, &beyond); }), "Short read");
            store->Close();
        });
    const std::string file = ReadBytes(path);
    EXPECT_EQ(file.substr(pageSize + 5 * pageSize + 100, pageSize - 100), Pattern(pageSize - 100, 5));
    EXPECT_EQ(file.substr(pageSize + 5 * pageSize, 100), std::string(100, '\0'));
}

TEST_F(CacheStoreTest, ClosedAndDoubleOpenAreRefused)
{
    auto store = MakeStore(4096);
    Run(
        [&](ScriptActor&)
        {
            std::string byte(1, 'x');
            BasicMutableBuffer buffer(byte.data(), 1);
            EXPECT_EQ(ThrownMessage([&] { store->Save(0, 0, ToMemRange(byte)); }), "Cache store not opened.");
            EXPECT_EQ(ThrownMessage([&] { store->Load(0, 0, &buffer); }), "Cache store not opened.");
            EXPECT_EQ(ThrownMessage([&] { store->Resize(8); }), "Cache store not opened.");
            EXPECT_EQ(ThrownMessage([&] { store->Flush(); }), "Cache store not opened.");
            store->Open(false);
            EXPECT_EQ(ThrownMessage([&] { store->Open(false); }), "The cache store is already opened.");
            store->Flush();
            store->Close();
            store->Close(); // closing a closed store does nothing
        });
}

// A file the store must not take: the warning says why, the open fails with one text, and the file stays
// byte for byte as it was found.
TEST_F(CacheStoreTest, ForeignNewerOrMismatchedFilesAreRefusedAndLeftAlone)
{
    struct Case
    {
        std::string name;
        std::string header;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {"magic", std::string("XXXX") + HeaderBytes(4, 4096, 4, 1).substr(4), "Not a cache file."},
        {"newer", HeaderBytes(5, 4096, 4, 1), "Cache file version (5) is newer than the current (4)."},
        {"page size", HeaderBytes(4, 8192, 4, 1),
         "Cache file has a page sizes of 8192, cache initialized with page size of 4096."},
        {"short", HeaderBytes(4, 4096, 4, 1).substr(0, 20), "Failed to read the cache file header: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        boost::filesystem::create_directories(dir.Path() / "cache");
        const std::string content = c.header + (c.header.size() == 32 ? std::string(5 * 4096 - 32, 'p') : "");
        WriteBytes(path, content);
        auto store = MakeStore(4096);
        LogCapture log("DataCache.Store", LogLevel::Warning);
        Run([&](ScriptActor&) { EXPECT_EQ(ThrownMessage([&] { store->Open(false); }), "Invalid cache file format."); });
        EXPECT_EQ(log.Count(c.warning, LogLevel::Warning), 1u) << log.All();
        Run([&](ScriptActor&) { store->Close(); });
        store.reset();
        EXPECT_TRUE(ReadBytes(path) == content);
    }
}

// The page count after open: version 2 and later trust the file length (a trailing partial page counts),
// version 1 keeps the header's count.
TEST_F(CacheStoreTest, PageCountFollowsTheFileLengthFromVersionTwo)
{
    struct Case
    {
        uint32_t version;
        uint64_t headerPages;
        uint64_t length;
        uint64_t expected;
        bool warned;
    };
    const uint64_t pageSize = 4096;
    for (const Case& c : std::vector<Case>{{1, 6, pageSize + 9 * pageSize, 6, false},
                                           {2, 6, pageSize + 9 * pageSize, 9, true},
                                           {3, 6, pageSize + 8 * pageSize + 1, 9, true},
                                           {4, 9, pageSize + 9 * pageSize, 9, false}})
    {
        SCOPED_TRACE(c.version);
        boost::filesystem::create_directories(dir.Path() / "cache");
        WriteBytes(path, HeaderBytes(c.version, pageSize, c.headerPages, 1) + std::string(c.length - 32, '\0'));
        auto store = MakeStore(pageSize);
        LogCapture log("DataCache.Store", LogLevel::Warning);
        Run([&](ScriptActor&) { EXPECT_EQ(store->Open(false), c.version); });
        EXPECT_EQ(store->GetPageCount(), c.expected);
        EXPECT_EQ(log.Count("Found "), c.warned ? 1u : 0u) << log.All();
        Run(
            [&](ScriptActor&)
            {
                store->FinalizeUpgrade();
                store->Close();
            });
        EXPECT_EQ(ReadBytes(path).substr(0, 32), HeaderBytes(4, pageSize, c.expected, 1));
    }
}

// A store whose file was left open (state 0 on disk) reports the dirty shutdown until the next open.
TEST_F(CacheStoreTest, AFileLeftOpenIsADirtyShutdown)
{
    auto store = MakeStore(4096);
    std::string leftOpen;
    Run(
        [&](ScriptActor&)
        {
            store->Open(false);
            leftOpen = ReadBytes(path);
            store->Close();
        });
    WriteBytes(path, leftOpen);
    LogCapture log("DataCache.Store", LogLevel::Warning);
    Run([&](ScriptActor&) { store->Open(false); });
    EXPECT_FALSE(store->IsShutdownClean());
    EXPECT_EQ(log.Count("Cache file dirty shutdown detected.", LogLevel::Warning), 1u);
    Run([&](ScriptActor&) { store->Close(); });
    EXPECT_FALSE(store->IsShutdownClean());
    Run([&](ScriptActor&) { store->Open(false); });
    EXPECT_TRUE(store->IsShutdownClean());

    // A reset starts over: a new, empty file.
    Run(
        [&](ScriptActor&)
        {
            store->Resize(10);
            store->Close();
            store->Open(true);
        });
    EXPECT_EQ(store->GetPageCount(), MIN_CACHE_PAGES);
    EXPECT_EQ(ReadBytes(path).size(), 5u * 4096);
    Run([&](ScriptActor&) { store->Close(); });
}

TEST_F(CacheStoreTest, ResizeSetsTheLengthAndTheRecoveryCheckFollowsTheCount)
{
    const uint64_t pageSize = 4096;
    auto store = MakeStore(pageSize);
    CacheStorePageCheckFunction fits;
    Run([&](ScriptActor&) { fits = store->OpenForRecovery(); });
    for (uint64_t pages : {40u, 7u, 7u, 100u})
    {
        LogCapture log("DataCache.Store", LogLevel::Debug);
        Run([&](ScriptActor&) { store->Resize(pages); });
        EXPECT_EQ(store->GetPageCount(), pages);
        EXPECT_EQ(ReadBytes(path).size(), pageSize + pages * pageSize);
        PageDescriptor page;
        page.pageId = pages - 1;
        EXPECT_TRUE(fits(page, true));
        page.pageId = pages;
        LogCapture warnings("DataCache.Store", LogLevel::Warning);
        EXPECT_FALSE(fits(page, false));
        EXPECT_EQ(warnings.Count("Cache store's maximum of " + std::to_string(pages) + " is less than page " +
                                 std::to_string(pages)),
                  1u);
    }
    Run([&](ScriptActor&) { store->Close(); });
    EXPECT_EQ(ReadBytes(path).substr(0, 32), HeaderBytes(4, pageSize, 100, 1));
}

// On a full disk a growth fails with the disk's error and the store keeps the pages the file really has;
// with room again it grows.
TEST_F(CacheStoreTest, GrowthOnAFullDiskKeepsTheRealPageCount)
{
    SmallDisk disk(1 << 20);
    if (!disk.Available())
        GTEST_SKIP() << "needs a small tmpfs: " << disk.Reason();
    const uint64_t pageSize = 64 * 1024;
    auto store = std::make_unique<CacheStore>(CacheStoreParams{4, disk.File("cache/store"), pageSize});
    Run(
        [&](ScriptActor&)
        {
            store->Open(false);
            EXPECT_THROW(store->Resize(1000), NotEnoughDiskSpaceException);
            EXPECT_EQ(store->GetPageCount(), MIN_CACHE_PAGES);
            EXPECT_EQ(ReadBytes(disk.File("cache/store")).size(), pageSize + MIN_CACHE_PAGES * pageSize);
            store->Resize(8);
            EXPECT_EQ(store->GetPageCount(), 8u);
            store->Close();
        });

    // An open that cannot reach the smallest size fails and leaves no open store behind.
    WriteBytes(disk.File("filler"), std::string((1 << 20) - pageSize, 'f'));
    auto other = std::make_unique<CacheStore>(CacheStoreParams{4, disk.File("other/store"), pageSize});
    Run(
        [&](ScriptActor&)
        {
            EXPECT_THROW(other->Open(false), NotEnoughDiskSpaceException);
            EXPECT_EQ(other->GetPageCount(), 0u);
            EXPECT_EQ(ThrownMessage([&] { other->Resize(8); }), "Cache store not opened.");
        });
}
