// Block buffers, blocks, the buffer pool and extended object ids.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Common/Block.h"
#include "BlockStore/Common/ExtendedObjectId.h"
#include "BlockStore/Common/FileTooBigException.h"
#include "BlockStore/Common/OffsetToBlockUtils.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/TestSeed.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;

namespace
{
constexpr uint64_t kBlockSize = 4096;

std::string Bytes(const MemRange& range)
{
    return range.ToString();
}

bool AllZero(const char* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (data[i] != 0)
            return false;
    return true;
}
} // namespace

TEST(BlockBufferTest, SizeRulesAndTheirErrors)
{
    BlockBufferAllocator allocator(kBlockSize);
    struct Case
    {
        const char* name;
        std::function<void()> action;
        const char* error; // nullptr: succeeds
    };
    const std::vector<Case> cases = {
        {"raw below aux", [&] { BlockBuffer(&allocator).AllocateRawBuffer(1023); },
         "Requested size is smaller than the block aux buffer size"},
        {"raw equal aux", [&] { BlockBuffer(&allocator).AllocateRawBuffer(1024); }, nullptr},
        {"data above block", [&] { BlockBuffer(&allocator).SetBufferSize(kBlockSize + 1); },
         "Requested size is larger than the block data size"},
        {"data equal block", [&] { BlockBuffer(&allocator).SetBufferSize(kBlockSize); }, nullptr},
        {"second alloc",
         [&]
         {
             BlockBuffer b(&allocator);
             b.Alloc(1);
             b.Alloc(1);
         },
         "The current state is not valid for this operation."},
        {"resize above block", [&] { BlockBuffer(10, &allocator).Resize(kBlockSize + 1); },
         "Requested size is larger than the block data size"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThrownMessage(c.action), c.error ? c.error : "<nothing thrown>") << c.name;

    {
        BlockBuffer fresh(&allocator);
        fresh.AllocateRawBuffer(1024);
        EXPECT_TRUE(fresh.IsAllocated());
        EXPECT_EQ(fresh.Size(), 0u);
    }

    try
    {
        BlockBuffer b(1, &allocator);
        b.Alloc(1);
        FAIL();
    }
    catch (const InvalidStateException& e)
    {
        EXPECT_THAT(GetExceptionWrapper(e).GetArguments(), ::testing::ElementsAre("Already allocated!"));
    }
    EXPECT_EQ(allocator.GetInUseCount(), 0);
}

TEST(BlockBufferTest, ResizeCopyCloneAndClearing)
{
    BlockBufferAllocator allocator(kBlockSize);
    BlockBuffer b(10, &allocator);
    std::memset(b.MutableData(), 'x', 10);
    // Fill the room behind the data, so that growth must really zero it.
    std::memset(b.GetRawBuffer().MutableData() + 1024 + 10, 'y', 10);
    b.Resize(20);
    EXPECT_EQ(Bytes(b.ToMemRange()), std::string(10, 'x') + std::string(10, '\0'));
    b.Resize(10);
    EXPECT_EQ(Bytes(b.ToMemRange()), std::string(10, 'x'));

    BlockBuffer c(2, &allocator);
    std::memset(c.MutableData(), 'a', 2);
    std::memset(c.GetRawBuffer().MutableData() + 1024 + 2, 'z', 10);
    c.Copy(ToMemRange("bbbb"), 8);
    EXPECT_EQ(c.Size(), 12u);
    EXPECT_EQ(Bytes(c.ToMemRange()), std::string("aa") + std::string(6, '\0') + "bbbb");

    // Clone: equal and independent.
    BlockBuffer source(100, &allocator);
    std::memset(source.MutableData(), 'd', 100);
    source.GetAuxBuffer().Copy(ToMemRange("AUX"), 0);
    BlockBuffer copy = source.Clone();
    EXPECT_EQ(Bytes(copy.ToMemRange()), Bytes(source.ToMemRange()));
    EXPECT_EQ(Bytes(copy.GetAuxBuffer().ToMemRange()), Bytes(source.GetAuxBuffer().ToMemRange()));
    copy.MutableData()[0] = 'e';
    EXPECT_EQ(source.Data()[0], 'd');
    EXPECT_NE(copy.GetRawBuffer().Data(), source.GetRawBuffer().Data());

    // Clone of two empty ranges gives the memory back.
    copy.Clone(MemRange(), MemRange());
    EXPECT_FALSE(copy.IsAllocated());
    EXPECT_FALSE(BlockBuffer(&allocator).Clone().IsAllocated());
    EXPECT_FALSE(BlockBuffer().Clone().IsAllocated());

    // Move leaves the source unallocated, without allocator; self-move keeps the buffer.
    BlockBuffer moved(std::move(source));
    EXPECT_FALSE(source.IsAllocated());
    EXPECT_EQ(source.GetAllocator(), nullptr);
    EXPECT_EQ(moved.Size(), 100u);
    BlockBuffer& alias = moved;
    moved = std::move(alias);
    EXPECT_EQ(moved.Size(), 100u);

    // ClearData past the block size does nothing; 0 means up to the block size.
    moved.ClearData(kBlockSize - 1, 2);
    EXPECT_EQ(moved.Data()[0], 'd');
    moved.ClearData(0, 0);
    EXPECT_TRUE(AllZero(moved.Data(), 100));
}

TEST(BlockBufferTest, BlocksAuxDataAndMovedFromIds)
{
    BlockBufferAllocator allocator(kBlockSize);
    auto block = Block::MakeAllocNoAux(5, 100, &allocator);
    EXPECT_EQ(block->id, 5u);
    EXPECT_EQ(block->buffer.Size(), 100u);
    EXPECT_TRUE(AllZero(block->buffer.GetAuxBuffer().Data(), 1024));
    EXPECT_TRUE(block->GetAuxData().empty());

    Block empty(&allocator);
    empty.SetAuxData({});
    EXPECT_TRUE(empty.buffer.IsAllocated());
    EXPECT_EQ(empty.buffer.Size(), 0u);
    EXPECT_TRUE(AllZero(empty.buffer.GetAuxBuffer().Data(), 1024));

    block->SetAuxData({{"iv", std::string("\0\1\0", 3)}, {"k", "v"}});
    size_t rawSize = 0;
    EXPECT_EQ(AuxDataHelper::DeserializeHeader(block->buffer.GetAuxBuffer().ToMemRange(), &rawSize),
              (AuxData{{"iv", std::string("\0\1\0", 3)}, {"k", "v"}}));
    EXPECT_EQ(rawSize, 1124u);

    // A header that does not fit refuses and leaves the aux area as it was.
    EXPECT_EQ(ThrownMessage(
                  [&] {
                      block->SetAuxData({{"big", std::string(1100, 'b')}});
                  }),
              "This buffer cannot be expanded!");
    EXPECT_EQ(block->GetAuxData().at("k"), "v");

    Block moved(std::move(*block));
    EXPECT_EQ(block->id, INVALID_BLOCK_ID);
    EXPECT_FALSE(block->buffer.IsAllocated());
    EXPECT_EQ(moved.id, 5u);

    auto standard = Block::MakeAllocWithStandardAux(7, 1024 + 50, &allocator);
    EXPECT_EQ(standard->buffer.Size(), 50u);
}

TEST(BlockBufferTest, TheTwoThousandthBufferInUseWarns)
{
    LogCapture log("");
    BlockBufferAllocator allocator(16);
    std::vector<BlockBuffer> buffers;
    for (int i = 0; i < 1999; ++i)
        buffers.emplace_back(size_t(1), &allocator);
    EXPECT_EQ(log.Count("Too many buffers allocated: "), 0u);
    buffers.emplace_back(size_t(1), &allocator);
    EXPECT_EQ(log.Count("Too many buffers allocated: 2000", LogLevel::Warning), 1u);
    buffers.emplace_back(size_t(1), &allocator);
    EXPECT_EQ(log.Count("Too many buffers allocated: "), 1u);
    buffers.pop_back();
    buffers.pop_back();
    buffers.emplace_back(size_t(1), &allocator);
    EXPECT_EQ(log.Count("Too many buffers allocated: 2000"), 2u);
    buffers.clear();
    EXPECT_EQ(allocator.GetInUseCount(), 0);
    EXPECT_EQ(allocator.GetPooledCount(), 2001);
}

// Random takes and returns against a plain model of the pool: the counters match it after every step, a
// buffer is never handed out while held, returned buffers come back last in first out, and a new block
// size drops exactly the pooled buffers.
TEST(BlockBufferTest, PoolCountersFollowAModelOfTakesAndReturns)
{
    const uint32_t seed = static_cast<uint32_t>(TestSeed());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    BlockBufferAllocator allocator(32);
    std::vector<char*> held;
    std::vector<char*> pooled; // the model's stack, top at the back
    int allocated = 0;
    for (int step = 0; step < 3000; ++step)
    {
        const uint32_t op = random() % 16;
        if (op < 8 || held.empty())
        {
            char* raw = allocator.Allocate();
            ASSERT_EQ(std::count(held.begin(), held.end(), raw), 0) << "step " << step;
            if (pooled.empty())
            {
                ++allocated;
            }
            else
            {
                ASSERT_EQ(raw, pooled.back()) << "step " << step;
                pooled.pop_back();
            }
            held.push_back(raw);
        }
        else if (op < 15)
        {
            const size_t index = random() % held.size();
            allocator.Release(held[index]);
            pooled.push_back(held[index]);
            held.erase(held.begin() + static_cast<std::ptrdiff_t>(index));
        }
        else
        {
            for (char* raw : held)
            {
                allocator.Release(raw);
                pooled.push_back(raw);
            }
            held.clear();
            allocator.SetBlockSize(allocator.GetBlockSize() == 32 ? 64 : 32);
            allocated = 0;
            pooled.clear();
        }
        ASSERT_EQ(allocator.GetInUseCount(), static_cast<int>(held.size())) << "step " << step;
        ASSERT_EQ(allocator.GetPooledCount(), static_cast<int>(pooled.size())) << "step " << step;
        ASSERT_EQ(allocated, static_cast<int>(held.size() + pooled.size())) << "step " << step;
    }
    for (char* raw : held)
        allocator.Release(raw);
}

// Eight threads take and give back buffers through one pool. Each buffer carries the tag of its holder
// while held: a buffer handed to two holders at once (the ABA fault of a naive lock-free stack) shows as
// a changed tag. The counters end at zero in use.
TEST(BlockBufferTest, PoolUnderEightThreadsNeverHandsOutABufferTwice)
{
    BlockBufferAllocator allocator(64);
    std::atomic<int> doubleHandOuts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                std::vector<char*> held;
                for (int round = 0; round < 20000; ++round)
                {
                    char* raw = allocator.Allocate();
                    const uint64_t tag = (uint64_t(t) << 32) | uint64_t(round);
                    std::memcpy(raw, &tag, sizeof(tag));
                    held.push_back(raw);
                    if (held.size() > static_cast<size_t>(round % 7))
                    {
                        for (char* p : held)
                        {
                            uint64_t seen = 0;
                            std::memcpy(&seen, p, sizeof(seen));
                            if ((seen >> 32) != uint64_t(t))
                                ++doubleHandOuts;
                            allocator.Release(p);
                        }
                        held.clear();
                    }
                }
                for (char* p : held)
                    allocator.Release(p);
            });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(doubleHandOuts.load(), 0);
    EXPECT_EQ(allocator.GetInUseCount(), 0);
    EXPECT_GT(allocator.GetPooledCount(), 0);
}

TEST(BlockBufferTest, ExtendedObjectIdOrderEqualityAndText)
{
    const FileId f(Version(7, 3));
    EXPECT_TRUE(ExtendedObjectId().IsNil());
    EXPECT_TRUE(ExtendedObjectId(f) == f);
    EXPECT_FALSE(ExtendedObjectId(f, 3) == f);
    const std::set<ExtendedObjectId> sorted{ExtendedObjectId(f), ExtendedObjectId(f, 3)};
    EXPECT_EQ(sorted.begin()->snapshotId, 3u);
    std::ostringstream live, snap;
    live << ExtendedObjectId(f);
    snap << ExtendedObjectId(f, 3);
    EXPECT_EQ(live.str(), "(" + ToString(f) + ")");
    EXPECT_EQ(snap.str(), "(" + ToString(f) + ", snap3)");
}

TEST(BlockBufferTest, FileSizeToSizeInBlocks)
{
    const uint64_t b = 1000;
    struct Case
    {
        uint64_t size;
        uint32_t blocks;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {b, 1}, {b + 1, 2}, {0xFFFFFFFFull * b, 0xFFFFFFFFu}})
        EXPECT_EQ(OffsetToBlockUtils::FileSizeToSizeInBlocks(c.size, b), c.blocks) << c.size;
    EXPECT_THROW(OffsetToBlockUtils::FileSizeToSizeInBlocks(0x100000000ull * b, b), FileStore::FileTooBigException);
    EXPECT_EQ(ThrownMessage([&] { OffsetToBlockUtils::FileSizeToSizeInBlocks(0x100000000ull * b, b); }),
              "File size limit exceeded.");
}
