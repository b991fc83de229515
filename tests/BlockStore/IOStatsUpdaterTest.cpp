// The IO statistics counters of several nodes over one in-memory tuple store: totals written and read
// back, a restarted node continuing its totals, the sums by type and sub-type, and flushes that fail.

#include <gtest/gtest.h>

#include "BlockStore/Common/IOStatsUpdater.h"
#include "KeyStore/MemKeyStore/TupleMemKeyStore.h"
#include "TestSupport/ThrownMessage.h"

using namespace BlockStore;
using Type = IOStats::Type;
using SubType = IOStats::SubType;

namespace
{

// Forwards to a tuple store; commits fail while `failCommits` is above zero, and every commit is counted.
class FailingStore : public TupleKeyStore
{
public:
    std::shared_ptr<TupleWriteBatch> CreateWriteBatch() const override { return inner.CreateWriteBatch(); }
    void Commit(std::shared_ptr<TupleWriteBatch> batch) override
    {
        ++commits;
        if (failCommits > 0)
        {
            --failCommits;
            throw std::runtime_error("commit failed");
        }
        inner.Commit(std::move(batch));
    }
    std::unique_ptr<TupleIterator> GetIterator(const KeyRangeQuery& query) const override
    {
        return inner.GetIterator(query);
    }
    void Flush() override {}

    TupleMemKeyStore inner;
    int failCommits = 0;
    int commits = 0;
};

uint64_t Stored(FailingStore& store, NodeId node, Type type, std::optional<SubType> subType = std::nullopt)
{
    auto iterator = store.inner.GetIterator(
        KeyRangeQuery::MakeSingleton(IOStatsUpdater::MakeKey(node, static_cast<uint8_t>(type), subType)));
    iterator->MoveFirst();
    return iterator->IsValid() ? iterator->GetValue().Get(0).ScalarAsUint64() : 0;
}

} // namespace

TEST(IOStatsUpdaterTest, NodesSumTheirStoredTotalsAndARestartedNodeGoesOn)
{
    FailingStore store;
    IOStatsUpdater a(NodeId{1}, &store, VolmarkV10);
    IOStatsUpdater b(NodeId{2}, &store, VolmarkV10);
    a.AwaitInit();
    b.AwaitInit();
    EXPECT_EQ(store.commits, 0); // init only reads

    a.IncrementPutStats(2, 300);
    a.IncrementPutStats(0, 999); // no request: nothing
    a.IncrementGetStats({1, 100, 2, 50, 1, 1});
    a.IncrementHttpGetStats({3, 30, 0, 999, 0, 0}); // bytes only with a request count: 999 is dropped
    a.IncrementHttpFileGetStats({3, 30, 0, 0, 0, 0});
    b.IncrementPutStats(1, 10);
    b.IncrementGetStats({0, 0, 1, 7, 0, 1});
    a.AwaitFlush();

    // b has not flushed: its counts are not in the sums yet.
    IOStats sums = b.AwaitGetAggregatedStats();
    EXPECT_EQ(sums.Get(Type::PutRequests), 2u);
    b.AwaitFlush();
    sums = a.AwaitGetAggregatedStats();
    const std::pair<Type, uint64_t> expected[] = {
        {Type::PutRequests, 3},   {Type::PutBytes, 310},           {Type::GetRequests, 1},
        {Type::GetBytes, 100},    {Type::CacheGetRequests, 3},     {Type::CacheGetBytes, 57},
        {Type::CacheHits, 1},     {Type::CacheMisses, 2},          {Type::HttpGetRequests, 3},
        {Type::HttpGetBytes, 30}, {Type::HttpCacheGetRequests, 0}, {Type::HttpCacheGetBytes, 0},
    };
    for (const auto& [type, value] : expected)
        EXPECT_EQ(sums.Get(type), value) << static_cast<int>(type);
    EXPECT_EQ(sums.Get(Type::HttpGetRequests, SubType::File), 3u);
    EXPECT_EQ(sums.Get(Type::HttpGetBytes, SubType::File), 30u);
    // The record's own order: type 0, 1, then the unnamed 4, 5, 6, then 3, 2, ...
    EXPECT_EQ(sums.sums[0], 310u);
    EXPECT_EQ(sums.sums[1], 3u);
    EXPECT_EQ(sums.sums[5], 1u);
    EXPECT_EQ(sums.sums[6], 100u);
    EXPECT_EQ(sums.sums[17], 3u);

    // A clean flush writes nothing; a restarted node reads its totals and adds to them.
    int commits = store.commits;
    a.AwaitFlush();
    EXPECT_EQ(store.commits, commits);
    IOStatsUpdater again(NodeId{1}, &store, VolmarkV10);
    again.AwaitInit();
    EXPECT_EQ(again.GetValue(Type::PutBytes), 300u);
    again.IncrementPutStats(1, 5);
    again.AwaitFlush();
    EXPECT_EQ(Stored(store, NodeId{1}, Type::PutBytes), 305u);
    EXPECT_EQ(again.AwaitGetAggregatedStats().Get(Type::PutRequests), 4u);
}

TEST(IOStatsUpdaterTest, AFailedWriteIsWrittenByTheNextFlushAndTotalsAreNotCountedTwice)
{
    FailingStore store;
    IOStatsUpdater updater(NodeId{7}, &store, VolmarkV10);
    updater.AwaitInit();
    updater.IncrementPutStats(1, 100);
    store.failCommits = 1;
    EXPECT_EQ(ThrownMessage([&] { updater.AwaitFlush(); }), "commit failed");
    EXPECT_EQ(Stored(store, NodeId{7}, Type::PutBytes) + Stored(store, NodeId{7}, Type::PutRequests), 0u);
    updater.IncrementPutStats(1, 1);
    updater.AwaitFlush();
    EXPECT_EQ(Stored(store, NodeId{7}, Type::PutRequests), 2u);
    EXPECT_EQ(Stored(store, NodeId{7}, Type::PutBytes), 101u);
    updater.AwaitFlush();
    EXPECT_EQ(Stored(store, NodeId{7}, Type::PutBytes), 101u);
}

TEST(IOStatsUpdaterTest, SubTypesByVolmarkAndUnknownSubTypes)
{
    FailingStore store;
    // Below VolmarkV9 a File increment has no counter: it is counted nowhere and never stored, while the
    // plain HTTP total beside it is. From VolmarkV9 on the File counter is kept and stored.
    for (VolmarkVersion version : {VolmarkV8, VolmarkV9})
    {
        IOStatsUpdater updater(NodeId{1}, &store, version);
        updater.AwaitInit();
        updater.IncrementHttpFileGetStats({1, 10, 0, 0, 0, 0});
        updater.IncrementHttpGetStats({1, 10, 0, 0, 0, 0});
        updater.AwaitFlush();
        if (version == VolmarkV8)
        {
            EXPECT_EQ(Stored(store, NodeId{1}, Type::HttpGetBytes, SubType::File), 0u);
            EXPECT_EQ(Stored(store, NodeId{1}, Type::HttpGetBytes), 10u);
        }
    }
    IOStatsUpdater reader(NodeId{2}, &store, VolmarkV9);
    EXPECT_EQ(reader.AwaitGetAggregatedStats().Get(Type::HttpGetBytes, SubType::File), 10u);
    EXPECT_EQ(reader.AwaitGetAggregatedStats().Get(Type::HttpGetBytes), 20u);

    // A sub-typed record of a type without a File sum is ignored; an unknown sub-type is refused.
    auto batch = store.inner.CreateWriteBatch();
    batch->Put(Tuple::Make(uint8_t(4), uint8_t(1), uint32_t(3), uint8_t(0), uint8_t(0)), Tuple::Make(uint64_t(5)));
    store.inner.Commit(batch);
    EXPECT_EQ(reader.AwaitGetAggregatedStats().Get(Type::PutBytes), 0u);
    batch = store.inner.CreateWriteBatch();
    batch->Put(Tuple::Make(uint8_t(4), uint8_t(1), uint32_t(3), uint8_t(8), uint8_t(1)), Tuple::Make(uint64_t(5)));
    store.inner.Commit(batch);
    EXPECT_EQ(ThrownMessage([&] { reader.AwaitGetAggregatedStats(); }), "This operation is not implemented.");
}

TEST(IOStatsUpdaterTest, OldestVolmarksStoreRawTotals)
{
    FailingStore store;
    IOStatsUpdater writer(NodeId{1}, &store, VolmarkV3);
    writer.AwaitInit();
    writer.IncrementPutStats(1, 0x0102030405060708ull);
    writer.AwaitFlush();
    auto iterator = store.inner.GetIterator(KeyRangeQuery::MakeSingleton(
        IOStatsUpdater::MakeKey(NodeId{1}, static_cast<uint8_t>(Type::PutBytes), std::nullopt)));
    iterator->MoveFirst();
    ASSERT_TRUE(iterator->IsValid());
    EXPECT_EQ(std::string(iterator->GetValue().Data(), iterator->GetValue().Size()),
              std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
    IOStatsUpdater restarted(NodeId{1}, &store, VolmarkV3);
    restarted.AwaitInit();
    EXPECT_EQ(restarted.GetValue(Type::PutBytes), 0x0102030405060708ull);
    EXPECT_EQ(restarted.AwaitGetAggregatedStats().Get(Type::PutRequests), 1u);
}
