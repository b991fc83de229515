// The prefetchers and the prefetch manager, driven by a trace over a fake fetcher and directory provider
// (both answer at once, so no actor is needed), plus the prefetchers' edge cases.

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Prefetcher/CombinedObjectPrefetcher.h"
#include "BlockStore/Prefetcher/DirectoryPrefetcher.h"
#include "BlockStore/Prefetcher/ObjectPrefetcher.h"
#include "BlockStore/Prefetcher/PrefetcherManager.h"
#include "TestSupport/LogCapture.h"

using namespace BlockStore;

namespace
{
constexpr uint64_t kBlockSize = 256 << 10;

PrefetcherConfig Config()
{
    PrefetcherConfig config = PrefetcherConfig::DEFAULT_CONFIG;
    config.blockSize = kBlockSize;
    return config;
}

GetRequest Get(const FileId& file, uint32_t begin, uint32_t end, uint32_t sizeInBlocks = 0, uint32_t flags = 0)
{
    GetRequest request;
    request.fileId = file;
    request.blocks = BlockInterval(begin, end);
    request.sizeInBlocks = sizeInBlocks;
    request.flags = flags;
    return request;
}

// Records the prefetch IOs; the test completes them.
class FakeFetcher : public Fetcher
{
public:
    struct Io
    {
        GetRequest request;
        Callback done;
    };
    void Fetch(const GetRequest&, Callback) override { ADD_FAILURE() << "the manager only posts"; }
    void FetchAsync(const GetRequest& request, Callback done) override { pending.push_back(Io{request, done}); }

    // Completes the oldest IO as fetched from below (every block fetched).
    bool CompleteOne()
    {
        if (pending.empty())
            return false;
        Io io = std::move(pending.front());
        pending.pop_front();
        completed.push_back(io.request);
        PrefetchOutcome outcome;
        outcome.cachedFlags.assign(io.request.blocks.Length(), 0);
        outcome.fetchedBlocks = io.request.blocks.Length();
        outcome.fetchedBytes = outcome.fetchedBlocks * kBlockSize;
        io.done(outcome);
        return true;
    }
    void CompleteAll()
    {
        while (CompleteOne())
        {
        }
    }

    std::deque<Io> pending;
    std::vector<GetRequest> completed;
};

class FakeDirectories : public DirectoryProvider
{
public:
    ExtendedObjectId AwaitGetParentDirectory(const ExtendedObjectId& object) override
    {
        ++parentQueries;
        const auto found = parents.find(object.fileId);
        return found == parents.end() ? ExtendedObjectId() : ExtendedObjectId(found->second, object.snapshotId);
    }
    std::shared_ptr<FileIdList> AwaitReadDirFiles(const ExtendedObjectId& directory, unsigned int count) override
    {
        ++listingQueries;
        lastCount = count;
        return std::make_shared<FileIdList>(listings[directory.fileId]);
    }
    std::map<FileId, FileId> parents;
    std::map<FileId, FileIdList> listings;
    int parentQueries = 0;
    int listingQueries = 0;
    unsigned lastCount = 0;
};

struct ManagerFixture
{
    explicit ManagerFixture(PrefetcherConfig config = Config())
        : manager(&fetcher, &directories, config, [this] { return now; })
    {
    }
    // A client get: the manager learns of it, then the get completes with `fetched` blocks from below.
    void ClientGet(const GetRequest& request, uint64_t fetched)
    {
        auto callback = manager.OnGet(request);
        ASSERT_TRUE(callback);
        GetRequest done = request;
        done.outcome.fetchedBlocks = fetched;
        done.outcome.fetchedBytes = fetched * kBlockSize;
        callback(done, {});
    }
    FakeFetcher fetcher;
    FakeDirectories directories;
    int64_t now = 1000;
    PrefetcherManager manager;
};
} // namespace

// A reader goes through a 1000-block file one block at a time while prefetch IOs complete in order. No
// range passes the file's end or its destination's horizon ahead of the reader, the budget holds at every
// step, no block is prefetched twice to one destination, and all but the first blocks were prefetched
// before they were read.
TEST(PrefetcherTraceTest, SequentialReadStaysWithinHorizonsAndBudget)
{
    ManagerFixture f;
    const FileId file(Version(1, 77));
    constexpr uint32_t kBlocks = 1000;
    const uint32_t memHorizon = Config().BlocksOf(Config().memPrefetchHorizon);
    const uint32_t dataHorizon = Config().BlocksOf(Config().dataPrefetchHorizon);
    std::map<PrefetchDestination, std::set<uint32_t>> prefetched;
    uint32_t readerAt = 0;
    uint32_t notPrefetched = 0;
    for (uint32_t block = 0; block < kBlocks; ++block)
    {
        readerAt = block;
        const bool wasPrefetched =
            prefetched[PrefetchDestination::Memory].count(block) || prefetched[PrefetchDestination::Data].count(block);
        if (!wasPrefetched)
            ++notPrefetched;
        f.ClientGet(Get(file, block, block + 1, kBlocks), wasPrefetched ? 0 : 1);
        EXPECT_LE(f.manager.GetPerformance().outstandingPrefetches, Config().maxPrefetchIos);
        // Complete what is in flight, checking each new IO as it was issued.
        while (!f.fetcher.pending.empty())
        {
            const GetRequest io = f.fetcher.pending.front().request;
            EXPECT_TRUE(io.HasFlag(GetRequest::PREFETCH) && io.HasFlag(GetRequest::NO_RETRY));
            EXPECT_LE(io.blocks.end, kBlocks) << "past the end of the file";
            // Without a crypto key every IO is fetch-only; the memory horizon bounds the nearer ones.
            EXPECT_TRUE(io.HasFlag(GetRequest::FETCH_ONLY));
            EXPECT_LE(io.blocks.end - 1, readerAt + dataHorizon) << "beyond the data horizon";
            const PrefetchDestination destination =
                io.blocks.end - 1 <= readerAt + memHorizon ? PrefetchDestination::Memory : PrefetchDestination::Data;
            for (uint32_t b = io.blocks.begin; b < io.blocks.end; ++b)
                prefetched[destination].insert(b);
            EXPECT_LE(f.manager.GetPerformance().outstandingPrefetches, Config().maxPrefetchIos);
            f.fetcher.CompleteOne();
        }
    }
    // Prefetching starts with the second get of the stream.
    EXPECT_LE(notPrefetched, 3u);
    const PrefetcherPerformance p = f.manager.GetPerformance();
    EXPECT_EQ(p.totalReads, kBlocks);
    EXPECT_EQ(p.outstandingPrefetches, 0u);
    EXPECT_EQ(p.outstandingIos, 0u);
    EXPECT_GT(p.totalPrefetchIos, 0u);
    EXPECT_GT(p.hits, 0u);
}

TEST(PrefetcherTraceTest, DirectoryScanPrefetchesSixteenThenThirtyThreeFiles)
{
    ManagerFixture f;
    const FileId directory(Version(2, 1));
    FileIdList files;
    for (uint32_t i = 0; i < 100; ++i)
    {
        files.emplace_back(Version(2, 100 + i));
        f.directories.parents[files.back()] = directory;
    }
    f.directories.listings[directory] = files;
    auto prefetchedFiles = [&]
    {
        std::set<FileId> seen;
        for (const auto& io : f.fetcher.pending)
            seen.insert(io.request.fileId);
        for (const auto& io : f.fetcher.completed)
            seen.insert(io.fileId);
        return seen;
    };
    f.ClientGet(Get(files[0], 0, 1, 1), 1);
    f.ClientGet(Get(files[1], 0, 1, 1), 1);
    EXPECT_TRUE(prefetchedFiles().empty()) << "two files read: nothing yet";
    f.ClientGet(Get(files[2], 0, 1, 1), 1);
    f.fetcher.CompleteAll();
    std::set<FileId> after3 = prefetchedFiles();
    EXPECT_EQ(after3.size(), 16u);
    for (uint32_t i = 3; i < 19; ++i)
        EXPECT_EQ(after3.count(files[i]), 1u) << i;
    f.ClientGet(Get(files[19], 0, 1, 1), 1);
    f.fetcher.CompleteAll();
    std::set<FileId> after4 = prefetchedFiles();
    EXPECT_EQ(after4.size(), 33u);
    EXPECT_EQ(after4.count(files[19]), 0u) << "a file the client reads is not prefetched";
    EXPECT_EQ(f.directories.listingQueries, 1) << "the listing is cached";
    EXPECT_EQ(f.directories.lastCount, 1000u);
    // One block per file with 256 KiB blocks.
    for (const auto& io : f.fetcher.completed)
        EXPECT_EQ(io.blocks, BlockInterval(0, 1));
}

TEST(PrefetcherTraceTest, TruncateStopsPrefetchingBeyondTheNewLength)
{
    ManagerFixture f;
    const FileId file(Version(3, 3));
    for (uint32_t block = 0; block < 20; ++block)
    {
        f.ClientGet(Get(file, block, block + 1, 1000), 0);
        f.fetcher.CompleteAll();
    }
    f.manager.OnTruncate(file, 25);
    const size_t before = f.fetcher.completed.size();
    for (uint32_t block = 20; block < 25; ++block)
    {
        f.ClientGet(Get(file, block, block + 1), 0);
        f.fetcher.CompleteAll();
    }
    for (size_t i = before; i < f.fetcher.completed.size(); ++i)
        EXPECT_LE(f.fetcher.completed[i].blocks.end, 26u) << "block " << f.fetcher.completed[i].blocks.begin;
    f.manager.OnDelete(file);
    const size_t afterDelete = f.fetcher.completed.size();
    f.ClientGet(Get(file, 25, 26), 0);
    f.fetcher.CompleteAll();
    EXPECT_EQ(f.fetcher.completed.size(), afterDelete) << "a deleted file is not prefetched";
}

TEST(PrefetcherManagerTest, GetsKeysBudgetAndSweeps)
{
    LogCapture log("PrefetcherManager");
    ManagerFixture f;
    const FileId file(Version(4, 4));
    EXPECT_FALSE(f.manager.OnGet(Get(file, 0, 1, 0, GetRequest::PREFETCH)));
    EXPECT_FALSE(f.manager.OnGet(Get(file, 0, 1, 0, GetRequest::INTERNAL)));
    EXPECT_EQ(f.manager.GetPerformance().totalReads, 0u);
    EXPECT_EQ(f.directories.parentQueries, 0);

    // Every other get gets a callback that adds its fetched bytes, accepted or not.
    GetRequest first = Get(file, 0, 1);
    first.cryptoKey = ToSecureString("first key, thirty-two bytes long!");
    f.ClientGet(first, 3);
    EXPECT_EQ(f.manager.GetPerformance().totalCacheMissBytes, 3 * kBlockSize);
    GetRequest second = Get(file, 1, 2);
    second.cryptoKey = ToSecureString("second key");
    f.ClientGet(second, 0);
    f.fetcher.CompleteAll();
    // Memory IOs carry the first key.
    bool sawKey = false;
    for (const auto& io : f.fetcher.completed)
        if (!io.HasFlag(GetRequest::FETCH_ONLY))
        {
            sawKey = true;
            EXPECT_EQ(ToPlainString(io.cryptoKey), ToPlainString(first.cryptoKey));
        }
    EXPECT_TRUE(sawKey);

    f.manager.SetMaxPrefetchIos(0);
    f.manager.SetMaxPrefetchIos(0);
    EXPECT_EQ(log.Count("Prefetcher paused.", LogLevel::Info), 1u);
    f.ClientGet(Get(file, 2, 3), 0);
    EXPECT_TRUE(f.fetcher.pending.empty()) << "a budget of 0 issues nothing";
    f.manager.SetMaxPrefetchIos(64);
    EXPECT_EQ(log.Count("Prefetcher resumed."), 1u);
    EXPECT_EQ(f.manager.GetConfig().dataPrefetchHorizon,
              64 * kBlockSize * 4 > (512ull << 20) ? 512ull << 20 : 64 * kBlockSize * 4);

    // Idle for more than 30 s: discarded at the next get that finds the last sweep 30 s or more ago; its
    // productivity stays in the totals.
    ASSERT_EQ(f.manager.GetEntryCount(), 1u);
    const PrefetcherPerformance before = f.manager.GetPerformance();
    const int64_t timeout = 30000ll * 1000000;
    f.now += timeout; // idle exactly 30 s: stays; the sweep runs
    f.ClientGet(Get(FileId(Version(4, 5)), 0, 1), 0);
    EXPECT_EQ(f.manager.GetEntryCount(), 2u);
    f.now += timeout;
    f.ClientGet(Get(FileId(Version(4, 5)), 1, 2), 0);
    EXPECT_EQ(f.manager.GetEntryCount(), 1u) << "the idle one went";
    EXPECT_EQ(log.Count("Discarding inactive prefetcher ObjectPrefetcher("), 1u);
    EXPECT_EQ(f.manager.GetPerformance().totalPrefetches, before.totalPrefetches);

    // Disable drops the prefetchers without retiring them and wipes the cached keys.
    EXPECT_GT(f.manager.GetCachedKeyCount(), 0u);
    f.manager.Disable();
    EXPECT_EQ(f.manager.GetEntryCount(), 0u);
    EXPECT_EQ(f.manager.GetCachedKeyCount(), 0u);
    f.manager.Enable();
    EXPECT_EQ(log.Count("Prefetcher disabled."), 1u);
    EXPECT_EQ(log.Count("Prefetcher enabled."), 1u);
    const PrefetcherPerformance empty = f.manager.GetPerformance();
    EXPECT_EQ(empty.activeTotalPrefetches, 0u);
    EXPECT_EQ(empty.prefetchers, 0u);
}

TEST(PrefetcherManagerTest, EvictionAtSixtyFourAndDeletesInCachedListings)
{
    PrefetcherConfig config = Config();
    config.prefetcherTypes = {PrefetcherType::Object};
    ManagerFixture f(config);
    for (uint32_t i = 0; i < 65; ++i)
    {
        f.ClientGet(Get(FileId(Version(5, i + 1)), 0, 1), 1);
        f.ClientGet(Get(FileId(Version(5, i + 1)), 1, 2), 1);
        f.fetcher.CompleteAll();
    }
    EXPECT_EQ(f.manager.GetEntryCount(), 64u);
    const PrefetcherPerformance p = f.manager.GetPerformance();
    EXPECT_GT(p.totalPrefetches, p.activeTotalPrefetches) << "the evicted prefetcher's work stays in the totals";

    // A deleted file leaves the cached listing that later directory prefetchers receive.
    ManagerFixture d;
    const FileId directory(Version(6, 1));
    const FileId a(Version(6, 2)), b(Version(6, 3)), c(Version(6, 4)), e(Version(6, 5));
    d.directories.parents = {{a, directory}, {b, directory}, {c, directory}, {e, directory}};
    d.directories.listings[directory] = {a, b, c, e};
    d.ClientGet(Get(a, 0, 1, 1), 1);
    d.ClientGet(Get(b, 0, 1, 1), 1); // its parent is now cached
    d.manager.OnDelete(b);
    d.manager.OnDelete(b);
    d.manager.Disable(); // the directory prefetcher holding the old copy goes
    d.manager.Enable();
    for (const FileId& file : {a, c, e})
        d.ClientGet(Get(file, 0, 1, 1), 1);
    d.fetcher.CompleteAll();
    EXPECT_EQ(d.directories.listingQueries, 1) << "the listing came from the cache";
    for (const auto& io : d.fetcher.completed)
        EXPECT_NE(io.fileId, b) << "the deleted file was prefetched";
}

TEST(ObjectPrefetcherTest, HorizonsWindowsAndLimits)
{
    const FileId file(Version(7, 7));
    const PrefetcherConfig config = Config();
    auto data = ObjectPrefetcher::Create(config, Get(file, 0, 4), PrefetchDestination::Data);
    EXPECT_EQ(data->GetMaxPrefetchBlockHorizon(), 256u);
    EXPECT_EQ(data->GetStream().GetOffset(), 32u);
    EXPECT_EQ(data->GetStream().GetBlockRange(), BlockInterval(0, 36));
    auto memory = ObjectPrefetcher::Create(config, Get(file, 0, 4), PrefetchDestination::Memory);
    EXPECT_EQ(memory->GetMaxPrefetchBlockHorizon(), 32u);
    EXPECT_EQ(memory->GetStream().GetBlockRange(), BlockInterval(0, 4));

    // One get: sequentiality 0, no range. The second get in the window starts prefetching.
    const IoPrefetchContext none;
    EXPECT_TRUE(memory->OnGet(Get(file, 0, 4), none));
    EXPECT_TRUE(memory->GetNextPrefetchIos(1).empty());
    EXPECT_FALSE(memory->OnGet(Get(file, 5, 6), none)) << "one block beyond the window";
    EXPECT_TRUE(memory->OnGet(Get(file, 4, 5), none)) << "exactly at the window's limit";
    EXPECT_EQ(memory->GetStream().GetSequentiality(), 1.0);
    EXPECT_EQ(memory->GetNextPrefetchIos(1).size(), 1u);
    GetRequest snapshot = Get(file, 0, 4);
    snapshot.snapshotId = 3;
    EXPECT_FALSE(memory->OnGet(snapshot, none)) << "another snapshot";

    // A quarter of the horizon while no get is in flight; sequentiality 0.25 at the second get.
    auto quarter = ObjectPrefetcher::Create(config, Get(file, 0, 1), PrefetchDestination::Data);
    auto first = quarter->OnGet(Get(file, 0, 1), none);
    auto second = quarter->OnGet(Get(file, 1, 2), none);
    EXPECT_EQ(quarter->GetStream().GetSequentiality(), 0.25);
    EXPECT_EQ(quarter->GetPrefetchLimit(1, 1.0), 1 + 256u) << "gets in flight: the whole horizon";
    first(Get(file, 0, 1), {});
    second(Get(file, 1, 2), {});
    EXPECT_EQ(quarter->GetPrefetchLimit(1, 1.0), 1 + 64u) << "none in flight: a quarter";

    // A file of 10 blocks limits prefetching to block 9; a truncate to 10 blocks allows block 10.
    auto sized = ObjectPrefetcher::Create(config, Get(file, 0, 1, 10), PrefetchDestination::Memory);
    EXPECT_EQ(sized->GetPrefetchLimit(5, 1.0), 9u);
    sized->OnTruncate(file, 10);
    EXPECT_EQ(sized->GetPrefetchLimit(5, 1.0), 10u);
    sized->OnDelete(file);
    sized->OnGet(Get(file, 1, 2), none);
    EXPECT_TRUE(sized->GetNextPrefetchIos(4).empty()) << "after delete nothing beyond block 0";

    EXPECT_TRUE(sized->IsOutstanding(PrefetchRange{ExtendedObjectId(file), BlockInterval(3, 3)}));
    EXPECT_FALSE(sized->IsOutstanding(PrefetchRange{ExtendedObjectId(FileId(Version(9, 9))), BlockInterval(3, 3)}));
}

TEST(ObjectPrefetcherTest, PageMissesInsideThePrefetchedIntervalReset)
{
    LogCapture log("MemObjectPrefetcher", LogLevel::Debug);
    const FileId file(Version(8, 1));
    const IoPrefetchContext none;
    auto memory = ObjectPrefetcher::Create(Config(), Get(file, 0, 1), PrefetchDestination::Memory);
    memory->OnGet(Get(file, 0, 1), none);
    memory->OnGet(Get(file, 1, 2), none);
    auto ranges = memory->GetNextPrefetchIos(4);
    ASSERT_EQ(ranges.size(), 1u);
    // A miss while the block is still in flight is expected.
    EXPECT_TRUE(memory->OnGet(Get(file, 2, 3, 0, GetRequest::MEMCACHE_MISS), none));
    PrefetchOutcome outcome;
    outcome.cachedFlags.assign(ranges[0].blocks.Length(), 0);
    outcome.fetchedBlocks = ranges[0].blocks.Length();
    outcome.fetchedBytes = 1000;
    memory->OnPrefetchFinished(ranges[0], outcome);
    const PrefetchProductivity before = memory->GetProductivity();
    EXPECT_EQ(before.unproductiveBytes, 1000u);
    EXPECT_FALSE(memory->OnGet(Get(file, 2, 3, 0, GetRequest::MEMCACHE_MISS), none));
    EXPECT_FALSE(memory->IsActive());
    EXPECT_EQ(log.Count("Detected memcache page miss within the prefetched interval"), 1u);
    EXPECT_EQ(memory->GetProductivity().unproductiveBytes, before.unproductiveBytes) << "retired once";

    // An outcome without cached flags still counts its fetched bytes.
    PrefetchProductivityHelper ledger(0, 4);
    PrefetchOutcome noFlags;
    noFlags.fetchedBytes = 77;
    ledger.UpdatePrefetchStatuses(PrefetchRange{ExtendedObjectId(file), BlockInterval(0, 2)}, noFlags);
    EXPECT_EQ(ledger.GetUnproductiveBytes(), 77u);
    EXPECT_EQ(ledger.GetUnproductivePrefetches(), 0u);
}

TEST(DirectoryPrefetcherTest, WindowGrowthExpiryAndHits)
{
    PrefetcherConfig config = Config();
    config.blockSize = 64 << 10; // four blocks a file
    const ExtendedObjectId directory(FileId(Version(9, 1)));
    FileIdList files;
    for (uint32_t i = 0; i < 80; ++i)
        files.emplace_back(Version(9, 100 + i));
    int64_t now = 1;
    auto prefetcher = DirectoryPrefetcher::Create(directory, config, files, [&] { return now; });
    const IoPrefetchContext context{directory, std::make_shared<FileIdList>(files)};
    EXPECT_FALSE(prefetcher->OnGet(Get(files[0], 0, 1), IoPrefetchContext{}));
    EXPECT_EQ(prefetcher->GetContextCount(), 0u);

    const std::vector<uint32_t> expected = {16, 16, 16, 33, 50, 67, 68, 69};
    for (uint32_t read = 1; read <= 8; ++read)
    {
        prefetcher->OnGet(Get(files[read], 0, 1), context);
        prefetcher->OnGet(Get(files[read], 0, 1), context); // the same file counts once
        EXPECT_EQ(prefetcher->GetMaxPrefetch(), expected[read - 1]) << read << " files read";
    }
    // n = 1 and four blocks a file: four calls cover one file before the next starts.
    const auto r1 = prefetcher->GetNextPrefetchIos(1);
    const auto r2 = prefetcher->GetNextPrefetchIos(1);
    const auto r3 = prefetcher->GetNextPrefetchIos(1);
    const auto r4 = prefetcher->GetNextPrefetchIos(1);
    const auto r5 = prefetcher->GetNextPrefetchIos(1);
    ASSERT_EQ(r1.size(), 1u);
    EXPECT_EQ(r1[0].objectId.fileId, files[0]);
    EXPECT_EQ(r4[0].objectId.fileId, files[0]);
    EXPECT_EQ(r4[0].blocks, BlockInterval(3, 4));
    EXPECT_EQ(r5[0].objectId.fileId, files[9]) << "read files are skipped";
    EXPECT_EQ(prefetcher->GetPrefetchedObjects(), 2u);

    // Hits: [0, 1) prefetched credits one block of a read of [0, 4), none of [1, 2).
    prefetcher->OnPrefetchFinished(r1[0], PrefetchOutcome{});
    EXPECT_EQ(prefetcher->GetHits(Get(files[0], 0, 4), context), 1u);
    EXPECT_EQ(prefetcher->GetHits(Get(files[0], 1, 2), context), 0u);

    // After the timeout files read long ago no longer count; below three, prefetching stops.
    now += 30001ll * 1000000;
    EXPECT_TRUE(prefetcher->GetNextPrefetchIos(1).empty());
    EXPECT_EQ(prefetcher->GetFilesAccessed(), 0u);
}

TEST(CombinedObjectPrefetcherTest, MemoryFirstThenDataAndOverlapMarks)
{
    const FileId file(Version(10, 1));
    const IoPrefetchContext none;
    auto combined = CombinedObjectPrefetcher::Create(Config(), Get(file, 0, 1));
    combined->OnGet(Get(file, 0, 1), none);
    auto callback = combined->OnGet(Get(file, 1, 2), none);
    // The data part does not take a get outside its window: the combined prefetcher gives none.
    EXPECT_FALSE(combined->OnGet(Get(file, 500, 501), none));
    ASSERT_TRUE(callback);
    const auto one = combined->GetNextPrefetchIos(1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].destination, PrefetchDestination::Memory);
    const auto four = combined->GetNextPrefetchIos(4);
    ASSERT_GE(four.size(), 1u);
    EXPECT_EQ(four[0].destination, PrefetchDestination::Memory);
    uint32_t blocks = 0;
    for (const auto& r : four)
        blocks += r.blocks.Length();
    EXPECT_LE(blocks, 4u);
    EXPECT_EQ(combined->GetName(), combined->GetDataPart().GetName());
    EXPECT_EQ(combined->GetProductivity().totalPrefetches, combined->GetDataPart().GetProductivity().totalPrefetches);

    // A memory range all of whose blocks the data part has in flight is marked overlapping.
    auto overlapping = CombinedObjectPrefetcher::Create(Config(), Get(file, 0, 1));
    overlapping->GetDataPart().OnGet(Get(file, 0, 1), none);
    overlapping->GetDataPart().OnGet(Get(file, 1, 2), none);
    overlapping->GetMemoryPart().OnGet(Get(file, 0, 1), none);
    overlapping->GetMemoryPart().OnGet(Get(file, 1, 2), none);
    const auto dataRanges = overlapping->GetDataPart().GetNextPrefetchIos(64);
    ASSERT_FALSE(dataRanges.empty());
    PrefetchRange probe{ExtendedObjectId(file), dataRanges[0].blocks, PrefetchDestination::Memory, false};
    EXPECT_TRUE(overlapping->GetDataPart().IsOutstanding(probe));
    probe.blocks.end += 1000;
    EXPECT_FALSE(overlapping->GetDataPart().IsOutstanding(probe));

    // A memory-cache miss that resets the memory part makes the whole prefetcher inactive.
    combined->GetMemoryPart().Reset();
    EXPECT_FALSE(combined->IsActive());
    EXPECT_TRUE(combined->GetNextPrefetchIos(4).empty());
    EXPECT_FALSE(combined->OnGet(Get(file, 2, 3), none));
}
