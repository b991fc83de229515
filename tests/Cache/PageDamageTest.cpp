// Local changes lost with their cache pages (the cache found with another id is started anew): the blocks
// whose only copy they were fail their reads naming file and block, across restarts, until written again.
//
// Cache pages damaged on disk between two runs of the data cache actor: one byte of a page's aux area (the
// record in front of the block: its encoding, tag and metadata operation) or of its data is changed in the
// cache file. No damaged byte reaches a reader or the stage below:
//   - a clean page is dropped and its block read again from the stage below, on the same read, and counted;
//   - a dirty page (its local changes exist nowhere else) fails the read naming file and block, is never
//     put below, makes the flushes fail instead of waiting, and is counted once.

#include <fstream>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include "AdapterFixture.h"
#include "BlockStore/Common/BlockStoreBase.h"

namespace
{

using namespace CacheTest;
using BlockStore::CacheControl;

struct Damage
{
    const char* name;
    size_t offset; // in the page: the aux area is its first 1024 bytes
};

const Damage DAMAGES[] = {
    {"AuxMagic", 1}, {"AuxEntryKey", 30}, {"AuxEntryValue", 40}, {"DataHead", 1024 + 2}, {"DataTail", 1024 + 700},
};

class PageDamageTest : public AdapterFixture, public ::testing::WithParamInterface<std::tuple<Damage, bool>>
{
protected:
    // Flips one byte at `offset` of every page slot of the cache file.
    void DamageEveryPage(uint64_t pageSize, size_t offset)
    {
        const boost::filesystem::path store = DefaultCacheFolder() / "store";
        const uint64_t length = boost::filesystem::file_size(store);
        std::fstream file(store.string(), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file.good());
        for (uint64_t at = pageSize + offset; at < length; at += pageSize)
        {
            file.seekg(static_cast<std::streamoff>(at));
            char byte = 0;
            file.read(&byte, 1);
            byte = static_cast<char>(byte ^ 0x24);
            file.seekp(static_cast<std::streamoff>(at));
            file.write(&byte, 1);
        }
        ASSERT_TRUE(file.good());
    }
    // The data bytes of block 0, or "error: " and the failure.
    std::string ReadBlockZero()
    {
        BlockStore::GetRequest request;
        request.fileId = file;
        request.blocks = {0, 1};
        std::string bytes;
        const std::string failure = ThrownMessage(
            [&]
            {
                const std::vector<BlockStore::Block> blocks =
                    ExternCall(MessagePriority::Normal, adapterRef, &BlockStore::BlockStoreBase::Get, &request);
                for (const BlockStore::Block& block : blocks)
                {
                    const BasicMutableBuffer data = block.buffer.GetDataBuffer();
                    bytes.append(data.Data(), data.Size());
                }
            });
        return failure == NOTHING_THROWN ? bytes : "error: " + failure;
    }
};

TEST_P(PageDamageTest, NoDamagedByteReachesAReaderOrTheStageBelow)
{
    const auto [damage, dirty] = GetParam();
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    ASSERT_EQ(Put(0, 1, 1), NOTHING_THROWN);
    if (!dirty)
        Control(&CacheControl::ForceFlush);
    const uint64_t pageSize = Info().pageSize;
    ASSERT_GT(pageSize, damage.offset);
    StopAdapter();
    DamageEveryPage(pageSize, damage.offset);
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    BelowJournal();

    const std::string answer = ReadBlockZero();
    if (!dirty)
    {
        EXPECT_EQ(answer, DataOf(0, 1));
        EXPECT_EQ(Joined(BelowJournal()), "get [0, 1); ");
        EXPECT_EQ(Info().damagedPages, 1u);
        // Stored again from below: the next read is served by the cache.
        EXPECT_EQ(ReadBlockZero(), DataOf(0, 1));
        EXPECT_EQ(Joined(BelowJournal()), "");
        return;
    }
    EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
    EXPECT_NE(answer.find("file " + ToString(file) + " block 0"), std::string::npos) << answer;
    EXPECT_NE(ThrownMessage([&] { Control(&CacheControl::ForceFlush); }), NOTHING_THROWN);
    const std::string flushed =
        ThrownMessage([&] { Control(&BlockStore::BlockStoreBase::Flush, BlockStore::VecINodeIds{file}); });
    EXPECT_NE(flushed.find("block 0 of file " + ToString(file)), std::string::npos) << flushed;
    EXPECT_NE(ReadBlockZero().rfind("error: ", 0), std::string::npos);
    for (const std::string& line : BelowJournal())
        EXPECT_EQ(line.rfind("put", 0), std::string::npos) << line;
    EXPECT_EQ(Info().damagedDirtyPages, 1u);
    EXPECT_EQ(Info().damagedPages, 0u);
    // A new write of the block replaces the damaged page.
    ASSERT_EQ(Put(0, 1, 2), NOTHING_THROWN);
    EXPECT_EQ(ReadBlockZero(), DataOf(0, 2));
    EXPECT_EQ(ThrownMessage([&] { Control(&CacheControl::ForceFlush); }), NOTHING_THROWN);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageDamageTest, ::testing::Combine(::testing::ValuesIn(DAMAGES), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Damage, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Dirty" : "Clean");
                         });

using LostChangesTest = AdapterFixture;

TEST_F(LostChangesTest, BlocksWhoseOnlyCopyWasDroppedWithTheCacheFailTheirReads)
{
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    ASSERT_EQ(Put(0, 2, 1), NOTHING_THROWN);
    Control(&CacheControl::ForceFlush);
    ASSERT_EQ(Put(0, 3, 2), NOTHING_THROWN);
    StopAdapter();
    config->DeleteLocalConfig({"DataCache.Id"});
    ASSERT_EQ(MakeAdapter({.settings = {CacheSetting("Id", "0badc0de-0000-4000-8000-000000000000")}}), NOTHING_THROWN);
    EXPECT_NE(Info().cacheId, "0badc0de-0000-4000-8000-000000000000");
    for (uint32_t block = 0; block < 3; ++block)
    {
        const std::string answer = Get(block, block + 1);
        EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
        EXPECT_NE(answer.find("file " + ToString(file) + " block " + std::to_string(block)), std::string::npos)
            << answer;
    }
    EXPECT_EQ(Get(0, 3).rfind("error: ", 0), 0u);
    EXPECT_EQ(Info().lostDirtyBlocks, 3u);
    // Blocks that were never written read as before.
    EXPECT_EQ(Get(5, 6), "");
    // A block written again is no longer lost.
    ASSERT_EQ(Put(1, 2, 3), NOTHING_THROWN);
    EXPECT_EQ(Get(1, 2), "1:3+meta ");
    EXPECT_EQ(Info().lostDirtyBlocks, 2u);
    // The marks outlast a restart.
    ASSERT_EQ(MakeAdapter(), NOTHING_THROWN);
    EXPECT_EQ(Get(0, 1).rfind("error: ", 0), 0u);
    EXPECT_EQ(Get(1, 2), "1:3+meta ");
    EXPECT_EQ(Info().lostDirtyBlocks, 2u);
}

} // namespace
