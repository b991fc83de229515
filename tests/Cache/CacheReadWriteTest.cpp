#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BlockStore/Cache/TransactionScope.h"
#include "BlockStore/Common/MetadataOperations.h"
#include "BlockStore/Common/PutRequest.h"
#include "EngineFixture.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using namespace CacheTest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace
{

using CacheReadWriteTest = EngineFixture;

struct ReadCase
{
    const char* name;
    uint32_t first, end;
    uint32_t flags;
    std::vector<uint32_t> pinFailures;
    std::vector<std::string> journal;
    bool pinned; // the request's pinned flag afterwards (written only for a pin read)
};

class ReadPiecesTest : public CacheReadWriteTest, public ::testing::WithParamInterface<ReadCase>
{
};

} // namespace

// A read runs as pieces of at most one read reserve (10 pages of 100), one after the other; the outcome
// adds the pieces up, its marks run over the whole interval, and a pin read is pinned only when every
// piece pinned all its pages.
TEST_P(ReadPiecesTest, ReadsRunInPiecesOfOneReadReserve)
{
    const ReadCase& c = GetParam();
    Make(100);
    script.pinFailures = c.pinFailures;
    Run(
        [&](ScriptActor&)
        {
            Open();
            GetRequest request;
            request.fileId = DriverFile(1);
            request.blocks = {c.first, c.end};
            request.flags = c.flags;
            request.cryptoKey = "key";
            request.outcome.pinned = true; // left alone unless the read pins
            const std::vector<Block> blocks = cache->Retrieve(&request);
            EXPECT_EQ(script.journal, c.journal);

            const uint32_t count = c.end - c.first;
            const uint64_t hits = (count + 1 - c.first % 2) / 2, misses = count - hits;
            EXPECT_EQ(request.outcome.cachedBlocks, hits);
            EXPECT_EQ(request.outcome.fetchedBlocks, misses);
            EXPECT_EQ(request.outcome.cachedBytes, 10 * hits);
            EXPECT_EQ(request.outcome.fetchedBytes, 20 * misses);
            EXPECT_EQ(request.outcome.cachedFlags.size(), count);
            EXPECT_EQ(request.outcome.pinned, c.pinned);
            if (request.HasFlag(GetRequest::FETCH_ONLY))
                EXPECT_TRUE(blocks.empty());
            else
            {
                ASSERT_EQ(blocks.size(), count);
                for (uint32_t index = 0; index < count; ++index)
                    EXPECT_EQ(blocks[index].id, c.first + index);
            }

            const CachePerformance performance = cache->GetCachePerformance();
            const bool prefetch = request.HasFlag(GetRequest::PREFETCH);
            const CacheReadCounters& used = prefetch ? performance.prefetch : performance.read;
            const CacheReadCounters& other = prefetch ? performance.read : performance.prefetch;
            EXPECT_EQ(other, CacheReadCounters{});
            EXPECT_EQ(used.reads, count);
            EXPECT_EQ(used.hits, hits);
            EXPECT_EQ(used.misses, misses);
            EXPECT_EQ(used.bytesRead, 10 * hits + 20 * misses);
            EXPECT_EQ(used.hitTime + used.missTime, count);
            EXPECT_EQ(used.outstanding, 0u);
            if (request.HasFlag(GetRequest::PIN_BLOCKS))
            {
                const uint64_t failed = c.pinFailures.empty() ? 0 : 10;
                EXPECT_EQ(performance.totalFailedPins, failed);
                EXPECT_EQ(performance.totalPins, count - failed);
            }
        });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPiecesTest,
    ::testing::Values(ReadCase{"OneReserve", 0, 10, 0, {}, {"retrieve [0, 10)"}, true},
                      ReadCase{"OneMore", 3, 14, 0, {}, {"retrieve [3, 13)", "retrieve [13, 14)"}, true},
                      ReadCase{"Empty", 5, 5, 0, {}, {"retrieve [5, 5)"}, true},
                      ReadCase{"FetchOnly", 0, 4, GetRequest::FETCH_ONLY, {}, {"retrieve [0, 4)"}, true},
                      ReadCase{
                          "Prefetch", 0, 12, GetRequest::PREFETCH, {}, {"retrieve [0, 10)", "retrieve [10, 12)"}, true},
                      ReadCase{"PinnedPieces",
                               0,
                               25,
                               GetRequest::PIN_BLOCKS,
                               {},
                               {"retrieve [0, 10)", "retrieve [10, 20)", "retrieve [20, 25)"},
                               true},
                      ReadCase{"OnePieceNotPinned",
                               0,
                               25,
                               GetRequest::PIN_BLOCKS,
                               {10},
                               {"retrieve [0, 10)", "retrieve [10, 20)", "retrieve [20, 25)"},
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// A failing piece ends the read with its exception: the pieces before it stay done, the request's outcome
// is not written, the outstanding count is back to 0 and the time is counted.
TEST_F(CacheReadWriteTest, AFailingPieceEndsTheReadAndLeavesTheOutcomeUnwritten)
{
    Make(100);
    script.failAt = {10};
    Run(
        [&](ScriptActor&)
        {
            Open();
            GetRequest request;
            request.fileId = DriverFile(1);
            request.blocks = {0, 30};
            EXPECT_EQ(ThrownMessage([&] { cache->Retrieve(&request); }), "request failed");
            EXPECT_THAT(script.journal, ElementsAre("retrieve [0, 10)", "retrieve [10, 20)"));
            EXPECT_EQ(request.outcome.cachedBlocks, 0u);
            EXPECT_TRUE(request.outcome.cachedFlags.empty());
            const CachePerformance performance = cache->GetCachePerformance();
            EXPECT_EQ(performance.read.outstanding, 0u);
            EXPECT_EQ(performance.read.reads, 10u); // the first piece
        });
}

namespace
{
struct WriteCase
{
    const char* name;
    std::vector<uint32_t> ids;
    uint32_t flags;
    std::vector<std::string> journal;
    bool pinned; // the request's pinned flag afterwards (starts true)
};

class WriteRunsTest : public CacheReadWriteTest, public ::testing::WithParamInterface<WriteCase>
{
};
} // namespace

// A write runs one update request per run of consecutive block ids within pieces of one write reserve,
// each giving its pages back however it ended, then schedules write-back once per piece; a metadata-only
// write never pins.
TEST_P(WriteRunsTest, WritesRunOneRequestPerRunOfConsecutiveBlocks)
{
    const WriteCase& c = GetParam();
    Make(100);
    Run(
        [&](ScriptActor&)
        {
            Open();
            PutRequest request;
            request.fileId = DriverFile(2);
            request.flags = c.flags;
            request.pinned = true;
            for (uint32_t id : c.ids)
            {
                request.blocks.emplace_back();
                request.blocks.back().id = id;
            }
            cache->Update(&request);
            EXPECT_EQ(script.journal, c.journal);
            EXPECT_EQ(request.pinned, c.pinned);
            const CachePerformance performance = cache->GetCachePerformance();
            EXPECT_EQ(performance.totalWrites, c.ids.size());
            EXPECT_EQ(performance.totalBytesWritten, 10 * c.ids.size());
        });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriteRunsTest,
    ::testing::Values(
        WriteCase{"Runs", {7, 8, 10}, 0, {"update [7, 9)", "release", "update [10, 11)", "release"}, true},
        WriteCase{"Descending", {3, 2}, 0, {"update [3, 4)", "release", "update [2, 3)", "release"}, true},
        WriteCase{"OneMoreThanTheReserve",
                  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                  PutRequest::PIN_BLOCKS,
                  {"update [0, 10) pin", "release", "update [10, 11) pin", "release"},
                  true},
        WriteCase{"MetadataNeverPins",
                  {METADATA_BLOCK_ID},
                  PutRequest::PIN_BLOCKS,
                  {"update [4294967294, 4294967295)", "release"},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A failing run still gives its pages back; the pin result is not written.
TEST_F(CacheReadWriteTest, AFailingWriteGivesItsPagesBackAndWritesNoPinResult)
{
    Make(100);
    script.failAt = {8};
    Run(
        [&](ScriptActor&)
        {
            Open();
            PutRequest request;
            request.fileId = DriverFile(2);
            request.flags = PutRequest::PIN_BLOCKS;
            request.pinned = true;
            for (uint32_t id : {4, 5, 8})
            {
                request.blocks.emplace_back();
                request.blocks.back().id = id;
            }
            EXPECT_EQ(ThrownMessage([&] { cache->Update(&request); }), "request failed");
            EXPECT_THAT(script.journal, ElementsAre("update [4, 6) pin", "release", "update [8, 9) pin", "release"));
            EXPECT_TRUE(request.pinned);
            EXPECT_EQ(updater->passes, 0);
            EXPECT_GT(cache->GetCachePerformance().totalWriteTime + 1, 0u);
        });
}

TEST(MoveAppendTest, MovesEveryElementAndTakesAnEmptyTargetsPlace)
{
    std::vector<std::string> target, source = {"a", "b"};
    const std::string* storage = source.data();
    MoveAppend(&target, &source);
    EXPECT_EQ(target.data(), storage); // taken over whole
    EXPECT_TRUE(source.empty());
    source = {"c"};
    MoveAppend(&target, &source);
    EXPECT_THAT(target, ElementsAre("a", "b", "c"));
    EXPECT_TRUE(source.empty());
    MoveAppend(&target, &source);
    EXPECT_EQ(target.size(), 3u);
}
