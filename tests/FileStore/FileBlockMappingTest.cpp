// The block mapping as the chain sees it: which edge blocks a write reads first, the operations its blocks
// carry, the one block of a truncation and the time update, on a file of 20 bytes in blocks of 8.

#include <gtest/gtest.h>

#include "FileStoreDoubles.h"
#include "TestSupport/ThrownMessage.h"

namespace FileStoreTest
{
namespace
{

using FileStore::FileStoreBase;
using FileStore::RequestOptions;

const SecureString KEY("file key");

template <class Method, class... Args> auto Call(const ActorRef& store, Method method, Args&&... args)
{
    return ExternCall(MessagePriority::Normal, store, method, std::forward<Args>(args)...);
}

class FileBlockMappingTest : public ::testing::Test
{
protected:
    // Without the memory cache every read reaches the chain.
    FileBlockMappingTest() { Call(harness.store, &BlockStore::MemCacheControl::SetMemCacheEnabled, false); }

    // A new file of 20 bytes: blocks 0 and 1 full, block 2 holding 4 bytes.
    FileId NewFile()
    {
        const FileId file = File(++m_files);
        Call(harness.store, &FileStore::FileNodeManagerBase::Create, file);
        Write(file, std::string(20, 'o'), 0);
        harness.chain->gets.clear();
        return file;
    }
    void Write(const FileId& file, const std::string& data, uint64_t offset, RequestOptions options = {})
    {
        Call(harness.store, &FileStoreBase::Put, file, ToMemRange(data), offset, KEY, options);
    }
    FileMetadata Metadata(const FileId& file)
    {
        FileMetadata metadata;
        EXPECT_TRUE(Call(harness.store, &FileStore::FileNodeManagerBase::GetFileMetadata, file, &metadata));
        return metadata;
    }

    Harness harness{8};

private:
    uint64_t m_files = 0;
};

TEST_F(FileBlockMappingTest, AWriteReadsOnlyTheEdgeBlocksWhoseOldBytesSurvive)
{
    struct Row
    {
        uint64_t begin;
        uint64_t end;
        std::vector<uint32_t> fetched;
    };
    const std::vector<Row> rows = {
        {8, 16, {}},     // on block boundaries
        {3, 10, {0, 1}}, // starts inside block 0, ends inside block 1 before the file's end
        {3, 5, {0}},     // inside one block, fetched once
        {17, 30, {2}},   // starts inside the last block, ends past the file's end
        {18, 22, {2}},   // starts and ends in the last block
        {16, 18, {2}},   // ends inside block 2 before the end
        {22, 23, {2}},   // past the end inside the last block: its data and the gap survive
        {25, 27, {}},    // a block that holds no data
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.begin) + ".." + std::to_string(row.end));
        const FileId file = NewFile();
        Write(file, std::string(row.end - row.begin, 'W'), row.begin);
        std::vector<uint32_t> fetched;
        for (const BlockStore::GetRequest& get : harness.chain->gets)
        {
            EXPECT_EQ(get.blocks.Length(), 1u);
            EXPECT_TRUE(get.HasFlag(BlockStore::GetRequest::INTERNAL));
            EXPECT_EQ(get.snapshotId, BlockStore::LIVE_SNAPSHOT_ID);
            fetched.push_back(get.blocks.begin);
        }
        EXPECT_EQ(fetched, row.fetched);
    }
}

TEST_F(FileBlockMappingTest, EachBlockOfAWriteCarriesTheFileUpToItsEnd)
{
    const FileId file = NewFile();
    const FileMetadata before = Metadata(file);
    Write(file, std::string(14, 'W'), 4);
    const auto& ops = harness.chain->lastPutOperations;
    ASSERT_EQ(ops.size(), 3u);
    for (size_t i = 0; i < ops.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(ops[i].updateTime, ops[0].updateTime + i);
        EXPECT_EQ(ops[i].createTime, before.creationTime);
        EXPECT_EQ(ops[i].fileSize, 20u); // never below the old size
    }
    // Blocks 0 and 1 end full; block 2 keeps its old 4 bytes: the write ends at 18, inside its data.
    EXPECT_EQ(ops[0].blockSize, 8u);
    EXPECT_EQ(ops[1].blockSize, 16u);
    EXPECT_EQ(ops[2].blockSize, 20u);
    EXPECT_EQ(Metadata(file).updateTime, ops[2].updateTime);

    // Pinning: the chain's answer becomes the outcome.
    EXPECT_EQ(Call(harness.store, &FileStoreBase::Put, file, ToMemRange("p"), uint64_t(0), KEY,
                   RequestOptions{RequestOptions::PIN}),
              FileStoreBase::PutOutcome::Pinned);
    EXPECT_EQ(Call(harness.store, &FileStoreBase::Put, file, ToMemRange("p"), uint64_t(0), KEY, RequestOptions{}),
              FileStoreBase::PutOutcome::None);
}

TEST_F(FileBlockMappingTest, ATruncationSendsOneBlockAndAnEmptyWriteNeverShrinks)
{
    const FileId file = NewFile();
    Call(harness.store, &FileStoreBase::SetEndOfFile, file, uint64_t(11), KEY);
    Call(harness.store, &FileStoreBase::SetEndOfFile, file, uint64_t(8), KEY);
    EXPECT_EQ(harness.chain->truncatedBlocks,
              (std::vector<std::pair<uint32_t, size_t>>{{1, 3}, {1, 0}})); // cut at 3 bytes; empty on a boundary
    EXPECT_EQ(Metadata(file).size, 8u);
    // An equal size is an empty write: no truncation, a new update time.
    const uint64_t updated = Metadata(file).updateTime;
    Call(harness.store, &FileStoreBase::SetEndOfFile, file, uint64_t(8), KEY);
    EXPECT_EQ(harness.chain->truncates, 2);
    EXPECT_GT(Metadata(file).updateTime, updated);
    // An empty write below the size keeps the size.
    Write(file, "", 3);
    EXPECT_EQ(Metadata(file).size, 8u);

    // A time update before the creation time lowers the creation time.
    Call(harness.store, &FileStoreBase::SetUpdateTime, file, uint64_t(1000), KEY);
    EXPECT_EQ(Metadata(file).updateTime, 1000u);
    EXPECT_EQ(Metadata(file).creationTime, 1000u);
    // Reading, writing and time updates need the record.
    const FileId unknown = File(99);
    EXPECT_EQ(ThrownMessage([&] { Write(unknown, "x", 0); }), "Invalid key.");
    EXPECT_EQ(ThrownMessage([&] { Call(harness.store, &FileStoreBase::SetUpdateTime, unknown, uint64_t(1), KEY); }),
              "Invalid key.");
    std::string buffer(4, '#');
    BasicMutableBuffer view(buffer.data(), buffer.size());
    EXPECT_EQ(ThrownMessage(
                  [&]
                  { Call(harness.store, &FileStoreBase::Get, unknown, &view, uint64_t(0), KEY, RequestOptions{}); }),
              "Invalid key.");
}

TEST(FileBlockMappingSnapshotTest, ASnapshotStoreRefusesPinnedReads)
{
    Harness harness(8, VolmarkV10, 7);
    const FileId file = File(1);
    harness.meta->store->Put(FileMetadataKvHelperBase::CreateHelper(VolmarkV10)->CreateKey(file),
                             FileMetadataKvHelperBase::CreateHelper(VolmarkV10)->CreateValue({16, 1, 1, {}}));
    std::string buffer(4, '#');
    BasicMutableBuffer view(buffer.data(), buffer.size());
    EXPECT_EQ(ThrownMessage(
                  [&] {
                      Call(harness.store, &FileStoreBase::Get, file, &view, uint64_t(0), KEY,
                           RequestOptions{RequestOptions::PIN});
                  }),
              "Pinning not supported for snapshots");
    EXPECT_EQ(Call(harness.store, &FileStoreBase::Get, file, &view, uint64_t(0), KEY, RequestOptions{}).Size(), 4u);
    EXPECT_EQ(harness.chain->gets.back().snapshotId, 7u);
}

TEST(FileBlockMappingSnapshotTest, ASnapshotStoreKeepsAtMost32MiBInMemoryAndNoPrefetchedBlocks)
{
    Harness harness(8, VolmarkV10, 7);
    Call(harness.store, &FileStore::FileNodeManagerBase::IsCached, File(1)); // waits for the start
    EXPECT_EQ(harness.actor->GetMemCache()->GetMemCacheSize(), 33554432u);
    EXPECT_FALSE(harness.actor->GetMemCache()->IsPrefetchToMemory());
    Call(harness.store, &Config::ConfigObserver::OnConfigChanged,
         Config::SettingList{Config::Setting("FileStore.MemCachePrefetch", uint32_t(1)),
                             Config::Setting("FileStore.MemCacheSize", uint64_t(1) << 30)});
    EXPECT_EQ(harness.actor->GetMemCache()->GetMemCacheSize(), 33554432u);
    EXPECT_FALSE(harness.actor->GetMemCache()->IsPrefetchToMemory());
}

} // namespace
} // namespace FileStoreTest
