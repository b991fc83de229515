// The prefetcher stage inside an owner actor over a store double: activity switches, the read path's
// reports to the manager, prefetch IOs and their failures, the stop with IOs running and posted, the
// directory queries through the file system layer, and the REST handlers.

#include <sstream>

#include <Poco/Net/NameValueCollection.h>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Compressor/BlockCompressor.h"
#include "BlockStore/Compressor/BlockCompressorRest.h"
#include "BlockStore/MemCache/MemCacheRest.h"
#include "BlockStore/Prefetcher/BlockStorePrefetcherRest.h"
#include "BlockStore/Prefetcher/CombinedObjectPrefetcher.h"
#include "BlockStore/Prefetcher/FileSystemDirectoryQueries.h"
#include "Common/Compressor/Lz4Compressor.h"
#include "FileStoreDouble.h"
#include "FileSystem/Client/FileSystemClientLibrary.h"
#include "FileSystem/Client/FileSystemInternal.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/NotImplementedFileSystem.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace ChainTest;

namespace
{
constexpr uint64_t kBlockSize = 4096;

class PrefetcherStageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_store = new StoreDouble(&m_allocator);
        StoreDouble* store = m_store;
        m_storeRef = TestSystem().CreateActorOf(UniqueName("DataCache"), [store] { return store; });
        auto storeRef = m_storeRef;
        m_owner = new FileStoreDouble(storeRef, kBlockSize);
        FileStoreDouble* owner = m_owner;
        m_ownerRef = TestSystem().CreateActorOf(UniqueName("FileStore"), [owner] { return owner; });
        for (uint32_t id = 0; id < 64; ++id)
            m_store->SetStored(m_file, id,
                               StoredBlock{std::string(kBlockSize, char('a' + id % 26)), std::string(1024, '\0')});
    }
    void TearDown() override
    {
        TestSystem().StopActor(m_ownerRef, 30);
        TestSystem().StopActor(m_storeRef, 30);
    }

    GetRequest Request(BlockInterval blocks, uint32_t sizeInBlocks = 64) const
    {
        GetRequest request;
        request.fileId = m_file;
        request.blocks = blocks;
        request.sizeInBlocks = sizeInBlocks;
        return request;
    }
    // The file store's read path: memory first, then the rest.
    std::vector<Block> Read(BlockInterval blocks)
    {
        std::vector<Block> result;
        RunOn(m_ownerRef,
              [&]
              {
                  GetRequest request = Request(blocks);
                  CachedResult cached = m_owner->prefetcher->GetCached(&request);
                  for (const Block* block : cached.blocks)
                      result.emplace_back(block->id, block->buffer.Clone());
                  m_owner->prefetcher->OnMemCacheHit(&request, cached);
                  if (cached.remainingRequest)
                      for (Block& block : m_owner->prefetcher->FetchAndFillCache(cached.remainingRequest.get()))
                          result.push_back(std::move(block));
              });
        return result;
    }
    uint64_t ManagerReads()
    {
        uint64_t reads = 0;
        RunOn(m_ownerRef, [&] { reads = m_owner->prefetcher->GetManager().GetPerformance().totalReads; });
        return reads;
    }
    void HoldGets(bool hold) { ExternCall(MessagePriority::Normal, m_storeRef, &StoreDoubleControl::HoldGets, hold); }
    void ReleaseGets() { ExternCall(MessagePriority::Normal, m_storeRef, &StoreDoubleControl::Release); }

    BlockBufferAllocator m_allocator{kBlockSize};
    StoreDouble* m_store = nullptr;
    ActorRef m_storeRef;
    FileStoreDouble* m_owner = nullptr;
    ActorRef m_ownerRef;
    const FileId m_file{Version(12, 1)};
};
} // namespace

TEST_F(PrefetcherStageTest, ActiveOnlyWithBothSwitchesOn)
{
    LogCapture log("PrefetcherManager");
    auto control = [&](auto method, auto... args)
    { return ExternCall(MessagePriority::Normal, m_ownerRef, method, args...); };
    EXPECT_TRUE(control(&PrefetcherControl::IsEnabled));
    control(&PrefetcherControl::OnCacheEnabled, false);
    EXPECT_FALSE(control(&PrefetcherControl::IsEnabled));
    EXPECT_FALSE(control(&PrefetcherControl::GetInfo).enabled);
    EXPECT_EQ(control(&PrefetcherControl::GetPrefetcherPerformance).maxIos, 0u) << "all zeros while inactive";
    // Reads still pass through to the memory cache stage.
    EXPECT_EQ(Read(BlockInterval(0, 2)).size(), 2u);
    control(&PrefetcherControl::SetEnabled, false);
    control(&PrefetcherControl::SetEnabled, true);
    EXPECT_FALSE(control(&PrefetcherControl::IsEnabled)) << "the data cache switch is still off";
    control(&PrefetcherControl::OnCacheEnabled, true);
    EXPECT_TRUE(control(&PrefetcherControl::IsEnabled));
    EXPECT_EQ(log.Count("Prefetcher disabled."), 1u);
    EXPECT_EQ(log.Count("Prefetcher enabled."), 1u);
    control(&PrefetcherControl::OnGetLimitChanged, 0u);
    EXPECT_EQ(control(&PrefetcherControl::GetPrefetcherPerformance).maxIos, 0u);
}

// A read served from memory up to block 5 tells the manager [0, 6) once (first read), and the rest
// through the fetch; reads of blocks read before are not reported; prefetches never are.
TEST_F(PrefetcherStageTest, ReadsReportFirstReadsAndFetchesToTheManager)
{
    ExternCall(MessagePriority::Normal, m_ownerRef, &PrefetcherControl::OnGetLimitChanged, 0u); // no prefetch IOs
    Read(BlockInterval(0, 6));
    const uint64_t afterFill = ManagerReads();
    EXPECT_EQ(afterFill, 6u);
    // Drop block 6 and beyond from memory, as a put of them would.
    RunOn(m_ownerRef,
          [&]
          {
              GetRequest warm = Request(BlockInterval(0, 6));
              m_owner->memCache->GetCached(&warm, false); // 0..5 now read twice: no first read left
          });
    Read(BlockInterval(0, 8));
    EXPECT_EQ(ManagerReads(), afterFill + 2) << "only the fetched [6, 8) is reported";

    // Fresh blocks read for the first time from memory: the hit [10, 14) is reported as such.
    RunOn(m_ownerRef,
          [&]
          {
              GetRequest prefetch = Request(BlockInterval(10, 14));
              prefetch.flags = GetRequest::PREFETCH;
              m_owner->prefetcher->Get(&prefetch); // fills memory, not reported
          });
    EXPECT_EQ(ManagerReads(), afterFill + 2);
    Read(BlockInterval(10, 16));
    EXPECT_EQ(ManagerReads(), afterFill + 2 + 4 + 2);
}

TEST_F(PrefetcherStageTest, TruncatesTellTheBlocksKept)
{
    ExternCall(MessagePriority::Normal, m_ownerRef, &PrefetcherControl::OnGetLimitChanged, 0u);
    Read(BlockInterval(0, 1));
    auto lastBlock = [&]
    {
        uint32_t last = 0;
        RunOn(m_ownerRef,
              [&]
              {
                  auto& manager = m_owner->prefetcher->GetManager();
                  auto combined =
                      std::dynamic_pointer_cast<CombinedObjectPrefetcher>(manager.GetEntries().front()->prefetcher);
                  last = combined->GetDataPart().GetLastBlock();
              });
        return last;
    };
    for (const bool withData : {true, false})
    {
        PutRequest truncate;
        truncate.fileId = m_file;
        truncate.blocks.emplace_back(7, withData ? BlockBuffer(ToMemRange(std::string("end")), MemRange(), &m_allocator)
                                                 : BlockBuffer(&m_allocator));
        RunOn(m_ownerRef, [&] { m_owner->prefetcher->Truncate(&truncate); });
        EXPECT_EQ(lastBlock(), withData ? 8u : 7u);
    }
    PutRequest empty;
    empty.fileId = m_file;
    EXPECT_EQ(ThrownMessage([&] { RunOn(m_ownerRef, [&] { m_owner->prefetcher->Truncate(&empty); }); }),
              "Empty blocks");
}

TEST_F(PrefetcherStageTest, AFailedPrefetchIoGivesAnEmptyOutcome)
{
    LogCapture log("", LogLevel::Debug);
    m_store->failGets = true;
    PrefetchOutcome outcome;
    outcome.fetchedBlocks = 99;
    RunOn(m_ownerRef,
          [&]
          {
              GetRequest request = Request(BlockInterval(3, 4), 0);
              request.flags = GetRequest::PREFETCH | GetRequest::NO_RETRY;
              m_owner->prefetcher->Fetch(request, [&](PrefetchOutcome o) { outcome = std::move(o); });
          });
    EXPECT_EQ(outcome.fetchedBlocks, 0u);
    EXPECT_TRUE(outcome.cachedFlags.empty());
    EXPECT_EQ(log.Count("Error prefetching for "), 1u);
}

// The stop waits for the three IOs in progress; afterwards a fetch makes no IO but still reports.
TEST_F(PrefetcherStageTest, StopWaitsForRunningIosAndRefusesLaterOnes)
{
    LogCapture log("", LogLevel::Info);
    HoldGets(true);
    int done = 0;
    std::vector<std::future<void>> ios;
    for (uint32_t i = 0; i < 3; ++i)
        ios.push_back(StartOn(m_ownerRef,
                              [&, i]
                              {
                                  GetRequest request = Request(BlockInterval(20 + i, 21 + i), 0);
                                  request.flags = GetRequest::PREFETCH | GetRequest::NO_RETRY | GetRequest::FETCH_ONLY;
                                  m_owner->prefetcher->Fetch(request, [&](PrefetchOutcome) { ++done; });
                              }));
    ASSERT_TRUE(m_store->WaitHeld(3));
    std::future<void> stop = StartOn(m_ownerRef, [&] { m_owner->prefetcher->OnStop(); });
    RunOn(m_ownerRef, [] {});
    EXPECT_EQ(log.Count("Awaiting the completion of 3 fetch IOs"), 1u);
    EXPECT_NE(stop.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    HoldGets(false);
    ReleaseGets();
    stop.get();
    for (auto& io : ios)
        io.get();
    EXPECT_EQ(done, 3);
    const int gets = m_store->Calls("Get");
    bool reported = false;
    RunOn(m_ownerRef,
          [&] {
              m_owner->prefetcher->Fetch(Request(BlockInterval(30, 31), 0), [&](PrefetchOutcome) { reported = true; });
          });
    EXPECT_TRUE(reported);
    EXPECT_EQ(m_store->Calls("Get"), gets) << "no IO after the stop";
}

// Prefetch IOs are posted to the owner and run later. A stop right after the read that posted them must
// not return before they were delivered, and they make no IO. (Some may be delivered, and post more,
// while the reads wait for the store: only what is left when the stop starts is counted on, and the IOs
// already running then may still reach the store.)
TEST_F(PrefetcherStageTest, StopWaitsForPostedFetchesThatMakeNoIo)
{
    LogCapture log("", LogLevel::Info);
    int posted = 0;
    int deliveredAtStop = 0;
    RunOn(m_ownerRef,
          [&]
          {
              // Two reads make a stream; the second posts prefetch IOs to this actor's mailbox.
              for (uint32_t block = 0; block < 2; ++block)
              {
                  GetRequest request = Request(BlockInterval(block, block + 1));
                  request.cryptoKey = ToSecureString(std::string(32, 'k'));
                  m_owner->prefetcher->FetchAndFillCache(&request);
              }
              const PrefetcherPerformance before = m_owner->prefetcher->GetManager().GetPerformance();
              posted = m_owner->fetchesDelivered +
                       static_cast<int>(before.outstandingPrefetches + before.outstandingOverlapPrefetches);
              const int gets = m_store->Calls("Get");
              m_owner->prefetcher->OnStop();
              // Every posted fetch was delivered (and reported back) before the stop returned.
              const PrefetcherPerformance after = m_owner->prefetcher->GetManager().GetPerformance();
              EXPECT_EQ(after.outstandingPrefetches + after.outstandingOverlapPrefetches, 0u);
              // Only the fetch IOs that were running when the stop began reached the store since.
              int running = -1;
              const std::string marker = "Awaiting the completion of ";
              for (const std::string& text : log.Texts())
                  if (size_t at = text.find(marker); at != std::string::npos)
                      running = std::stoi(text.substr(at + marker.size()));
              ASSERT_GE(running, 0);
              EXPECT_LE(m_store->Calls("Get"), gets + running);
              deliveredAtStop = m_owner->fetchesDelivered;
              m_owner->prefetcher.reset();
          });
    // Nothing was left in the mailbox for later.
    RunOn(m_ownerRef, [] {});
    EXPECT_EQ(m_owner->fetchesDelivered, deliveredAtStop);
    EXPECT_GT(posted, 0);
}

namespace
{
// A file system actor answering the two directory queries.
class FileSystemDouble : public CallableActor<FileSystemInternal>
{
public:
    FileId GetEntryParentId(const FileId& entry, unsigned int snapshotId) override
    {
        lastSnapshot = snapshotId;
        return FileId(Version(entry.GetVersion().GetNodeId(), 1000));
    }
    std::vector<FileId> ReadDirForPrefetch(const FileId& directory, unsigned int count, unsigned int) override
    {
        lastCount = count;
        return {FileId(Version(1, 1)), FileId(Version(1, 2))};
    }
    FileId GetEntryId(const path&, bool) override { NotImplemented(); }
    FsEntry::Type GetEntryType(const path&, bool) override { NotImplemented(); }
    FileHandle CreateInternalFile(const path&, const FileSystem::LockingOptions&) override { NotImplemented(); }
    PreloadDirEntriesResult ReadDirForPinning(const FileId&, uint32_t) override { NotImplemented(); }
    RawFileSystemManagerCommon::FsEntryResult GetEncryptedEntry(const FileId&, uint32_t) override { NotImplemented(); }
    PrelockListGen::FilePrelockList ListLockableSiblings(const FileId&) override { NotImplemented(); }
    PrelockListGen::FilePrelockList GenerateFutureFileIds(uint64_t) override { NotImplemented(); }
    void ImposePullDataBarrier(const VecFileIds&) override { NotImplemented(); }
    bool GetFileMetadata(const FileId&, FileMetadata*) const override { NotImplemented(); }
    void FillOsAttributes(FsEntry*) const override { NotImplemented(); }
    bool FillMetadata(FsEntry*) const override { NotImplemented(); }
    unsigned lastSnapshot = 0;
    unsigned lastCount = 0;
};
} // namespace

TEST_F(PrefetcherStageTest, DirectoryQueriesGoThroughTheFileSystemActor)
{
    std::shared_ptr<FileIdList> before;
    RunOn(m_ownerRef, [&] { before = m_owner->prefetcher->AwaitReadDirFiles(ExtendedObjectId(m_file), 10); });
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->empty()) << "no file system actor yet";

    InitFileSystemClientLibrary();
    auto* fileSystem = new FileSystemDouble();
    ActorRef fileSystemRef = TestSystem().CreateActorOf(UniqueName("FileSystem"), [fileSystem] { return fileSystem; });
    ExternCall(MessagePriority::Normal, m_ownerRef, &PrefetcherControl::InjectDependencyActors, fileSystemRef);
    ExtendedObjectId parent;
    std::shared_ptr<FileIdList> files;
    RunOn(m_ownerRef,
          [&]
          {
              parent = m_owner->prefetcher->AwaitGetParentDirectory(ExtendedObjectId(m_file, 4));
              files = m_owner->prefetcher->AwaitReadDirFiles(parent, 1000);
          });
    EXPECT_EQ(parent, ExtendedObjectId(FileId(Version(12, 1000)), 4));
    EXPECT_EQ(fileSystem->lastSnapshot, 4u);
    EXPECT_EQ(fileSystem->lastCount, 1000u);
    EXPECT_EQ(files->size(), 2u);
    TestSystem().StopActor(fileSystemRef, 30);
}

TEST_F(PrefetcherStageTest, MemCacheRestAnswersPerfAsGoldenJson)
{
    MemCacheRest rest(m_ownerRef);
    auto get = [&](const std::string& path)
    {
        std::ostringstream out;
        rest.OnGet(path, HttpHeaders(), HttpParameters(), nullptr, &out);
        return out.str();
    };
    const std::string fresh = get("perf");
    const std::string golden = "{\n"
                               "    \"hitAfterLock\" : 0,\n"
                               "    \"hitBlocks\" : 0,\n"
                               "    \"hitBytes\" : 0,\n"
                               "    \"memCachePuts\" : 0,\n"
                               "    \"missAfterLock\" : 0,\n"
                               "    \"missBlocks\" : 0,\n"
                               "    \"missBytes\" : 0,\n"
                               "    \"outstandingPrefetches\" : 0,\n"
                               "    \"outstandingPrefetchesFO\" : 0,\n"
                               "    \"prefHitAfterLock\" : 0,\n"
                               "    \"prefMissAfterLock\" : 0,\n"
                               "    \"prefetchBlocks\" : 0,\n"
                               "    \"prefetchBytes\" : 0\n"
                               "}";
    EXPECT_EQ(fresh, golden);
    EXPECT_EQ(ThrownMessage([&] { get("perf/"); }), "This operation is not implemented.");
    EXPECT_EQ(ThrownMessage([&] { get("Perf"); }), "This operation is not implemented.");
    EXPECT_EQ(ThrownMessage([&] { rest.OnPut("perf", HttpHeaders(), HttpParameters(), nullptr, nullptr); }),
              "This operation is not implemented.");
    ExternCall(MessagePriority::Normal, m_ownerRef, &PrefetcherControl::OnGetLimitChanged, 0u);
    Read(BlockInterval(40, 44));
    EXPECT_NE(get("perf").find("\"missBlocks\" : 4,"), std::string::npos);
    EXPECT_NE(get("perf").find("\"missBytes\" : " + std::to_string(4 * kBlockSize) + ","), std::string::npos);
    Read(BlockInterval(40, 44));
    EXPECT_NE(get("perf").find("\"hitBlocks\" : 4,"), std::string::npos);
    rest.OnUnregister();
    EXPECT_EQ(ThrownMessage([&] { get("perf"); }), "Calling a stopped handler");
}

TEST_F(PrefetcherStageTest, PrefetcherAndCompressorRestHandlers)
{
    BlockStorePrefetcherRest prefetcherRest(m_ownerRef);
    std::ostringstream info;
    prefetcherRest.OnPut("off", HttpHeaders(), HttpParameters(), nullptr, nullptr);
    prefetcherRest.OnGet("info", HttpHeaders(), HttpParameters(), nullptr, &info);
    EXPECT_EQ(info.str(), "{\n    \"enabled\" : false\n}");
    prefetcherRest.OnPut("on", HttpHeaders(), HttpParameters(), nullptr, nullptr);
    std::ostringstream perf;
    prefetcherRest.OnGet("perf", HttpHeaders(), HttpParameters(), nullptr, &perf);
    EXPECT_NE(perf.str().find("\"prefetchStreams\" : 0"), std::string::npos);
    EXPECT_NE(perf.str().find("\"maxIos\" : 64"), std::string::npos);
    EXPECT_EQ(perf.str().find("activeUnproductive"), std::string::npos);

    auto* allocator = &m_allocator;
    ActorRef compressor = TestSystem().CreateActorOf(
        UniqueName("Compressor"),
        [=] { return new BlockCompressor(std::make_unique<Lz4Compressor>(), m_storeRef, nullptr, allocator); });
    BlockCompressorRest compressorRest(compressor);
    std::ostringstream compressorInfo, compressorPerf;
    compressorRest.OnGet("info", HttpHeaders(), HttpParameters(), nullptr, &compressorInfo);
    compressorRest.OnGet("perf", HttpHeaders(), HttpParameters(), nullptr, &compressorPerf);
    EXPECT_NE(compressorInfo.str().find("\"destageThreshold\" : 1024"), std::string::npos);
    EXPECT_NE(compressorInfo.str().find("\"enabled\" : true"), std::string::npos);
    EXPECT_NE(compressorPerf.str().find("\"concurrentDecompresses\" : 0"), std::string::npos);
    TestSystem().StopActor(compressor, 30);
}
