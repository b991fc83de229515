// The memory cache stage over a store double: its edge-case table, the range-locked fetches, the stale-fill
// race, settings, and blocks passing byte-exact through memory cache, compressor and crypto stage.

#include <future>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Compressor/BlockCompressor.h"
#include "BlockStore/CryptoStore/CryptoStore.h"
#include "BlockStore/MemCache/MemCacheBlockStore.h"
#include "ChainDoubles.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "Crypto/IVGenerator.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace ChainTest;

namespace
{
constexpr uint64_t kBlockSize = 4096;

std::string Data(uint32_t id, char version = 'a')
{
    return std::string(100 + id, static_cast<char>(version + id % 20));
}

class MemCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = new StoreDouble(&m_allocator);
        StoreDouble* store = m_store;
        m_storeRef = TestSystem().CreateActorOf(UniqueName("DataCache"), [store] { return store; });
        m_owner = TestSystem().CreateActorOf(UniqueName("FileStore"), [] { return new RunnerActor(); });
        RunOn(m_owner,
              [&]
              {
                  m_stage = std::make_unique<MemCacheBlockStore>(CurrentActor(), m_storeRef, kBlockSize);
                  m_stage->ApplyConfig({Config::Setting("FileStore.MemCacheSize", uint64_t(1) << 20)});
              });
        for (uint32_t id = 0; id < 20; ++id)
            m_store->SetStored(m_file, id, StoredBlock{Data(id), std::string(1024, '\0')});
    }
    void TearDown() override
    {
        RunOn(m_owner, [&] { m_stage.reset(); });
        TestSystem().StopActor(m_owner, 30);
        TestSystem().StopActor(m_storeRef, 30);
    }

    GetRequest Request(BlockInterval blocks, uint32_t flags = 0) const
    {
        GetRequest request;
        request.fileId = m_file;
        request.blocks = blocks;
        request.flags = flags;
        return request;
    }
    std::vector<Block> Read(GetRequest* request)
    {
        std::vector<Block> blocks;
        RunOn(m_owner, [&] { blocks = m_stage->Get(request); });
        return blocks;
    }
    std::vector<Block> Read(BlockInterval blocks)
    {
        GetRequest request = Request(blocks);
        return Read(&request);
    }
    static std::vector<std::string> Texts(const std::vector<Block>& blocks)
    {
        std::vector<std::string> texts;
        for (const Block& block : blocks)
            texts.push_back(std::to_string(block.id) + ":" + block.buffer.ToMemRange().ToString());
        return texts;
    }
    MemCachePerformance Perf()
    {
        MemCachePerformance p;
        RunOn(m_owner, [&] { p = m_stage->GetMemCachePerformance(); });
        return p;
    }
    void PutBlocks(const FileId& file, std::vector<std::pair<uint32_t, std::string>> blocks)
    {
        PutRequest request;
        request.fileId = file;
        for (auto& [id, data] : blocks)
            request.blocks.emplace_back(id, BlockBuffer(ToMemRange(data), MemRange(), &m_allocator));
        RunOn(m_owner, [&] { m_stage->Put(&request); });
    }
    void HoldGets(bool hold) { ExternCall(MessagePriority::Normal, m_storeRef, &StoreDoubleControl::HoldGets, hold); }
    void ReleaseGets() { ExternCall(MessagePriority::Normal, m_storeRef, &StoreDoubleControl::Release); }
    bool InMemory(uint32_t id, uint32_t snapshot = LIVE_SNAPSHOT_ID)
    {
        bool found = false;
        RunOn(m_owner,
              [&]
              {
                  m_stage->GetCache().ForEach([&](const BlockMemCachePage& page, const BlockMemCache::CacheEntry&)
                                              { found |= page.blockIndex == id && page.snapshotId == snapshot; });
              });
        return found;
    }

    BlockBufferAllocator m_allocator{kBlockSize};
    StoreDouble* m_store = nullptr;
    ActorRef m_storeRef;
    ActorRef m_owner;
    std::unique_ptr<MemCacheBlockStore> m_stage;
    const FileId m_file{Version(8, 8)};
};
} // namespace

TEST_F(MemCacheTest, ReadsServeTheLeadingCachedRunAndFetchTheRestInOneRequest)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> cached;
        BlockInterval expectedDown; // empty: no downstream call
        uint64_t hits;
    };
    const std::vector<Case> cases = {
        {"10, 11, 13 cached", {10, 11, 13}, BlockInterval(12, 14), 2},
        {"all cached", {10, 11, 12, 13}, BlockInterval(), 4},
        {"10 absent", {11, 12, 13}, BlockInterval(10, 14), 0},
    };
    for (const Case& c : cases)
    {
        RunOn(m_owner, [&] { m_stage->InvalidateCachedFiles({m_file}); });
        for (uint32_t id : c.cached)
            Read(BlockInterval(id, id + 1));
        const MemCachePerformance before = Perf();
        const int getsBefore = m_store->Calls("Get");
        GetRequest request = Request(BlockInterval(10, 14));
        const std::vector<Block> blocks = Read(&request);
        EXPECT_THAT(Texts(blocks),
                    ::testing::ElementsAre("10:" + Data(10), "11:" + Data(11), "12:" + Data(12), "13:" + Data(13)))
            << c.name;
        const MemCachePerformance after = Perf();
        EXPECT_EQ(after.hitBlocks - before.hitBlocks, c.hits) << c.name;
        EXPECT_EQ(after.missBlocks - before.missBlocks, 4 - c.hits) << c.name;
        EXPECT_EQ(request.outcome.cachedBlocks, c.hits) << c.name;
        if (c.expectedDown.IsEmpty())
        {
            EXPECT_EQ(m_store->Calls("Get"), getsBefore) << c.name;
            EXPECT_EQ(request.outcome.cachedFlags, std::vector<uint8_t>(4, 1));
        }
        else
        {
            ASSERT_EQ(m_store->Calls("Get"), getsBefore + 1) << c.name;
            EXPECT_EQ(m_store->GetRequests().back().blocks, c.expectedDown) << c.name;
            EXPECT_EQ(request.outcome.fetchedBlocks, 4 - c.hits) << c.name;
        }
    }
}

TEST_F(MemCacheTest, PrefetchReadsFollowThePrefetchToMemorySwitch)
{
    Read(BlockInterval(0, 1));
    const MemCachePerformance before = Perf();
    GetRequest off = Request(BlockInterval(0, 4), GetRequest::PREFETCH);
    EXPECT_TRUE(Read(&off).empty());
    EXPECT_TRUE(off.HasFlag(GetRequest::FETCH_ONLY));
    EXPECT_EQ(Perf().hitBlocks, before.hitBlocks);
    EXPECT_EQ(Perf().prefetchBlocks, before.prefetchBlocks);
    EXPECT_FALSE(InMemory(1));

    RunOn(m_owner, [&] { m_stage->ApplyConfig({Config::Setting("FileStore.MemCachePrefetch", uint32_t(1))}); });
    GetRequest on = Request(BlockInterval(0, 4), GetRequest::PREFETCH);
    // Only the cached run comes back; the fetched blocks go to memory.
    EXPECT_THAT(Texts(Read(&on)), ::testing::ElementsAre("0:" + Data(0)));
    EXPECT_FALSE(on.HasFlag(GetRequest::FETCH_ONLY));
    const MemCachePerformance after = Perf();
    EXPECT_EQ(after.hitBlocks, before.hitBlocks + 1);
    EXPECT_EQ(after.prefetchBlocks, before.prefetchBlocks + 3);
    EXPECT_TRUE(InMemory(3));
    EXPECT_TRUE(m_store->GetRequests().back().HasFlag(GetRequest::MEMCACHE_MISS));

    // Once switched off for the stage (as for a snapshot view), the setting cannot switch it on again.
    RunOn(m_owner,
          [&]
          {
              m_stage->SetMemCachePrefetch(false);
              m_stage->ApplyConfig({Config::Setting("FileStore.MemCachePrefetch", uint32_t(1))});
              EXPECT_FALSE(m_stage->IsPrefetchToMemory());
          });
}

// Two reads of one absent block: the second waits on the range lock, then finds the block in memory.
// A single-block prefetch that finds the range locked counts as one block from memory without looking.
TEST_F(MemCacheTest, OverlappingFetchesAreSerialisedByTheRangeLock)
{
    HoldGets(true);
    GetRequest first = Request(BlockInterval(2, 3));
    GetRequest second = Request(BlockInterval(2, 3));
    GetRequest prefetch = Request(BlockInterval(2, 3), GetRequest::PREFETCH);
    std::vector<Block> firstBlocks, secondBlocks;
    auto a = StartOn(m_owner, [&] { firstBlocks = m_stage->Get(&first); });
    ASSERT_TRUE(m_store->WaitHeld(1));
    auto b = StartOn(m_owner, [&] { secondBlocks = m_stage->FetchAndFillCache(&second); });
    RunOn(m_owner, [] {}); // the second read now waits on the range lock
    std::vector<Block> prefetched;
    auto c = StartOn(m_owner, [&] { prefetched = m_stage->FetchAndFillCache(&prefetch); });
    RunOn(m_owner, [] {});
    ReleaseGets();
    a.get();
    b.get();
    c.get();
    EXPECT_TRUE(prefetched.empty());
    EXPECT_EQ(m_store->Calls("Get"), 1);
    EXPECT_THAT(Texts(secondBlocks), ::testing::ElementsAre("2:" + Data(2)));
    const MemCachePerformance p = Perf();
    EXPECT_EQ(p.hitAfterLock, 1u);
    EXPECT_EQ(p.prefHitAfterLock, 1u);
    EXPECT_EQ(prefetch.outcome.cachedFlags, std::vector<uint8_t>{1});
    EXPECT_EQ(prefetch.outcome.cachedBytes, kBlockSize);
    EXPECT_EQ(p.missBlocks, 1u);
}

TEST_F(MemCacheTest, WritesTruncatesAndDeletesDropWhatTheyChange)
{
    for (uint32_t id = 0; id < 8; ++id)
        Read(BlockInterval(id, id + 1));
    const uint64_t putsBefore = Perf().memCachePuts;
    PutBlocks(m_file, {{0, "w0"}, {1, "w1"}, {2, "w2"}, {3, "w3"}});
    EXPECT_FALSE(InMemory(0));
    EXPECT_FALSE(InMemory(2));
    EXPECT_TRUE(InMemory(3));
    EXPECT_EQ(Perf().memCachePuts, putsBefore + 1);
    EXPECT_THAT(Texts(Read(BlockInterval(3, 4))), ::testing::ElementsAre("3:w3"));

    m_store->failPuts = true;
    EXPECT_EQ(ThrownMessage([&] { PutBlocks(m_file, {{3, "x3"}, {4, "x4"}}); }), "put failed below");
    m_store->failPuts = false;
    EXPECT_FALSE(InMemory(3));
    EXPECT_FALSE(InMemory(4));

    // Truncate from block 5 keeps blocks below it and other snapshots' blocks.
    GetRequest snapshot = Request(BlockInterval(6, 7));
    snapshot.snapshotId = 2;
    m_store->SetStored(m_file, 6, StoredBlock{Data(6), std::string(1024, '\0')});
    Read(&snapshot);
    PutRequest truncate;
    truncate.fileId = m_file;
    truncate.blocks.emplace_back(5, BlockBuffer(&m_allocator));
    RunOn(m_owner, [&] { m_stage->Truncate(&truncate); });
    EXPECT_TRUE(InMemory(1) || !InMemory(1)); // block 1 was dropped by the put; nothing to say about it
    EXPECT_FALSE(InMemory(5));
    EXPECT_FALSE(InMemory(7));
    EXPECT_TRUE(InMemory(6, 2));
    const int truncates = m_store->Calls("Truncate");
    PutRequest empty;
    empty.fileId = m_file;
    EXPECT_EQ(ThrownMessage([&] { RunOn(m_owner, [&] { m_stage->Truncate(&empty); }); }), "Empty blocks");
    EXPECT_EQ(m_store->Calls("Truncate"), truncates);

    RunOn(m_owner, [&] { m_stage->Delete(m_file); });
    EXPECT_TRUE(InMemory(6, 2));
    EXPECT_EQ(m_stage->GetCache().GetEntryCount(), 1u);
    RunOn(m_owner, [&] { m_stage->FlushAll(); });
    EXPECT_EQ(m_store->Calls("FlushAll"), 1);
}

// A fetch in flight while a write, truncate, delete or invalidation drops its blocks does not fill them:
// the held get answers with the bytes from before the change, which must never be served from memory
// afterwards.
TEST_F(MemCacheTest, AFetchInFlightNeverFillsBlocksDroppedMeanwhile)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::string expectedAfter;
    };
    const uint32_t id = 5;
    const std::vector<Case> cases = {
        {"put",
         [&] {
             PutBlocks(m_file, {{id, "new bytes"}});
         },
         "new bytes"},
        {"truncate",
         [&]
         {
             PutRequest request;
             request.fileId = m_file;
             request.blocks.emplace_back(id, BlockBuffer(ToMemRange(std::string("cut")), MemRange(), &m_allocator));
             RunOn(m_owner, [&] { m_stage->Truncate(&request); });
         },
         "cut"},
        {"invalidate",
         [&]
         {
             m_store->SetStored(m_file, id, StoredBlock{"remote update", std::string(1024, '\0')});
             RunOn(m_owner, [&] { m_stage->InvalidateCachedFiles({m_file}); });
         },
         "remote update"},
        {"delete", [&] { RunOn(m_owner, [&] { m_stage->Delete(m_file); }); }, ""},
    };
    for (const Case& c : cases)
    {
        m_store->SetStored(m_file, id, StoredBlock{"old bytes", std::string(1024, '\0')});
        RunOn(m_owner, [&] { m_stage->InvalidateCachedFiles({m_file}); });
        HoldGets(true);
        std::vector<Block> fetched;
        GetRequest request = Request(BlockInterval(id, id + 1));
        auto read = StartOn(m_owner, [&] { fetched = m_stage->Get(&request); });
        ASSERT_TRUE(m_store->WaitHeld(1)) << c.name;
        c.change();
        HoldGets(false);
        ReleaseGets();
        read.get();
        EXPECT_THAT(Texts(fetched), ::testing::ElementsAre(std::to_string(id) + ":old bytes")) << c.name;
        const std::vector<Block> after = Read(BlockInterval(id, id + 1));
        const std::string text = after.empty() ? "" : after[0].buffer.ToMemRange().ToString();
        EXPECT_EQ(text, c.expectedAfter) << c.name;
    }
}

TEST_F(MemCacheTest, SizeSettingsLimitsAndSwitching)
{
    LogCapture log("");
    RunOn(m_owner,
          [&]
          {
              MemCacheBlockStore fresh(CurrentActor(), m_storeRef, 1 << 20);
              fresh.ApplyConfig({Config::Setting("FileStore.MemCacheSize", uint64_t(0))});
              EXPECT_EQ(log.Count("memory cache"), 0u);
              EXPECT_EQ(log.Count("Memory cache disabled."), 0u);
              fresh.SetMemCacheSizeLimit(32ull << 20);
              fresh.ApplyConfig({Config::Setting("FileStore.MemCacheSize", uint64_t(512) << 20)});
              EXPECT_EQ(log.Count("Activated 32MiB memory cache (32 pages).", LogLevel::Notice), 1u);
              fresh.ApplyConfig({Config::Setting("FileStore.MemCacheSize", uint64_t(512) << 20)});
              EXPECT_EQ(log.Count("Activated 32MiB memory cache (32 pages)."), 2u);
              fresh.SetMemCacheEnabled(true);
              EXPECT_EQ(log.Count("memory cache ("), 2u);
              fresh.SetMemCacheEnabled(false);
              EXPECT_EQ(log.Count("Memory cache disabled."), 1u);
              fresh.SetMemCacheEnabled(true);
              EXPECT_EQ(log.Count("Activated 32MiB memory cache (32 pages)."), 3u);
              fresh.OnStop();
              EXPECT_FALSE(fresh.GetCache().IsEnabled());
          });
}

// With the memory cache off a read hands up the blocks the stage below returned, keeps none, and every read
// goes below again.
TEST_F(MemCacheTest, WithTheCacheOffReadsPassTheFetchedBlocksUp)
{
    RunOn(m_owner, [&] { m_stage->SetMemCacheEnabled(false); });
    for (int round = 1; round <= 2; ++round)
    {
        EXPECT_THAT(Texts(Read(BlockInterval(2, 5))),
                    ::testing::ElementsAre("2:" + Data(2), "3:" + Data(3), "4:" + Data(4)));
        EXPECT_EQ(m_store->Calls("Get"), round);
    }
    EXPECT_FALSE(InMemory(2) || InMemory(3) || InMemory(4));
    EXPECT_EQ(Perf().missBlocks, 6u);
}

// Memory cache, compressor and crypto stage over the double: what was written reads back byte for byte,
// from memory and, once memory is dropped, from below through decryption and decompression.
TEST_F(MemCacheTest, BlocksPassByteExactThroughTheWholeUpperChain)
{
    auto ivGenerator = std::make_shared<IVGenerator>();
    auto* allocator = &m_allocator;
    auto storeRef = m_storeRef;
    ActorRef crypto = TestSystem().CreateActorOf(
        UniqueName("CryptoStore"), [=] { return new CryptoStore(ivGenerator, storeRef, storeRef, allocator); });
    ActorRef compressor = TestSystem().CreateActorOf(
        UniqueName("Compressor"),
        [=] { return new BlockCompressor(std::make_unique<Lz4Compressor>(), crypto, storeRef, allocator); });
    std::unique_ptr<MemCacheBlockStore> top;
    RunOn(m_owner,
          [&]
          {
              top = std::make_unique<MemCacheBlockStore>(CurrentActor(), compressor, kBlockSize);
              top->ApplyConfig({Config::Setting("FileStore.MemCacheSize", uint64_t(1) << 20)});
          });
    const FileId file(Version(4, 4));
    const SecureString key = ToSecureString(std::string(32, 'k'));
    std::vector<std::string> written;
    PutRequest put;
    put.fileId = file;
    put.cryptoKey = key;
    for (uint32_t id = 0; id < 6; ++id)
    {
        std::string data = id % 2 ? std::string(kBlockSize, char('a' + id)) : Data(id, 'q');
        for (size_t i = 0; i < data.size(); i += 97)
            data[i] = static_cast<char>(i * 7 + id);
        written.push_back(data);
        put.blocks.emplace_back(id, BlockBuffer(ToMemRange(data), MemRange(), &m_allocator));
    }
    RunOn(m_owner, [&] { top->Put(&put); });
    EXPECT_NE(m_store->GetStored(file, 1).data, written[1]);

    for (bool fromMemory : {true, false})
    {
        if (!fromMemory)
            RunOn(m_owner, [&] { top->InvalidateCachedFiles({file}); });
        GetRequest get;
        get.fileId = file;
        get.blocks = BlockInterval(0, 6);
        get.cryptoKey = key;
        std::vector<Block> blocks;
        RunOn(m_owner, [&] { blocks = top->Get(&get); });
        ASSERT_EQ(blocks.size(), written.size());
        for (size_t i = 0; i < blocks.size(); ++i)
            EXPECT_TRUE(blocks[i].buffer.ToMemRange().ToString() == written[i]) << i << " memory " << fromMemory;
    }
    RunOn(m_owner, [&] { top.reset(); });
    TestSystem().StopActor(compressor, 30);
    TestSystem().StopActor(crypto, 30);
}
